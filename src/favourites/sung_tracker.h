#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

namespace vexalo {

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
//
// Whoever plays the songs tells the tracker of each one as it starts.
class SungTracker : public QObject
{
    Q_OBJECT

public:
    static constexpr double kSungAfterSeconds = 30.0;

    explicit SungTracker(QObject *parent = nullptr);

    // Where the songs sung are written, with their singer; none in tests that only listen.
    SongMemory *memory() const;
    void setMemory(SongMemory *memory);

    // Follows one song, sung by singer, from its start; the one followed before is let go.
    void follow(const QString &title, const QString &singer, MpvPlayer *player);
    // Seconds of the song followed that have played so far.
    double playedSeconds() const { return m_played; }

signals:
    void sung(const QString &title, const QString &singer);

private:
    void positionReported(double position);
    void stopCounting();

    QPointer<SongMemory> m_memory;
    QPointer<MpvPlayer> m_player;
    QString m_title;
    QString m_singer;
    QElapsedTimer m_clock;
    bool m_counting = false; // a report while playing has set a starting point
    double m_lastPosition = 0;
    qint64 m_lastReportNs = 0;
    double m_allowance = 0; // song time the clock allows that no report used yet
    double m_played = 0;
    bool m_told = false;
};

} // namespace vexalo
