#pragma once

#include "utils/routine.h"
#include "library/song_entry.h"

#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <memory>

namespace vexalo {

// State of the first-run setup screen: fills the library folder from the
// content server (folder, manifest, packages, installation), then opens the
// player. Every field changes through change(), which tells the view once.
class SetupScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(QString detailText READ detailText NOTIFY stateChanged)
    Q_PROPERTY(bool isInstalled READ isInstalled NOTIFY stateChanged)
    Q_PROPERTY(QString remainingTimeText READ remainingTimeText NOTIFY stateChanged)
    Q_PROPERTY(int currentPackage READ currentPackage NOTIFY stateChanged)
    Q_PROPERTY(int packageCount READ packageCount NOTIFY stateChanged)
    Q_PROPERTY(double downloadedBytes READ downloadedBytes NOTIFY stateChanged)
    Q_PROPERTY(double totalBytes READ totalBytes NOTIFY stateChanged)
    Q_PROPERTY(QString downloadedDataText READ downloadedDataText NOTIFY stateChanged)
    Q_PROPERTY(bool opening READ opening NOTIFY openingChanged)

public:
    explicit SetupScreenState(QObject *parent = nullptr);
    ~SetupScreenState() override;

    bool isDownloading() const { return m_isDownloading; }
    double progress() const { return m_progress; }
    QString statusText() const { return m_statusText; }
    QString detailText() const { return m_detailText; }
    bool isInstalled() const { return m_isInstalled; }
    QDateTime startTime() const { return m_startTime; }
    QString remainingTimeText() const { return m_remainingTimeText; }
    int currentPackage() const { return m_currentPackage; }
    int packageCount() const { return m_packageCount; }
    double downloadedBytes() const { return m_downloadedBytes; }
    double totalBytes() const { return m_totalBytes; }
    QString downloadedDataText() const;
    bool opening() const { return m_opening; }

    // The button: installs while nothing is installed, then opens the player.
    Q_INVOKABLE void pressButton();
    // Starts a run unless one is under way; returns at once.
    Q_INVOKABLE void startDownloadAndSetup();
    // Scans the library, then asks for the player with the songs found.
    Q_INVOKABLE void openSoftware();

signals:
    void stateChanged();
    void openingChanged();
    void snackBarRequested(const QString &text);
    void playerRequested(const vexalo::SongList &songs);

private:
    Routine downloadAndSetup();
    Routine openPlayer();
    // Applies a change of fields, then tells the view once.
    template<typename Change>
    void change(Change &&apply)
    {
        apply();
        emit stateChanged();
    }
    void chunkUpdate(int k, int n, qint64 received, qint64 length, double sumOfEarlierLengths);

    bool m_isDownloading = false;
    double m_progress = 0.0;
    QString m_statusText;
    QString m_detailText;
    bool m_isInstalled = false;
    QDateTime m_startTime;
    QString m_remainingTimeText;
    int m_currentPackage = 0;
    int m_packageCount = 0;
    double m_downloadedBytes = 0.0;
    double m_totalBytes = 0.0;
    bool m_opening = false;

    // Set when the screen goes: an installation under way stops at its next line.
    std::shared_ptr<std::atomic_bool> m_stop = std::make_shared<std::atomic_bool>(false);
};

} // namespace vexalo
