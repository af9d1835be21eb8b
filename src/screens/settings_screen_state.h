#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vexalo {

class SettingsStore;

// State of the settings page, "Paramètres", opened over the player screen:
// the audio offset, even loudness between songs, whether each song starts
// with the vocal guide, the library folder and the content server in use.
//
// The three choices are remembered in the player screen's settings store.
// The content server is only shown: it is set by the installation (built
// in, or given by the environment) and never stored.
class SettingsScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings belong to the player screen")
    // Milliseconds, as mpv's audio-delay: a positive offset delays the sound.
    Q_PROPERTY(int audioOffset READ audioOffset WRITE setAudioOffset NOTIFY audioOffsetChanged)
    Q_PROPERTY(QString audioOffsetText READ audioOffsetText NOTIFY audioOffsetChanged)
    Q_PROPERTY(QString audioOffsetMeaning READ audioOffsetMeaning NOTIFY audioOffsetChanged)
    Q_PROPERTY(int lowestAudioOffset READ lowestAudioOffset CONSTANT)
    Q_PROPERTY(int highestAudioOffset READ highestAudioOffset CONSTANT)
    Q_PROPERTY(int audioOffsetStep READ audioOffsetStep CONSTANT)
    Q_PROPERTY(bool evenLoudness READ evenLoudness WRITE setEvenLoudness NOTIFY evenLoudnessChanged)
    Q_PROPERTY(bool guideAtStart READ guideAtStart WRITE setGuideAtStart NOTIFY guideAtStartChanged)
    Q_PROPERTY(QString libraryFolder READ libraryFolder CONSTANT)
    Q_PROPERTY(QString contentServer READ contentServer CONSTANT)
    // What became of the last "Ouvrir le dossier": empty, or why it failed.
    Q_PROPERTY(QString folderMessage READ folderMessage NOTIFY folderMessageChanged)

public:
    static constexpr int kLowestAudioOffset = -500;
    static constexpr int kHighestAudioOffset = 500;
    static constexpr int kAudioOffsetStep = 10;

    // Reads and writes its choices through the store, which stays the caller's.
    explicit SettingsScreenState(SettingsStore *store, QObject *parent = nullptr);

    int audioOffset() const;
    void setAudioOffset(int milliseconds);
    double audioDelaySeconds() const { return audioOffset() / 1000.0; }
    QString audioOffsetText() const { return audioOffsetText(audioOffset()); }
    QString audioOffsetMeaning() const;
    int lowestAudioOffset() const { return kLowestAudioOffset; }
    int highestAudioOffset() const { return kHighestAudioOffset; }
    int audioOffsetStep() const { return kAudioOffsetStep; }

    bool evenLoudness() const;
    void setEvenLoudness(bool on);
    bool guideAtStart() const;
    void setGuideAtStart(bool on);

    QString libraryFolder() const { return m_libraryFolder; }
    QString contentServer() const { return m_contentServer; }
    QString folderMessage() const { return m_folderMessage; }

    // Rounded to the nearest step (halves away from zero), held within the range.
    static int audioOffsetWithinRange(qint64 milliseconds);
    // "+120 ms", "0 ms", "−40 ms" (with a minus sign).
    static QString audioOffsetText(int milliseconds);

    // Moves the offset by whole steps.
    Q_INVOKABLE void changeAudioOffset(int steps);
    Q_INVOKABLE void resetAudioOffset();
    // Opens the library folder in the system's file manager, once it is
    // known to be there; says why when it cannot.
    Q_INVOKABLE void openLibraryFolder();
    // The page's keys: the arrows move the offset. Returns whether the key was one of them.
    Q_INVOKABLE bool pressKey(int key, int modifiers);

signals:
    void audioOffsetChanged();
    void evenLoudnessChanged();
    void guideAtStartChanged();
    void folderMessageChanged();

private:
    void settingsLoaded();
    void setFolderMessage(const QString &message);

    SettingsStore *m_store;
    QString m_libraryFolder;
    QString m_libraryPath;
    QString m_contentServer;
    QString m_folderMessage;
};

} // namespace vexalo
