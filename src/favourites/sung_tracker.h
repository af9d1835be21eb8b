#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace vexalo {

class KaraokeScreenState;
class MpvPlayer;
class SongMemory;

// Tells when a song has been sung: once 30 seconds of it have played in one
// opening of it. What counts is the song's time that went by while it
// played: a seek forward is not singing, and a pause adds nothing.
//
// Between two position reports, the position may move on by no more than
// what the player could play in the time between them at its tempo (with a
// margin); any more is a seek. Reports that arrive together use the time
// left unused by the ones before, within one second's worth.
class SungTracker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("screens/karaoke_screen_state.h")
    Q_MOC_INCLUDE("favourites/song_memory.h")
    Q_PROPERTY(vexalo::KaraokeScreenState *screen READ screen WRITE setScreen NOTIFY screenChanged)
    // Where the songs sung are written; none in tests that only listen.
    Q_PROPERTY(vexalo::SongMemory *memory READ memory WRITE setMemory NOTIFY memoryChanged)

public:
    static constexpr double kSungAfterSeconds = 30.0;

    explicit SungTracker(QObject *parent = nullptr);

    KaraokeScreenState *screen() const { return m_screen; }
    void setScreen(KaraokeScreenState *screen);
    SongMemory *memory() const { return m_memory; }
    void setMemory(SongMemory *memory);

    // Follows one song from its start; the one followed before is let go.
    void follow(const QString &title, MpvPlayer *player);
    // Seconds of the song followed that have played so far.
    double playedSeconds() const { return m_played; }

signals:
    void screenChanged();
    void memoryChanged();
    void sung(const QString &title);

private:
    void positionReported(double position);
    void stopCounting();

    QPointer<KaraokeScreenState> m_screen;
    QPointer<SongMemory> m_memory;
    QPointer<MpvPlayer> m_player;
    QString m_title;
    QElapsedTimer m_clock;
    bool m_counting = false; // a report while playing has set a starting point
    double m_lastPosition = 0;
    qint64 m_lastReportNs = 0;
    double m_allowance = 0; // song time the clock allows that no report used yet
    double m_played = 0;
    bool m_told = false;
};

} // namespace vexalo
