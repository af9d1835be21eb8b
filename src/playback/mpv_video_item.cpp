#include "playback/mpv_video_item.h"

#include "playback/frame_pacer.h"
#include "playback/picture_hand_off.h"
#include "playback/spare_engine.h"
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QRunnable>
#include <QThread>

#include <mpv/render_gl.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace vexalo {

// These run on the render thread: they only post to the item, whose posted
// calls are dropped if it is gone by then.
void VideoItemRelay::renderContextReady(uint64_t engineId)
{
    std::lock_guard lock(mutex);
    if (MpvVideoItem *target = item)
        QMetaObject::invokeMethod(target, [target, engineId] { target->onRenderContextReady(engineId); }, Qt::QueuedConnection);
}

void VideoItemRelay::firstFrameDrawn(uint64_t engineId)
{
    std::lock_guard lock(mutex);
    if (MpvVideoItem *target = item)
        QMetaObject::invokeMethod(target, [target, engineId] { target->onFirstFrameDrawn(engineId); }, Qt::QueuedConnection);
}

void VideoItemRelay::post(std::function<void(MpvVideoItem *)> call)
{
    std::lock_guard lock(mutex);
    if (MpvVideoItem *target = item)
        QMetaObject::invokeMethod(target, [target, call = std::move(call)] { call(target); }, Qt::QueuedConnection);
}

namespace {

void *procAddress(void *, const char *name)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
}

// Asks the render thread for a frame: a new video frame is drawn by a render
// pass of its own, with no synchronisation with the item (which would hold
// the interface thread for as long as the render thread is busy). Called on
// mpv's threads, the engine threads and other windows' render threads.
//
// The render job is posted from the interface thread: Qt's threaded render
// loop finds the window in a list that the interface thread changes, without
// a lock, as windows come and go (the TV window). Wakes that come while one
// is on its way to the interface thread are one. It is posted between two
// frames of the window (FramePacer), so that the interface thread's own
// updates never find the render thread in the middle of a video frame.
//
// When the scene graph renders on the interface thread itself (the basic
// render loop, QSG_RENDER_LOOP=basic), a render job would run at once there,
// where the window's OpenGL context cannot be made current: the item is then
// asked for an update instead, which it runs in its next frame.
class MpvRenderer;
struct RenderThreadWaker : std::enable_shared_from_this<RenderThreadWaker>
{
    explicit RenderThreadWaker(std::shared_ptr<VideoItemRelay> itemRelay) : relay(std::move(itemRelay)) {}

    std::mutex mutex;
    bool rendersOnItemThread = false; // set in each synchronisation
    MpvRenderer *renderer = nullptr; // cleared when the renderer goes
    const std::shared_ptr<VideoItemRelay> relay;
    std::atomic<bool> posted{false};

    // Any thread.
    void wake();
    // The interface thread.
    void scheduleFrame(MpvVideoItem *item);
};

class FrameJob : public QRunnable
{
public:
    // The pacer belongs to the window whose render thread runs the job, and
    // goes with it, after its render thread's last job.
    FrameJob(std::weak_ptr<RenderThreadWaker> waker, FramePacer *pacer) : m_waker(std::move(waker)), m_pacer(pacer) {}
    ~FrameJob() override
    {
        if (!m_ran)
            m_pacer->frameNotComing(); // dropped unrun: the window does not draw
    }
    void run() override;

private:
    std::weak_ptr<RenderThreadWaker> m_waker;
    FramePacer *m_pacer;
    bool m_ran = false;
};

void RenderThreadWaker::wake()
{
    if (posted.exchange(true))
        return;
    relay->post([waker = weak_from_this()](MpvVideoItem *item) {
        if (auto alive = waker.lock())
            alive->scheduleFrame(item);
    });
}

void RenderThreadWaker::scheduleFrame(MpvVideoItem *item)
{
    posted = false;
    {
        std::lock_guard lock(mutex);
        if (!renderer)
            return;
        if (rendersOnItemThread) {
            item->update();
            return;
        }
    }
    // Drawn once the frame in progress of the item's window, if any, is on
    // screen: by the pacer and the render thread of the window the item is
    // in then.
    auto draw = [waker = weak_from_this(), item = QPointer<MpvVideoItem>(item)](FramePacer *pacer, bool withSync) {
        auto alive = waker.lock();
        if (!alive || !item)
            return;
        std::lock_guard lock(alive->mutex);
        if (!alive->renderer)
            return;
        if (withSync) {
            item->update(); // drawn in the pass of that synchronisation
        } else {
            pacer->frameAsked();
            pacer->window()->scheduleRenderJob(new FrameJob(alive, pacer), QQuickWindow::NoStage);
        }
    };
    FramePacer::whenIdle(item, this, std::move(draw));
}

void onMpvUpdate(void *waker)
{
    static_cast<RenderThreadWaker *>(waker)->wake();
}

// Runs on the render thread. Holds the engine it draws, so the engine outlives
// the render context whatever the order in which item and player go.
//
// synchronize() runs while the interface thread waits for it, so it only
// notes which engine to draw; creating and freeing render contexts happen in
// render(), once the interface thread runs again. The render thread is not
// made to wait either: the context of an engine that is let go is freed
// only once that engine has given up its video output (MpvHandle::retire,
// or MpvHandle::hideVideo when its picture moves to another item), when
// freeing no longer waits for mpv; it keeps the engine until then. An
// engine has one render context at a time: an item that takes a picture
// from another draws black until the other has freed its context.
class MpvRenderer : public QQuickFramebufferObject::Renderer
{
public:
    // Made on the render thread, in the item's first synchronisation.
    explicit MpvRenderer(std::shared_ptr<VideoItemRelay> relay)
        : m_relay(std::move(relay)), m_waker(std::make_shared<RenderThreadWaker>(m_relay))
    {
        m_waker->renderer = this;
    }

    ~MpvRenderer() override
    {
        retire();
        for (Drawn &old : m_retiring)
            free(old);
        if (m_prepared.context)
            free(m_prepared);
        std::lock_guard lock(m_waker->mutex);
        m_waker->renderer = nullptr;
    }

    // On the render thread: a render pass of its own for a new frame.
    void requestFrame() { update(); }

    void synchronize(QQuickFramebufferObject *item) override
    {
        auto *video = static_cast<MpvVideoItem *>(item);
        m_next = video->player() ? video->player()->handle() : nullptr;
        m_readiesSpare = video->readiesSpare();
        // A player given again (the picture back from a move) is said to be
        // drawn once its next frame is.
        if (std::exchange(m_playerGiven, video->playerGiven()) != video->playerGiven())
            m_framesDrawn = false;
        // The picture was on its way out of this item (TV mode ended) and
        // is wanted here again before it left: its context is still here.
        m_reshow = m_next && m_next == m_current.handle && m_current.context && !m_next->videoWanted();
        std::lock_guard lock(m_waker->mutex);
        m_waker->rendersOnItemThread = QThread::currentThread() == item->thread();
    }

    QOpenGLFramebufferObject *createFramebufferObject(const QSize &size) override
    {
        return new QOpenGLFramebufferObject(size);
    }

    void render() override
    {
        if (m_next != m_current.handle) {
            retire();
            if (m_prepared.handle && m_prepared.handle == m_next)
                m_current = std::exchange(m_prepared, Drawn());
        }
        freeReleased();
        prepareSpare();
        ensureContext();
        if (std::exchange(m_reshow, false) && m_current.context) {
            MpvHandle::showVideo(m_current.handle);
            m_relay->renderContextReady(m_current.handle->id());
        }
        QOpenGLFramebufferObject *target = framebufferObject();
        if (!m_current.context) {
            QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
            gl->glClearColor(0, 0, 0, 1);
            gl->glClear(GL_COLOR_BUFFER_BIT);
            return;
        }
        const bool newFrame = mpv_render_context_update(m_current.context) & MPV_RENDER_UPDATE_FRAME;
        mpv_opengl_fbo fbo{int(target->handle()), target->width(), target->height(), 0};
        int flip = 0; // the item's texture is already the right way up
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                     {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpv_render_context_render(m_current.context, params);
        if (newFrame && !m_framesDrawn) {
            m_framesDrawn = true;
            m_relay->firstFrameDrawn(m_current.handle->id());
        }
    }

private:
    struct Drawn
    {
        std::shared_ptr<MpvHandle> handle;
        mpv_render_context *context = nullptr;
        bool awaitingRelease = false; // a render pass is asked for once its engine lets go of its video
    };

    void ensureContext()
    {
        m_current.handle = m_next;
        if (!m_current.context)
            createContext(m_current);
    }

    void createContext(Drawn &drawn)
    {
        if (!drawn.handle)
            return;
        if (!drawn.handle->claimSurface()) {
            // Another item still draws this engine: again once it has let go.
            std::weak_ptr<RenderThreadWaker> waker = m_waker;
            drawn.handle->whenSurfaceFree([waker] {
                if (auto alive = waker.lock())
                    alive->wake();
            });
            return;
        }
        mpv_opengl_init_params glInit{procAddress, nullptr};
        const char *api = MPV_RENDER_API_TYPE_OPENGL;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(api)},
                                     {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv_render_context_create(&drawn.context, drawn.handle->get(), params) < 0) {
            drawn.context = nullptr;
            drawn.handle->giveBackSurface();
            return;
        }
        mpv_render_context_set_update_callback(drawn.context, onMpvUpdate, m_waker.get());
        drawn.handle->setDrawable(true);
        // A picture that moved here from another item: its video track back on.
        if (drawn.handle->surfaceClaims() > 1 || drawn.handle->videoHidden())
            MpvHandle::showVideo(drawn.handle);
        m_relay->renderContextReady(drawn.handle->id());
    }

    // The engine started ahead gets its render context ahead too, so that
    // the player that takes it can open its file at once.
    void prepareSpare()
    {
        if (!m_readiesSpare && m_prepared.handle && !m_prepared.handle->taken()) {
            // The engine started ahead is readied by the item that shows the video.
            free(m_prepared);
            m_prepared = Drawn();
        }
        if (m_prepared.handle) {
            if (!preparedStale())
                return;
            mpv_render_context_set_update_callback(m_prepared.context, nullptr, nullptr);
            m_prepared.handle->setDrawable(false);
            free(m_prepared);
            m_prepared = Drawn();
        }
        if (!m_readiesSpare)
            return;
        std::shared_ptr<MpvHandle> spare = SpareEngine::current();
        if (!spare || spare->taken() || spare->drawable())
            return;
        m_prepared.handle = std::move(spare);
        createContext(m_prepared);
        if (!m_prepared.context)
            m_prepared = Drawn();
    }

    // Whether the engine readied ahead is of no more use: dropped as the
    // spare, or taken by a player that let it go before it was drawn. Its
    // context is freed at once then: the engine never played anything.
    bool preparedStale()
    {
        switch (SpareEngine::fate(*m_prepared.handle)) {
        case SpareEngine::Fate::Waiting:
            return false;
        case SpareEngine::Fate::Dropped:
            return true;
        case SpareEngine::Fate::Taken:
            break;
        }
        // Taken: by the player that the item is about to draw, or by one that
        // is let go (then retired) before its engine reached it.
        if (m_prepared.handle->videoFree())
            return true;
        if (!std::exchange(m_prepared.awaitingRelease, true))
            wakeWhenReleased(*m_prepared.handle);
        return false;
    }

    void wakeWhenReleased(MpvHandle &handle)
    {
        std::weak_ptr<RenderThreadWaker> waker = m_waker;
        handle.whenVideoFree([waker] {
            if (auto alive = waker.lock())
                alive->wake();
        });
    }

    // The engine drawn so far is let go.
    void retire()
    {
        Drawn old = std::exchange(m_current, Drawn());
        m_framesDrawn = false;
        if (!old.context)
            return; // the engine, if this was its last owner, is ended on an engine thread
        mpv_render_context_set_update_callback(old.context, nullptr, nullptr);
        if (!old.handle->videoFree() && !std::exchange(old.awaitingRelease, true))
            wakeWhenReleased(*old.handle);
        m_retiring.push_back(std::move(old));
    }

    void freeReleased()
    {
        for (auto it = m_retiring.begin(); it != m_retiring.end();) {
            if (it->handle->videoFree()) {
                free(*it);
                it = m_retiring.erase(it);
            } else {
                ++it;
            }
        }
    }

    static void free(Drawn &drawn)
    {
        if (!drawn.context)
            return;
        mpv_render_context_set_update_callback(drawn.context, nullptr, nullptr);
        drawn.handle->setDrawable(false);
        mpv_render_context_free(drawn.context);
        drawn.context = nullptr;
        drawn.handle->giveBackSurface();
        // If this was the last owner, the engine is ended on an engine thread.
        drawn.handle.reset();
    }

    std::shared_ptr<VideoItemRelay> m_relay;
    std::shared_ptr<RenderThreadWaker> m_waker;
    Drawn m_current;
    Drawn m_prepared;
    std::vector<Drawn> m_retiring;
    std::shared_ptr<MpvHandle> m_next;
    bool m_framesDrawn = false;
    bool m_readiesSpare = true;
    bool m_reshow = false;
    uint64_t m_playerGiven = 0;
};

void FrameJob::run()
{
    // On the render thread, like the renderer's own calls.
    m_ran = true;
    if (auto waker = m_waker.lock()) {
        if (waker->renderer) {
            waker->renderer->requestFrame();
            return;
        }
    }
    m_pacer->frameNotComing();
}

} // namespace

MpvVideoItem::MpvVideoItem(QQuickItem *parent)
    : QQuickFramebufferObject(parent), m_relay(std::make_shared<VideoItemRelay>()), m_handOff(new PictureHandOff(this))
{
    m_relay->item = this;
    connect(SpareEngineNotice::instance(), &SpareEngineNotice::spareStarted, this, [this] {
        if (m_readiesSpare)
            update();
    });
}

MpvVideoItem::~MpvVideoItem()
{
    std::lock_guard lock(m_relay->mutex);
    m_relay->item = nullptr;
}

void MpvVideoItem::setPlayer(MpvPlayer *player)
{
    if (m_player == player)
        return;
    if (m_player) {
        disconnect(m_player, nullptr, this, nullptr);
        // Still playing: its picture goes to another item.
        if (!m_player->disposed()) {
            m_player->moveVideo();
            m_handOff->handedOff(m_player->handle());
        }
    }
    m_player = player;
    ++m_playerGiven;
    setHasPicture(false);
    if (m_player)
        connect(m_player, &MpvPlayer::engineChanged, this, &QQuickItem::update);
    emit playerChanged();
    update();
}

void MpvVideoItem::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickFramebufferObject::itemChange(change, value);
    if (change == ItemSceneChange)
        m_handOff->watch(value.window);
}

QQuickFramebufferObject::Renderer *MpvVideoItem::createRenderer() const
{
    return new MpvRenderer(m_relay);
}

void MpvVideoItem::setReadiesSpare(bool readies)
{
    if (m_readiesSpare == readies)
        return;
    m_readiesSpare = readies;
    emit readiesSpareChanged();
    update();
}

void MpvVideoItem::onRenderContextReady(uint64_t engineId)
{
    if (m_player && engineId != 0 && m_player->engineId() == engineId)
        m_player->setRenderContextReady();
}

void MpvVideoItem::onFirstFrameDrawn(uint64_t engineId)
{
    if (m_player && engineId != 0 && m_player->engineId() == engineId)
        setHasPicture(true);
}

void MpvVideoItem::setHasPicture(bool hasPicture)
{
    if (m_hasPicture == hasPicture)
        return;
    m_hasPicture = hasPicture;
    emit hasPictureChanged();
}

} // namespace vexalo
