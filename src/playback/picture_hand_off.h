#pragma once

#include "playback/mpv_handle.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <memory>
#include <vector>

namespace vexalo {

// A picture handed off by a video item to another window (TV mode) whose
// render context the item's window still holds. The context is freed by the
// window's render thread in its next frame; a window that cannot draw
// (minimised) has no next frame, and the other window would wait for ever,
// black. So once the item's window is minimised or hidden, and the engine
// has let go of its video (freeing then waits for nothing), the window's
// scene graph is released, and the render context with it. Nothing is
// released while the window draws: its next frame frees the context.
class PictureHandOff : public QObject
{
    Q_OBJECT
public:
    explicit PictureHandOff(QObject *parent = nullptr);

    // The window of the item; null for none.
    void watch(QQuickWindow *window);
    // The item lets go of this engine's picture for another item to draw.
    void handedOff(const std::shared_ptr<MpvHandle> &engine);

private:
    void releaseIfStuck();
    bool windowCannotDraw() const;

    struct Pending
    {
        std::weak_ptr<MpvHandle> engine;
        int claims = 0; // its render contexts made so far: one more, and another item has it
    };
    QPointer<QQuickWindow> m_window;
    std::vector<Pending> m_pending;
};

} // namespace vexalo
