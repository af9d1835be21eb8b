#include "screens/background_pause.h"

#include "screens/live_players.h"

#include <QGuiApplication>

namespace vexalo {

BackgroundPause::BackgroundPause(const LivePlayers &players, QObject *parent) : QObject(parent), m_players(players)
{
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationSuspended || state == Qt::ApplicationHidden)
                pausePlayers();
        });
    }
}

void BackgroundPause::watch(QWindow *window)
{
    if (window == m_window)
        return;
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (m_window) {
        connect(m_window, &QWindow::visibilityChanged, this, [this](QWindow::Visibility visibility) {
            if (visibility == QWindow::Minimized && !m_videoElsewhere)
                pausePlayers();
        });
    }
}

bool BackgroundPause::inBackground() const
{
    return m_window && m_window->visibility() == QWindow::Minimized && !m_videoElsewhere;
}

void BackgroundPause::pausePlayers()
{
    m_players.pause();
}

} // namespace vexalo
