/*
 * Sends the karaoke video to another screen chosen by name and brings it back. The chosen screen,
 * m_screen, is also the on/off state: start() sets it, stop() clears it, and both tell the karaoke
 * state where the picture goes through setVideoElsewhere(). Turning off can leave a second phase,
 * m_leaving, which keeps windowWanted true until the player reports its move done or is destroyed.
 * Signals from the application and the main window refresh the list of screens, and losing the
 * chosen screen goes through stop().
 */
#include "screens/tv_mode_state.h"

#include "screens/karaoke_screen_state.h"

#include <QCursor>
#include <QGuiApplication>
#include <QRegularExpression>

namespace vexalo {

TvModeState::TvModeState(QObject *parent) : QObject(parent)
{
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &TvModeState::screensChanged);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &TvModeState::screenRemoved);
}

void TvModeState::setWindow(QWindow *window)
{
    if (m_window == window)
        return;
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    // The list leaves out this window's screen, so moving the window to another screen changes
    // what is offered, just as plugging one in does.
    if (m_window)
        connect(m_window, &QWindow::screenChanged, this, &TvModeState::screensChanged);
    emit windowChanged();
    emit screensChanged();
}

void TvModeState::setKaraoke(KaraokeScreenState *karaoke)
{
    if (m_karaoke == karaoke)
        return;
    if (m_karaoke)
        disconnect(m_karaoke, nullptr, this, nullptr);
    m_karaoke = karaoke;
    // When the mode is already on, start() has run without this karaoke state, which must
    // therefore learn here that its video is elsewhere.
    if (m_karaoke)
        m_karaoke->setVideoElsewhere(on());
    emit karaokeChanged();
}

QList<QScreen *> TvModeState::otherScreens() const
{
    QList<QScreen *> others;
    // Without a main window this stays null and equals no screen, so every screen is offered.
    QScreen *main = m_window ? m_window->screen() : nullptr;
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != main)
            others.append(screen);
    }
    return others;
}

QString TvModeState::screenLabel(const QString &name, const QSize &size)
{
    return QStringLiteral("%1 (%2 × %3)").arg(name).arg(size.width()).arg(size.height());
}

QString TvModeState::shownName(const QString &name, const QString &model)
{
    if (!model.trimmed().isEmpty())
        return model.trimmed();
    static const QRegularExpression windowsDevice(QStringLiteral(R"(^\\\\\.\\DISPLAY([0-9]+)$)"),
                                                  QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch device = windowsDevice.match(name); device.hasMatch())
        return QStringLiteral("Écran %1").arg(device.captured(1));
    return name;
}

QVariantList TvModeState::screens() const
{
    QVariantList list;
    for (QScreen *screen : otherScreens()) {
        list.append(QVariantMap{
            {QStringLiteral("name"), screen->name()},
            {QStringLiteral("label"), screenLabel(shownName(screen->name(), screen->model()), screen->size())}});
    }
    return list;
}

QString TvModeState::placeholderText() const
{
    return on() ? QStringLiteral("Vidéo sur l'écran %1").arg(shownName(m_screen->name(), m_screen->model()))
                : QString();
}

bool TvModeState::start(const QString &screenName)
{
    for (QScreen *screen : otherScreens()) {
        if (screen->name() != screenName)
            continue;
        // Already on that screen: success, with no signal. Another screen while the mode is on is
        // switched to directly, without stop().
        if (m_screen == screen)
            return true;
        // Set before setLeaving(false), whose signal makes listeners read windowWanted again: on()
        // is then already true, so a restart during the leaving phase does not drop the TV window.
        m_screen = screen;
        setLeaving(false);
        if (m_karaoke)
            m_karaoke->setVideoElsewhere(true);
        emit onChanged();
        emit windowWantedChanged();
        return true;
    }
    return false;
}

void TvModeState::stop()
{
    if (!on())
        return;
    m_screen = nullptr;
    if (m_karaoke)
        m_karaoke->setVideoElsewhere(false);
    // The TV window stays, hidden, until the picture has left it: its
    // render context is freed with its own OpenGL context, without waiting
    // for mpv.
    MpvPlayer *player = m_karaoke ? m_karaoke->videoController() : nullptr;
    setLeaving(false);
    if (player) {
        player->moveVideo();
        // The move may be over as soon as it is asked for; only one still under way is waited for.
        if (player->videoMoving()) {
            m_moving = connect(player, &MpvPlayer::videoMovingChanged, this, [this, player] {
                if (!player->videoMoving())
                    setLeaving(false);
            });
            // A player destroyed during its move reports no end to it, and windowWanted would stay
            // true.
            m_gone = connect(player, &QObject::destroyed, this, [this] { setLeaving(false); });
            // Set directly, since setLeaving(true) would emit windowWantedChanged here and again
            // below.
            m_leaving = true;
        }
    }
    emit onChanged();
    emit windowWantedChanged();
}

void TvModeState::setLeaving(bool leaving)
{
    // Done before the early return, so that a wait left from an earlier stop() cannot end a later
    // one.
    if (!leaving) {
        disconnect(m_moving);
        disconnect(m_gone);
    }
    if (m_leaving == leaving)
        return;
    m_leaving = leaving;
    emit windowWantedChanged();
}

void TvModeState::screenRemoved(QScreen *screen)
{
    // Unplugged: the song plays on, its picture back in the main window.
    if (screen == m_screen || (on() && !QGuiApplication::screens().contains(m_screen.data())))
        stop();
    emit screensChanged();
}

void TvModeState::present(QWindow *tvWindow) const
{
    if (!tvWindow || !m_screen)
        return;
    tvWindow->setScreen(m_screen);
    // A screen's geometry is in virtual desktop coordinates, so it also places the window on that
    // screen.
    tvWindow->setGeometry(m_screen->geometry());
    tvWindow->setCursor(Qt::BlankCursor);
    // Not showFullScreen(): it also asks for the window to be activated.
    tvWindow->setWindowStates(Qt::WindowFullScreen);
    tvWindow->setVisible(true);
    // Where the window manager activates a new window all the same.
    if (m_window)
        m_window->requestActivate();
}

} // namespace vexalo
