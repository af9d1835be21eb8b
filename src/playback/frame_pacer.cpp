#include "playback/frame_pacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QQuickItem>
#include <QThread>

#include <utility>

namespace vexalo {

FramePacer *FramePacer::of(QQuickWindow *window)
{
    if (!window)
        return nullptr;
    if (auto *pacer = window->findChild<FramePacer *>(QString(), Qt::FindDirectChildrenOnly))
        return pacer;
    return new FramePacer(window);
}

FramePacer::FramePacer(QQuickWindow *window) : QObject(window), m_window(window)
{
    m_bound.setSingleShot(true);
    m_bound.setInterval(kLongestHoldMs);
    connect(&m_bound, &QTimer::timeout, this, [this] {
        m_drawing = false;
        frameDone();
    });
    // From the first signal of a frame to its last, on the render thread.
    // The window outlives its render thread's last frame, and the pacer
    // goes with the window.
    const QThread *interfaceThread = thread();
    connect(window, &QQuickWindow::beforeFrameBegin, this, [this, interfaceThread] {
        if (QThread::currentThread() == interfaceThread)
            m_rendersHere = true;
        else
            m_drawing = true;
    }, Qt::DirectConnection);
    connect(window, &QQuickWindow::afterFrameEnd, this, &FramePacer::frameEnded, Qt::DirectConnection);
    window->installEventFilter(this);
}

void FramePacer::frameEnded()
{
    if (m_drawing.exchange(false))
        QMetaObject::invokeMethod(this, &FramePacer::frameDone, Qt::QueuedConnection);
}

void FramePacer::frameAsked()
{
    if (!m_rendersHere)
        m_drawing = true;
}

void FramePacer::frameNotComing()
{
    frameEnded();
}

bool FramePacer::holding() const
{
    return m_drawing && !m_rendersHere;
}

bool FramePacer::eventFilter(QObject *watched, QEvent *event)
{
    // The render loop synchronises at each update request of the window.
    if (watched == m_window && event->type() == QEvent::UpdateRequest && !m_passing && holding()) {
        m_syncHeld = true;
        if (!m_bound.isActive())
            m_bound.start();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void FramePacer::whenIdle(const void *key, std::function<void(bool withSync)> draw)
{
    if (!holding()) {
        draw(false);
        return;
    }
    for (Held &held : m_held) {
        if (held.key == key) {
            held.draw = std::move(draw);
            return;
        }
    }
    m_held.push_back({key, std::move(draw)});
    if (!m_bound.isActive())
        m_bound.start();
}

void FramePacer::whenIdle(QQuickItem *item, const void *key, std::function<void(FramePacer *, bool)> draw)
{
    FramePacer *pacer = of(item ? item->window() : nullptr);
    if (!pacer)
        return;
    // The pacer runs the call itself, so it is there when the call runs.
    auto call = [pacer, item = QPointer<QQuickItem>(item), key, draw = std::move(draw)](bool withSync) mutable {
        if (!item)
            return;
        if (item->window() != pacer->window()) {
            whenIdle(item, key, std::move(draw));
            return;
        }
        draw(pacer, withSync);
    };
    pacer->whenIdle(key, std::move(call));
}

void FramePacer::frameDone()
{
    if (holding())
        return; // another frame has begun: its end lets them through
    m_bound.stop();
    const bool sync = std::exchange(m_syncHeld, false);
    // Each call may hold again (a frame begun meanwhile): take them first.
    std::vector<Held> held = std::exchange(m_held, {});
    for (Held &call : held)
        call.draw(sync);
    if (sync) {
        QEvent request(QEvent::UpdateRequest);
        m_passing = true;
        QCoreApplication::sendEvent(m_window, &request);
        m_passing = false;
    }
}

} // namespace vexalo
