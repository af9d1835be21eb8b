#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

namespace vexalo {

class LivePlayers;

// Pause on minimise: nobody is there to sing once the player's window is
// minimised, or the application hidden or suspended. The live players pause,
// and stay paused when the window comes back: the user starts again. While
// the video shows on another screen (TV mode), the window is only the
// controls: minimising it pauses nothing.
class BackgroundPause : public QObject
{
    Q_OBJECT
public:
    BackgroundPause(const LivePlayers &players, QObject *parent);

    // The player's window; null for none.
    void watch(QWindow *window);
    // A player made now starts paused.
    bool inBackground() const;
    void setVideoElsewhere(bool elsewhere) { m_videoElsewhere = elsewhere; }

private:
    void pausePlayers();

    const LivePlayers &m_players;
    QPointer<QWindow> m_window;
    bool m_videoElsewhere = false;
};

} // namespace vexalo
