#pragma once

#include <QObject>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <functional>
#include <vector>

namespace vexalo {

// Keeps the interface thread from waiting on a window's render thread.
//
// Qt's threaded render loop hands a changed scene to the render thread
// while the interface thread waits (the synchronisation), and the render
// thread takes it only between two frames: a change made while a video
// frame is drawn would hold the interface thread for the rest of that frame
// (up to 40 ms with software OpenGL on two cores). The pacer holds the
// window's update requests while a frame is drawn and lets them through as
// soon as it is on screen, when the synchronisation waits for nothing; the
// video frames wanted meanwhile are drawn in that pass, or in a pass of
// their own at once if no synchronisation is due. A frame that never ends
// (a window hidden mid-frame) holds nothing for longer than kLongestHoldMs.
//
// Interface thread, but for the two frame signals it listens to.
class FramePacer : public QObject
{
    Q_OBJECT
public:
    static constexpr int kLongestHoldMs = 100;

    // The pacer of this window, made at the first call, owned by the window.
    static FramePacer *of(QQuickWindow *window);

    // Runs `draw` when no frame of the window is being drawn: at once, or as
    // soon as the one in progress is on screen. `withSync`: the window
    // synchronises in the same pass, so an item update is enough. One call
    // is kept per key: a later one replaces it.
    void whenIdle(const void *key, std::function<void(bool withSync)> draw);
    // The same for an item, with the pacer of its window: if the item is in
    // another window by the time the frame in progress ends, that window's
    // pacer decides instead (a pacer marked for a frame of another window
    // would hold its own window's updates for nothing, and could go with its
    // window before the frame it was told of); in no window, nothing runs.
    static void whenIdle(QQuickItem *item, const void *key,
                         std::function<void(FramePacer *pacer, bool withSync)> draw);

    QQuickWindow *window() const { return m_window; }

    // A render pass was just asked of the render thread (a render job):
    // updates are held from now on, not only once it begins, or one made
    // meanwhile would wait for all of it.
    void frameAsked();
    // What was asked will draw no frame after all. Any thread.
    void frameNotComing();

    // Whether an update request of the window waits for the frame in progress.
    bool holdsUpdate() const { return m_syncHeld; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit FramePacer(QQuickWindow *window);
    void frameDone();
    void frameEnded(); // the render thread
    bool holding() const;

    QQuickWindow *m_window;
    std::atomic<bool> m_drawing{false};
    std::atomic<bool> m_rendersHere{false}; // the basic render loop: nothing to pace
    bool m_syncHeld = false;
    bool m_passing = false;
    struct Held
    {
        const void *key;
        std::function<void(bool)> draw;
    };
    std::vector<Held> m_held;
    QTimer m_bound;
};

} // namespace vexalo
