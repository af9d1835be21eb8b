#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

namespace vexalo {

class LivePlayers;

// Pause on minimise: nobody is there to sing once the player's window is
// minimised, or the application hidden or suspended. The live players pause,
// and stay paused when the window comes back: the user starts again.
class BackgroundPause : public QObject
{
    Q_OBJECT
public:
    BackgroundPause(const LivePlayers &players, QObject *parent);

    // The player's window; null for none.
    void watch(QWindow *window);
    // A player made now starts paused.
    bool inBackground() const;

private:
    void pausePlayers();

    const LivePlayers &m_players;
    QPointer<QWindow> m_window;
};

} // namespace vexalo
