#include "playback/mpv_video_item.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickWindow>

#include <mpv/render_gl.h>

namespace vexalo {

// These run on mpv's or the render thread: they only post to the item, whose
// posted calls are dropped if it is gone by then.
void VideoItemRelay::requestUpdate()
{
    std::lock_guard lock(mutex);
    if (item)
        QMetaObject::invokeMethod(item, &QQuickItem::update, Qt::QueuedConnection);
}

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

namespace {

void *procAddress(void *, const char *name)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(name)) : nullptr;
}

void onMpvUpdate(void *relay)
{
    static_cast<VideoItemRelay *>(relay)->requestUpdate();
}

// Runs on the render thread. Holds the engine it draws, so the engine outlives
// the render context whatever the order in which item and player go.
//
// synchronize() runs while the interface thread waits for it, so it only
// notes which engine to draw; creating and freeing render contexts, which
// wait on mpv, happen in render(), once the interface thread runs again.
class MpvRenderer : public QQuickFramebufferObject::Renderer
{
public:
    explicit MpvRenderer(std::shared_ptr<VideoItemRelay> relay) : m_relay(std::move(relay)) {}
    ~MpvRenderer() override { freeContext(); }

    void synchronize(QQuickFramebufferObject *item) override
    {
        auto *video = static_cast<MpvVideoItem *>(item);
        m_next = video->player() ? video->player()->handle() : nullptr;
    }

    QOpenGLFramebufferObject *createFramebufferObject(const QSize &size) override
    {
        return new QOpenGLFramebufferObject(size);
    }

    void render() override
    {
        if (m_next != m_handle) {
            freeContext();
            m_handle = m_next;
        }
        ensureContext();
        QOpenGLFramebufferObject *target = framebufferObject();
        if (!m_context) {
            QOpenGLFunctions *gl = QOpenGLContext::currentContext()->functions();
            gl->glClearColor(0, 0, 0, 1);
            gl->glClear(GL_COLOR_BUFFER_BIT);
            return;
        }
        const bool newFrame = mpv_render_context_update(m_context) & MPV_RENDER_UPDATE_FRAME;
        mpv_opengl_fbo fbo{int(target->handle()), target->width(), target->height(), 0};
        int flip = 0; // the item's texture is already the right way up
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                                     {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        mpv_render_context_render(m_context, params);
        if (newFrame && !m_framesDrawn) {
            m_framesDrawn = true;
            m_relay->firstFrameDrawn(m_handle->id());
        }
    }

private:
    void ensureContext()
    {
        if (m_context || !m_handle)
            return;
        mpv_opengl_init_params glInit{procAddress, nullptr};
        const char *api = MPV_RENDER_API_TYPE_OPENGL;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(api)},
                                     {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv_render_context_create(&m_context, m_handle->get(), params) < 0) {
            m_context = nullptr;
            return;
        }
        mpv_render_context_set_update_callback(m_context, onMpvUpdate, m_relay.get());
        m_relay->renderContextReady(m_handle->id());
    }

    void freeContext()
    {
        if (m_context) {
            mpv_render_context_set_update_callback(m_context, nullptr, nullptr);
            mpv_render_context_free(m_context);
            m_context = nullptr;
        }
        // If this was the last owner, the engine is ended on an engine thread.
        m_handle.reset();
        m_framesDrawn = false;
    }

    std::shared_ptr<VideoItemRelay> m_relay;
    std::shared_ptr<MpvHandle> m_handle;
    std::shared_ptr<MpvHandle> m_next;
    mpv_render_context *m_context = nullptr;
    bool m_framesDrawn = false;
};

} // namespace

MpvVideoItem::MpvVideoItem(QQuickItem *parent)
    : QQuickFramebufferObject(parent), m_relay(std::make_shared<VideoItemRelay>())
{
    m_relay->item = this;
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
    if (m_player)
        disconnect(m_player, nullptr, this, nullptr);
    m_player = player;
    setHasPicture(false);
    if (m_player)
        connect(m_player, &MpvPlayer::engineChanged, this, &QQuickItem::update);
    emit playerChanged();
    update();
}

QQuickFramebufferObject::Renderer *MpvVideoItem::createRenderer() const
{
    return new MpvRenderer(m_relay);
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
