#include "playback/mpv_player.h"

#include "playback/mpv_properties.h"

#include <QFile>
#include <QPromise>
#include <QTimer>

#include <mpv/client.h>

#include <stdexcept>

namespace vexalo {

namespace {

enum ObservedProperty : uint64_t { Pause = 1, PlaybackTime, Duration, EofReached };

void wakeUp(void *context)
{
    // Called on one of mpv's threads: only post to the interface thread.
    QMetaObject::invokeMethod(static_cast<MpvPlayer *>(context), "processEvents", Qt::QueuedConnection);
}

constexpr int kRenderContextWaitMs = 10000;

// mpv's reasons, in French for the ones a user meets.
QString errorText(int error)
{
    switch (error) {
    case MPV_ERROR_UNKNOWN_FORMAT: return QStringLiteral("format de fichier non reconnu");
    case MPV_ERROR_NOTHING_TO_PLAY: return QStringLiteral("aucune piste lisible dans le fichier");
    case MPV_ERROR_LOADING_FAILED: return QStringLiteral("chargement du fichier impossible");
    case MPV_ERROR_AO_INIT_FAILED: return QStringLiteral("sortie audio indisponible");
    case MPV_ERROR_VO_INIT_FAILED: return QStringLiteral("sortie vidéo indisponible");
    default: return QString::fromUtf8(mpv_error_string(error));
    }
}

} // namespace

MpvPlayer::MpvPlayer(const PlayerOptions &options, QObject *parent)
    : QObject(parent), m_options(options), m_handle(MpvHandle::create(options))
{
    mpv_handle *h = m_handle->get();
    mpv_observe_property(h, Pause, mpv::kPause, MPV_FORMAT_FLAG);
    mpv_observe_property(h, PlaybackTime, mpv::kPlaybackTime, MPV_FORMAT_DOUBLE);
    mpv_observe_property(h, Duration, mpv::kDuration, MPV_FORMAT_DOUBLE);
    mpv_observe_property(h, EofReached, mpv::kEofReached, MPV_FORMAT_FLAG);
    mpv_set_wakeup_callback(h, wakeUp, this);
}

MpvPlayer::~MpvPlayer()
{
    dispose();
}

QFuture<void> MpvPlayer::open(const QString &path, double volume)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    if (!m_handle) {
        promise->setException(std::make_exception_ptr(std::runtime_error("lecteur déjà libéré")));
        promise->finish();
        return promise->future();
    }
    settleOpen(QStringLiteral("ouverture remplacée"));
    m_opening = promise;
    m_pendingPath = path;
    setVolume(volume);
    if (!m_options.needsRenderContext() || m_renderReady) {
        startLoading();
    } else {
        // mpv drops a file opened before anything can draw it: wait for the video item.
        QTimer::singleShot(kRenderContextWaitMs, this, [this, promise] {
            if (m_opening == promise && !m_pendingPath.isEmpty())
                settleOpen(QStringLiteral("aucune surface vidéo disponible"));
        });
    }
    return promise->future();
}

void MpvPlayer::setRenderContextReady()
{
    m_renderReady = true;
    if (m_opening && !m_pendingPath.isEmpty())
        startLoading();
}

void MpvPlayer::startLoading()
{
    const QByteArray path = QFile::encodeName(m_pendingPath);
    m_pendingPath.clear();
    const char *command[] = {mpv::kLoadFile, path.constData(), nullptr};
    const int status = mpv_command(m_handle->get(), command);
    if (status < 0)
        settleOpen(errorText(status));
}

void MpvPlayer::settleOpen(const QString &failure)
{
    if (!m_opening)
        return;
    auto promise = std::move(m_opening);
    m_opening.reset();
    if (!failure.isEmpty())
        promise->setException(std::make_exception_ptr(std::runtime_error(failure.toStdString())));
    promise->finish();
}

void MpvPlayer::play()
{
    if (m_handle) {
        if (m_eof)
            seek(0); // at the end, play starts the song again
        int no = 0;
        mpv_set_property_async(m_handle->get(), 0, mpv::kPause, MPV_FORMAT_FLAG, &no);
    }
}

void MpvPlayer::pause()
{
    if (m_handle) {
        int yes = 1;
        mpv_set_property_async(m_handle->get(), 0, mpv::kPause, MPV_FORMAT_FLAG, &yes);
    }
}

void MpvPlayer::seek(double seconds)
{
    if (!m_handle)
        return;
    const QByteArray target = QByteArray::number(std::max(0.0, seconds), 'f', 3);
    const char *command[] = {mpv::kSeek, target.constData(), mpv::kSeekAbsolute, nullptr};
    mpv_command_async(m_handle->get(), 0, command);
}

void MpvPlayer::setVolume(double volume)
{
    if (!m_handle)
        return;
    double value = std::clamp(volume, 0.0, 100.0);
    mpv_set_property_async(m_handle->get(), 0, mpv::kVolume, MPV_FORMAT_DOUBLE, &value);
}

void MpvPlayer::dispose()
{
    if (!m_handle)
        return;
    // After this returns mpv calls nothing back; posted wake-ups die with us.
    mpv_set_wakeup_callback(m_handle->get(), nullptr, nullptr);
    const char *stop[] = {mpv::kStop, nullptr};
    mpv_command(m_handle->get(), stop); // silent at once, even while a renderer still holds the engine
    m_handle.reset(); // the video renderer may still hold it until its context is freed
    settleOpen(QStringLiteral("lecteur libéré pendant l'ouverture"));
    setFlag(&MpvPlayer::m_loaded, false);
    emit disposedChanged();
}

void MpvPlayer::processEvents()
{
    while (m_handle) {
        mpv_event *event = mpv_wait_event(m_handle->get(), 0);
        if (event->event_id == MPV_EVENT_NONE)
            break;
        switch (event->event_id) {
        case MPV_EVENT_PROPERTY_CHANGE: {
            const auto *property = static_cast<mpv_event_property *>(event->data);
            const bool available = property->format != MPV_FORMAT_NONE && property->data;
            switch (event->reply_userdata) {
            case Pause:
                setFlag(&MpvPlayer::m_paused, available && *static_cast<int *>(property->data));
                break;
            case EofReached:
                setFlag(&MpvPlayer::m_eof, available && *static_cast<int *>(property->data));
                break;
            case Duration: {
                const double duration = available ? *static_cast<double *>(property->data) : 0;
                if (duration != m_duration) {
                    m_duration = duration;
                    emit durationChanged();
                }
                break;
            }
            case PlaybackTime:
                if (available) {
                    m_position = *static_cast<double *>(property->data);
                    emit positionChanged(m_position);
                }
                break;
            }
            break;
        }
        case MPV_EVENT_FILE_LOADED:
            setFlag(&MpvPlayer::m_loaded, true);
            settleOpen({});
            break;
        case MPV_EVENT_END_FILE: {
            const auto *end = static_cast<mpv_event_end_file *>(event->data);
            if (end->reason == MPV_END_FILE_REASON_ERROR) {
                setFlag(&MpvPlayer::m_loaded, false);
                settleOpen(errorText(end->error));
            }
            break;
        }
        default:
            break;
        }
    }
}

void MpvPlayer::setFlag(bool MpvPlayer::*flag, bool value)
{
    if (this->*flag == value)
        return;
    const bool wasPlaying = playing();
    this->*flag = value;
    if (wasPlaying != playing())
        emit playingChanged();
}

} // namespace vexalo
