#include "screens/controls_auto_hide.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace vexalo {

ControlsAutoHide::ControlsAutoHide(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDefaultHideDelayMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_playing && !m_pointerOnControls)
            setVisible(false);
    });
}

ControlsAutoHide::~ControlsAutoHide()
{
    if (m_window && qGuiApp)
        qGuiApp->removeEventFilter(this);
}

void ControlsAutoHide::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    emit visibleChanged();
}

void ControlsAutoHide::restartCountdown()
{
    if (m_playing)
        m_timer.start();
    else
        m_timer.stop();
}

void ControlsAutoHide::setPlaying(bool playing)
{
    if (playing == m_playing)
        return;
    m_playing = playing;
    // A pause or the end brings the controls back; a start leaves them a
    // moment before they go.
    setVisible(true);
    restartCountdown();
}

void ControlsAutoHide::userActivity()
{
    setVisible(true);
    restartCountdown();
}

void ControlsAutoHide::setPointerOnControls(bool on)
{
    if (on == m_pointerOnControls)
        return;
    m_pointerOnControls = on;
    emit pointerOnControlsChanged();
    if (on)
        setVisible(true);
    else
        restartCountdown();
}

void ControlsAutoHide::watch(QWindow *window)
{
    if (window == m_window)
        return;
    // Key presses that end as shortcuts never reach the window itself: watch
    // at the application and keep what concerns this window.
    if (m_window && !window && qGuiApp)
        qGuiApp->removeEventFilter(this);
    else if (!m_window && window && qGuiApp)
        qGuiApp->installEventFilter(this);
    m_window = window;
}

bool ControlsAutoHide::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        if (watched == m_window) {
            // Qt Quick also sends moves of its own while the pointer stands still.
            const QPointF position = static_cast<QMouseEvent *>(event)->globalPosition();
            if (position != m_lastPointer) {
                m_lastPointer = position;
                userActivity();
            }
        }
        break;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        const auto *item = qobject_cast<QQuickItem *>(watched);
        if (watched == m_window || (item && item->window() == m_window.data()))
            userActivity();
        break;
    }
    default:
        break;
    }
    return false;
}

} // namespace vexalo
