#include "playback/picture_hand_off.h"

#include <QCoreApplication>

#include <algorithm>

namespace vexalo {

PictureHandOff::PictureHandOff(QObject *parent) : QObject(parent) {}

void PictureHandOff::watch(QQuickWindow *window)
{
    if (window == m_window)
        return;
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (m_window)
        connect(m_window, &QWindow::visibilityChanged, this, &PictureHandOff::releaseIfStuck);
    releaseIfStuck();
}

void PictureHandOff::handedOff(const std::shared_ptr<MpvHandle> &engine)
{
    if (!engine)
        return;
    m_pending.push_back({engine, engine->surfaceClaims()});
    // Told on whichever thread notices; looked at here, on the item's thread.
    engine->whenVideoFree([self = QPointer<PictureHandOff>(this)] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self] {
            if (self)
                self->releaseIfStuck();
        }, Qt::QueuedConnection);
    });
    releaseIfStuck();
}

bool PictureHandOff::windowCannotDraw() const
{
    if (!m_window)
        return false;
    const QWindow::Visibility visibility = m_window->visibility();
    return visibility == QWindow::Minimized || visibility == QWindow::Hidden;
}

void PictureHandOff::releaseIfStuck()
{
    // Gone, freed, or already drawn by another item: nothing held here.
    std::erase_if(m_pending, [](const Pending &pending) {
        const std::shared_ptr<MpvHandle> engine = pending.engine.lock();
        return !engine || !engine->drawable() || engine->surfaceClaims() != pending.claims;
    });
    if (m_pending.empty() || !windowCannotDraw())
        return;
    const bool videoFree = std::any_of(m_pending.begin(), m_pending.end(), [](const Pending &pending) {
        const std::shared_ptr<MpvHandle> engine = pending.engine.lock();
        return engine && engine->videoFree();
    });
    if (!videoFree)
        return; // again once it is
    m_pending.clear();
    // The render thread frees the scene graph, the item's renderer and its
    // render contexts with it; the window makes them again when it shows.
    const bool persistent = m_window->isPersistentSceneGraph();
    m_window->setPersistentSceneGraph(false);
    m_window->releaseResources();
    m_window->setPersistentSceneGraph(persistent);
}

} // namespace vexalo
