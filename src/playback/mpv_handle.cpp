#include "playback/mpv_handle.h"

#include "playback/mpv_properties.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThreadPool>

#include <mpv/client.h>

#include <stdexcept>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vexalo {

namespace {

// Each engine runs a dozen threads (demuxer, decoders, audio, video output)
// that allocate frames and packets, from a few KiB to a few MiB, and free
// them all when the engine ends. With glibc's defaults every such thread may
// get an arena of its own (up to eight per core) and, once a large block has
// been freed, large blocks are no longer mapped on their own but carved out
// of the arenas: what ended engines freed stays in the process, scattered
// over many arenas, and grows with every song change. Measured over 100 song
// changes: 545 MiB resident with the defaults, 268 MiB with two arenas and a
// fixed mapping threshold. Set before main(), while no other thread runs.
bool tuneAllocator()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
    // Fixed (not raised by each large block freed): frames and textures are
    // mapped apart and handed back to the system when freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    return true;
}
[[maybe_unused]] const bool s_allocatorTuned = tuneAllocator();

// Hands the pages freed inside the arenas back to the system, as an engine
// has just ended. Walks every arena: on an engine thread only.
void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

Q_GLOBAL_STATIC(QThreadPool, s_engineThreads)

// Retiring and ending an instance wait for mpv's own threads; starting one
// must not queue behind several of them.
constexpr int kEngineThreadCount = 8;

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
        returnFreedMemory();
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

void MpvHandle::whenVideoReleased(std::function<void()> callback)
{
    {
        std::lock_guard lock(m_releaseMutex);
        if (!m_videoReleased) {
            m_onVideoReleased.push_back(std::move(callback));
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
        callbacks = std::move(m_onVideoReleased);
    }
    for (const auto &callback : callbacks)
        callback();
}

std::shared_ptr<MpvHandle> MpvHandle::create(const PlayerOptions &options)
{
    // mpv refuses any numeric locale but "C": the program sets it once, on
    // its main thread, before any engine starts (setlocale is not safe to
    // call here, on an engine thread, while other threads run).
    mpv_handle *raw = mpv_create();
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
    set(mpv::kTerminal, QStringLiteral("no"));
    set(mpv::kOnScreenController, QStringLiteral("no"));
    set(mpv::kDefaultBindings, QStringLiteral("no"));
    set(mpv::kVoKeyboard, QStringLiteral("no"));
    // mpv's own scripts (on-screen statistics, console, web streams) are not
    // used: they would only slow each start and end.
    set(mpv::kLoadScripts, QStringLiteral("no"));
    set(mpv::kWebStreams, QStringLiteral("no"));
    // Songs are MP4 files: FFmpeg's demuxer reads them; trying mpv's own
    // demuxers first only delays the opening.
    set(mpv::kDemuxer, QStringLiteral("lavf"));

    const int status = mpv_initialize(raw);
    if (status < 0)
        throw std::runtime_error(std::string("initialisation du lecteur impossible : ") + mpv_error_string(status));
    return handle;
}

} // namespace vexalo
