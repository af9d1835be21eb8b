#include "breakmusic/music_engine.h"

#include "breakmusic/music_files.h"
#include "playback/mpv_properties.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <mpv/client.h>

#include <stdexcept>

namespace vexalo {

namespace {

void wakeUp(void *context)
{
    // Called on one of mpv's threads: only post to the interface thread.
    QMetaObject::invokeMethod(static_cast<MusicEngine *>(context), "processEvents", Qt::QueuedConnection);
}

QString failureText(int error)
{
    switch (error) {
    case MPV_ERROR_UNKNOWN_FORMAT: return QStringLiteral("ce n'est pas un fichier de musique reconnu");
    case MPV_ERROR_NOTHING_TO_PLAY: return QStringLiteral("le fichier ne contient aucun son");
    case MPV_ERROR_LOADING_FAILED: return QStringLiteral("le fichier ne peut pas être ouvert");
    case MPV_ERROR_AO_INIT_FAILED: return QStringLiteral("la sortie audio est indisponible");
    default: return QString::fromUtf8(mpv_error_string(error));
    }
}

// Blocks on mpv: engine threads only.
std::shared_ptr<MpvHandle> startMusicEngine(const PlayerOptions &options)
{
    std::shared_ptr<MpvHandle> handle = MpvHandle::create(options);
    mpv_handle *h = handle->get();
    const auto set = [h](const char *name, const char *value) {
        if (mpv_set_property_string(h, name, value) < 0)
            throw std::runtime_error(std::string("option du lecteur refusée : ") + name);
    };
    // Each file ends and says so; the next is chosen here.
    set(mpv::kKeepOpen, "no");
    set(mpv::kVideoTrack, "no");
    set(mpv::kAudioDisplay, "no");
    // Only the file itself: no playlist or stream inside it followed to
    // other files or to the network, nothing loaded from beside it.
    set(mpv::kAccessReferences, "no");
    set(mpv::kAutoloadFiles, "no");
    set(mpv::kAudioClientName, "Vexalo Karaoke");
    // Silent until the first fade brings it in.
    set(mpv::kVolume, "0");
    return handle;
}

struct Started
{
    std::shared_ptr<MpvHandle> handle;
    QString error;
};

} // namespace

MusicEngine::MusicEngine(const PlayerOptions &options, QObject *parent) : QObject(parent), m_options(options)
{
    m_options.videoOutput = QStringLiteral("null");
    m_options.spareEngine = false;
}

MusicEngine::~MusicEngine()
{
    if (m_handle) {
        // After this returns mpv calls nothing back; posted wake-ups die with
        // this object. The last owner ends the engine on an engine thread.
        mpv_set_wakeup_callback(m_handle->get(), nullptr, nullptr);
        m_handle.reset();
    }
}

void MusicEngine::start()
{
    if (m_handle || m_starting)
        return;
    m_starting = true;
    auto *watcher = new QFutureWatcher<Started>(this);
    connect(watcher, &QFutureWatcher<Started>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_starting = false;
        Started result = watcher->result();
        if (!result.handle) {
            emit startFailed(result.error);
            return;
        }
        m_handle = std::move(result.handle);
        mpv_set_wakeup_callback(m_handle->get(), wakeUp, this);
        QMetaObject::invokeMethod(this, "processEvents", Qt::QueuedConnection);
        emit started();
    });
    watcher->setFuture(QtConcurrent::run(MpvHandle::engineThreads(), [options = m_options]() -> Started {
        try {
            return {startMusicEngine(options), {}};
        } catch (const std::exception &error) {
            return {nullptr, QString::fromUtf8(error.what())};
        }
    }));
}

bool MusicEngine::play(const QString &path)
{
    const std::optional<QByteArray> file = mpvLocalPath(path);
    if (!m_handle || !file)
        return false;
    // The name as one argument: nothing in it is parsed as a command or an option.
    const char *command[] = {mpv::kLoadFile, file->constData(), nullptr};
    return mpv_command_async(m_handle->get(), 0, command) >= 0;
}

void MusicEngine::stop()
{
    if (!m_handle)
        return;
    const char *command[] = {mpv::kStop, nullptr};
    mpv_command_async(m_handle->get(), 0, command);
}

void MusicEngine::setVolume(double volume)
{
    volume = std::clamp(volume, 0.0, 100.0);
    if (!m_handle || volume == m_volume)
        return;
    m_volume = volume;
    mpv_set_property_async(m_handle->get(), 0, mpv::kVolume, MPV_FORMAT_DOUBLE, &volume);
}

void MusicEngine::setPaused(bool paused)
{
    if (!m_handle)
        return;
    int flag = paused ? 1 : 0;
    mpv_set_property_async(m_handle->get(), 0, mpv::kPause, MPV_FORMAT_FLAG, &flag);
}

mpv_handle *MusicEngine::rawHandle() const
{
    return m_handle ? m_handle->get() : nullptr;
}

void MusicEngine::processEvents()
{
    // Each signal may lead to this engine's deletion.
    QPointer<MusicEngine> alive(this);
    while (alive && m_handle) {
        const mpv_event *event = mpv_wait_event(m_handle->get(), 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        switch (event->event_id) {
        case MPV_EVENT_FILE_LOADED:
            emit trackLoaded();
            break;
        case MPV_EVENT_END_FILE: {
            const auto *end = static_cast<const mpv_event_end_file *>(event->data);
            switch (end->reason) {
            case MPV_END_FILE_REASON_EOF: emit trackEnded(false, {}); break;
            case MPV_END_FILE_REASON_ERROR:
                if (end->error == MPV_ERROR_AO_INIT_FAILED)
                    emit outputFailed(failureText(end->error));
                else
                    emit trackEnded(true, failureText(end->error));
                break;
            case MPV_END_FILE_REASON_REDIRECT:
                // A playlist: what it lists is not played.
                stop();
                emit trackEnded(true, QStringLiteral("c'est une liste de lecture"));
                break;
            default: emit trackStopped(); break;
            }
            break;
        }
        default:
            break;
        }
    }
}

} // namespace vexalo
