#include "playback/mpv_handle.h"

#include "platform/heap_trim.h"
#include "platform/process_memory.h"
#include "playback/mpv_library.h"
#include "playback/mpv_properties.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QThreadPool>

#include <mpv/client.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vexalo {

namespace {

// Set before main(), while no other thread runs.
[[maybe_unused]] const bool s_allocatorTuned = (platform::tuneAllocator(), true);

Q_GLOBAL_STATIC(QThreadPool, s_engineThreads)

// Retiring and ending an instance wait for mpv's own threads; starting one
// must not queue behind several of them.
constexpr int kEngineThreadCount = 8;

// The most threads a video is decoded on.
constexpr int kMaxDecoderThreads = 4;

// How long a retiring engine is given to let go of its video output.
constexpr int kVideoReleaseWaitMs = 3000;

void endOffThread(MpvHandle *handle)
{
    QThreadPool *threads = MpvHandle::engineThreads();
    if (!threads) {
        delete handle; // the process is ending
        return;
    }
    threads->start([handle] {
        delete handle;
        // What it freed goes back to the system, once no song opens or plays.
        platform::HeapTrim::owe();
        platform::HeapTrim::trimIfIdle();
    });
}

} // namespace

PlayerOptions &PlayerOptions::defaults()
{
    static PlayerOptions options;
    return options;
}

QThreadPool *MpvHandle::engineThreads()
{
    if (s_engineThreads.isDestroyed())
        return nullptr;
    static const bool configured = [] {
        s_engineThreads->setMaxThreadCount(kEngineThreadCount);
        // Instances still ending when the application goes are waited for.
        qAddPostRoutine(&MpvHandle::waitForEnded);
        return true;
    }();
    Q_UNUSED(configured);
    return s_engineThreads;
}

void MpvHandle::waitForEnded()
{
    if (!s_engineThreads.isDestroyed())
        s_engineThreads->waitForDone();
}

MpvHandle::MpvHandle(mpv_handle *handle) : m_handle(handle), m_id(++s_lastId)
{
    ++s_live;
}

MpvHandle::~MpvHandle()
{
    mpv_terminate_destroy(m_handle);
    --s_live;
}

void MpvHandle::retire(std::shared_ptr<MpvHandle> handle)
{
    QThreadPool *threads = engineThreads();
    if (!threads || !handle)
        return;
    threads->start([handle] {
        mpv_handle *h = handle->get();
        // Idle already (never loaded, or failed): there is no video output.
        int idle = 0;
        mpv_get_property(h, mpv::kIdleActive, MPV_FORMAT_FLAG, &idle);
        if (!idle) {
            const char *stop[] = {mpv::kStop, nullptr};
            mpv_command(h, stop);
            // The idle event comes once playback is torn down and the video
            // output is gone ("idle-active" turns true before that).
            const QDeadlineTimer deadline(kVideoReleaseWaitMs);
            while (!deadline.hasExpired()) {
                const mpv_event *event = mpv_wait_event(h, double(deadline.remainingTime()) / 1000.0);
                if (event->event_id == MPV_EVENT_IDLE || event->event_id == MPV_EVENT_SHUTDOWN)
                    break;
            }
        }
        handle->markVideoReleased();
    });
}

void MpvHandle::whenVideoFree(std::function<void()> callback)
{
    {
        std::lock_guard lock(m_releaseMutex);
        if (!m_videoReleased && !m_videoHidden) {
            m_onVideoFree.push_back(std::move(callback));
            return;
        }
    }
    callback();
}

void MpvHandle::markVideoReleased()
{
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(m_releaseMutex);
        m_videoReleased = true;
        callbacks = std::move(m_onVideoFree);
    }
    for (const auto &callback : callbacks)
        callback();
}

void MpvHandle::markVideoHidden()
{
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(m_releaseMutex);
        if (m_videoWanted)
            return; // shown again meanwhile
        m_videoHidden = true;
        callbacks = std::move(m_onVideoFree);
    }
    for (const auto &callback : callbacks)
        callback();
}

void MpvHandle::hideVideo(std::shared_ptr<MpvHandle> handle)
{
    QThreadPool *threads = engineThreads();
    if (!threads || !handle)
        return;
    {
        std::lock_guard lock(handle->m_releaseMutex);
        handle->m_videoWanted = false;
    }
    threads->start([handle] { handle->applyVideoWanted(); });
}

bool MpvHandle::videoWanted()
{
    std::lock_guard lock(m_releaseMutex);
    return m_videoWanted;
}

void MpvHandle::showVideo(std::shared_ptr<MpvHandle> handle)
{
    QThreadPool *threads = engineThreads();
    if (!threads || !handle)
        return;
    {
        std::lock_guard lock(handle->m_releaseMutex);
        handle->m_videoWanted = true;
        handle->m_videoHidden = false;
    }
    threads->start([handle] { handle->applyVideoWanted(); });
}

namespace {

// The id of the file's first video track, 0 if none (or nothing loaded).
int64_t firstVideoTrack(mpv_handle *h)
{
    mpv_node list;
    if (mpv_get_property(h, mpv::kTrackList, MPV_FORMAT_NODE, &list) < 0)
        return 0;
    int64_t found = 0;
    if (list.format == MPV_FORMAT_NODE_ARRAY) {
        for (int i = 0; i < list.u.list->num && !found; ++i) {
            const mpv_node &track = list.u.list->values[i];
            if (track.format != MPV_FORMAT_NODE_MAP)
                continue;
            bool video = false;
            int64_t id = 0;
            for (int k = 0; k < track.u.list->num; ++k) {
                const char *key = track.u.list->keys[k];
                const mpv_node &value = track.u.list->values[k];
                if (std::strcmp(key, mpv::kTrackType) == 0 && value.format == MPV_FORMAT_STRING)
                    video = std::strcmp(value.u.string, mpv::kVideoType) == 0;
                else if (std::strcmp(key, mpv::kTrackId) == 0 && value.format == MPV_FORMAT_INT64)
                    id = value.u.int64;
            }
            if (video)
                found = id;
        }
    }
    mpv_free_node_contents(&list);
    return found;
}

} // namespace

void MpvHandle::applyVideoWanted()
{
    std::lock_guard apply(m_videoMutex);
    bool wanted;
    {
        std::lock_guard lock(m_releaseMutex);
        wanted = m_videoWanted;
    }
    mpv_handle *h = m_handle;
    int64_t selected = 0;
    const bool hasSelected = mpv_get_property(h, mpv::kCurrentVideoTrack, MPV_FORMAT_INT64, &selected) >= 0;
    if (!wanted) {
        // Turning the track off ends mpv's video output before this returns.
        if (hasSelected)
            mpv_set_property_string(h, mpv::kVideoTrack, "no");
        markVideoHidden();
        return;
    }
    // On again: the file's video track, also when mpv turned it off itself
    // (a render context freed while it drew).
    if (!hasSelected) {
        if (const int64_t track = firstVideoTrack(h))
            mpv_set_property(h, mpv::kVideoTrack, MPV_FORMAT_INT64, const_cast<int64_t *>(&track));
    }
}

bool MpvHandle::claimSurface()
{
    std::lock_guard lock(m_surfaceMutex);
    if (m_surfaceClaimed)
        return false;
    m_surfaceClaimed = true;
    ++m_surfaceClaims;
    return true;
}

void MpvHandle::giveBackSurface()
{
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(m_surfaceMutex);
        m_surfaceClaimed = false;
        callbacks = std::move(m_onSurfaceFree);
    }
    for (const auto &callback : callbacks)
        callback();
}

void MpvHandle::whenSurfaceFree(std::function<void()> callback)
{
    {
        std::lock_guard lock(m_surfaceMutex);
        if (m_surfaceClaimed) {
            m_onSurfaceFree.push_back(std::move(callback));
            return;
        }
    }
    callback();
}

std::shared_ptr<MpvHandle> MpvHandle::create(const PlayerOptions &options)
{
    // mpv refuses any numeric locale but "C": the program sets it once, on
    // its main thread, before any engine starts (setlocale is not safe to
    // call here, on an engine thread, while other threads run).
    mpv_handle *raw = mpv_create();
    if (!raw && !mpv_library::loaded())
        throw std::runtime_error("impossible de charger le lecteur vidéo (libmpv) : "
                                 + mpv_library::problem().toStdString());
    if (!raw)
        throw std::runtime_error("impossible de créer le lecteur vidéo");
    std::shared_ptr<MpvHandle> handle(new MpvHandle(raw), endOffThread);

    auto set = [raw](const char *name, const QString &value) {
        if (mpv_set_option_string(raw, name, value.toUtf8().constData()) < 0)
            throw std::runtime_error(std::string("option du lecteur refusée : ") + name);
    };
    set(mpv::kVideoOutput, options.videoOutput);
    if (!options.audioOutput.isEmpty())
        set(mpv::kAudioOutput, options.audioOutput);
    if (!options.audioFile.isEmpty())
        set(mpv::kPcmFile, options.audioFile);
    set(mpv::kKeepOpen, QStringLiteral("yes"));
    set(mpv::kIdle, QStringLiteral("yes"));
    set(mpv::kHardwareDecoding, QStringLiteral("no"));
    // With software decoding nothing hands hardware frames to the renderer;
    // left to itself, each engine's renderer probes the drivers for it (CUDA,
    // VA-API...), loading their libraries.
    set(mpv::kHardwareInterop, QStringLiteral("no"));
    set(mpv::kTerminal, QStringLiteral("no"));
    set(mpv::kOnScreenController, QStringLiteral("no"));
    set(mpv::kDefaultBindings, QStringLiteral("no"));
    set(mpv::kVoKeyboard, QStringLiteral("no"));
    // mpv's own scripts (on-screen statistics, console, web streams,
    // automatic profiles) are not used: they would only slow each start and
    // end. load-scripts alone leaves the built-in ones running, each in a Lua
    // state of its own with an on-screen text renderer: about 5 MiB per engine.
    set(mpv::kLoadScripts, QStringLiteral("no"));
    set(mpv::kStatsOverlay, QStringLiteral("no"));
    set(mpv::kOsdConsole, QStringLiteral("no"));
    set(mpv::kAutoProfiles, QStringLiteral("no"));
    set(mpv::kWebStreams, QStringLiteral("no"));
    // Songs are MP4 files: FFmpeg's demuxer reads them; trying mpv's own
    // demuxers first only delays the opening.
    set(mpv::kDemuxer, QStringLiteral("lavf"));

    // By default mpv decodes a video on about as many threads as there are
    // cores (up to 16), each holding frames of its own: about 5 MiB per
    // thread for a 720p song (measured: 9 threads hold 25 MiB more than 4).
    // One per core, at most four: a song plays in real time (125 % at most),
    // and more threads would only hold more frames.
    set(mpv::kDecoderThreads, QString::number(std::clamp(QThread::idealThreadCount(), 1, kMaxDecoderThreads)));

    const int status = mpv_initialize(raw);
    if (status < 0)
        throw std::runtime_error(std::string("initialisation du lecteur impossible : ") + mpv_error_string(status));
    return handle;
}

} // namespace vexalo
