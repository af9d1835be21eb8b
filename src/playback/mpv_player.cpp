#include "playback/mpv_player.h"

#include "playback/mpv_properties.h"
#include "playback/player_engine.h"
#include "playback/sound_options.h"
#include "playback/spare_engine.h"
#include "platform/heap_trim.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <mpv/client.h>

namespace vexalo {

namespace {

void wakeUp(void *context)
{
    // Called on one of mpv's threads: only post to the interface thread.
    QMetaObject::invokeMethod(static_cast<MpvPlayer *>(context), "processEvents", Qt::QueuedConnection);
}

// A new spare is started once the song that took the last one is under way,
// not while it opens.
constexpr int kSpareDelayMs = 1500;
// How long nothing must open or play before the heap is trimmed.
constexpr int kQuietBeforeTrimMs = 1000;
// How far from the end of the file an end reported by mpv may come.
constexpr double kEndSlackSeconds = 1.0;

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

struct MpvPlayer::EngineStart
{
    std::shared_ptr<EngineHandover> engine;
    QString error;
    bool missing = false;
    std::optional<double> measuredGain;
};

MpvPlayer::MpvPlayer(const PlayerOptions &options, QObject *parent) : QObject(parent), m_options(options) {}

MpvPlayer::~MpvPlayer()
{
    dispose();
}

QFuture<void> MpvPlayer::open(const QString &path)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    if (m_disposed || m_started) {
        promise->setException(std::make_exception_ptr(
            std::runtime_error(m_disposed ? "lecteur déjà libéré" : "lecteur déjà utilisé")));
        promise->finish();
        return promise->future();
    }
    m_started = true;
    m_opening = promise;
    updateBusy();
    m_pendingPath = path;
    m_path = path;

    // Both the file check and mpv's start-up wait: neither runs here.
    const PlayerOptions options = m_options;
    auto *watcher = new QFutureWatcher<EngineStart>(this);
    connect(watcher, &QFutureWatcher<EngineStart>::finished, this, [this, watcher] {
        watcher->deleteLater();
        engineStarted(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(MpvHandle::engineThreads(), [path, options]() -> EngineStart {
        if (!QFileInfo(path).isFile())
            return {nullptr, {}, true};
        // Reads the index of measurements the first time: here, off the interface thread.
        const std::optional<double> measured = PlayerLoudness::knownGain(path);
        auto handover = std::make_shared<EngineHandover>();
        handover->handle = SpareEngine::take(options);
        if (handover->handle)
            return {std::move(handover), {}, false, measured};
        try {
            handover->handle = startPlayerEngine(options);
            handover->handle->markTaken();
            return {std::move(handover), {}, false, measured};
        } catch (const std::exception &error) {
            return {nullptr, QString::fromUtf8(error.what())};
        }
    }));
    return promise->future();
}

void MpvPlayer::engineStarted(const EngineStart &start)
{
    if (m_disposed)
        return; // the engine, if any, is retired as the handover goes
    if (start.missing) {
        settleOpen(std::make_exception_ptr(VideoMissing(m_pendingPath.toStdString())));
        return;
    }
    if (!start.engine || !start.engine->handle) {
        settleOpen(start.error);
        return;
    }
    m_handle = std::move(start.engine->handle);
    m_loudness.setKnownGain(start.measuredGain);
    // A spare engine may already have its render context, unless the item
    // that readied it has let go of this player meanwhile.
    m_renderReady = m_handle->drawable() && !m_videoMoving;
    mpv_handle *h = m_handle->get();
    mpv_set_wakeup_callback(h, wakeUp, this);
    QMetaObject::invokeMethod(this, "processEvents", Qt::QueuedConnection);

    // Requests reach mpv in the order they are sent: all of these are in
    // force before the file is opened.
    double volume = m_volume;
    mpv_set_property_async(h, 0, mpv::kVolume, MPV_FORMAT_DOUBLE, &volume);
    double delay = m_audioDelay;
    mpv_set_property_async(h, 0, mpv::kAudioDelay, MPV_FORMAT_DOUBLE, &delay);
    double speed = m_tempo;
    mpv_set_property_async(h, 0, mpv::kSpeed, MPV_FORMAT_DOUBLE, &speed);
    sendKeyFilter();
    if (m_wantPaused) {
        int yes = 1;
        mpv_set_property_async(h, 0, mpv::kPause, MPV_FORMAT_FLAG, &yes);
    }
    // Every engine, the spare one too, gets the loudness setting here.
    m_loudness.send(h);
    emit engineChanged();
    if (m_videoMoving)
        hideVideoForMove();

    if (!m_options.needsRenderContext() || m_renderReady) {
        startLoading();
    } else {
        // mpv drops a file opened before anything can draw it: wait for the
        // video item. A window that cannot draw (hidden, minimised without
        // saying so, on another workspace) does not make the song missing:
        // it opens without its picture, heard, and the picture shows once
        // something draws it.
        QTimer::singleShot(m_options.surfaceWaitMs, this, [this, promise = m_opening] {
            if (m_opening == promise && !m_pendingPath.isEmpty())
                startLoadingWithoutPicture();
        });
    }
}

void MpvPlayer::setRenderContextReady()
{
    m_renderReady = true;
    setVideoMoving(false);
    if (m_handle && m_opening && !m_pendingPath.isEmpty())
        startLoading();
    else if (m_handle && m_pictureOff && m_loaded)
        showPicture();
}

void MpvPlayer::startLoadingWithoutPicture()
{
    m_pictureOff = true;
    const char *no = "no";
    mpv_set_property_async(m_handle->get(), 0, mpv::kVideoTrack, MPV_FORMAT_STRING, &no);
    startLoading();
}

void MpvPlayer::showPicture()
{
    // The file's video track, now that a render context exists.
    m_pictureOff = false;
    MpvHandle::showVideo(m_handle);
}

void MpvPlayer::startLoading()
{
    // libmpv takes UTF-8 names on every system.
    const QByteArray path = m_pendingPath.toUtf8();
    m_pendingPath.clear();
    const char *command[] = {mpv::kLoadFile, path.constData(), nullptr};
    const int status = mpv_command_async(m_handle->get(), 0, command);
    if (status < 0)
        settleOpen(errorText(status));
    else
        m_loading = true;
}

void MpvPlayer::moveVideo()
{
    if (m_disposed || !m_options.needsRenderContext())
        return;
    // Nothing is opened until the next item has a render context.
    m_renderReady = false;
    setVideoMoving(true);
    if (m_handle && !m_loading)
        hideVideoForMove();
    // Otherwise once the engine has come, or the file is loaded.
}

void MpvPlayer::hideVideoForMove()
{
    const uint64_t move = ++m_move;
    MpvHandle::hideVideo(m_handle);
    m_handle->whenVideoFree([player = QPointer<MpvPlayer>(this), move] {
        // On whichever thread notices: the answer goes to the interface thread.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [player, move] {
            if (player && player->m_move == move)
                player->setVideoMoving(false);
        }, Qt::QueuedConnection);
    });
}

void MpvPlayer::setVideoMoving(bool moving)
{
    if (m_videoMoving == moving)
        return;
    m_videoMoving = moving;
    emit videoMovingChanged();
}

void MpvPlayer::settleOpen(std::exception_ptr failure)
{
    if (!m_opening)
        return;
    auto promise = std::move(m_opening);
    m_opening.reset();
    m_pendingPath.clear();
    if (failure)
        promise->setException(failure);
    promise->finish();
    updateBusy();
}

void MpvPlayer::settleOpen(const QString &failure)
{
    settleOpen(failure.isEmpty() ? std::exception_ptr()
                                 : std::make_exception_ptr(std::runtime_error(failure.toStdString())));
}

void MpvPlayer::play()
{
    m_wantPaused = false;
    if (m_handle) {
        if (m_eof)
            seek(0); // at the end, play starts the song again
        int no = 0;
        mpv_set_property_async(m_handle->get(), 0, mpv::kPause, MPV_FORMAT_FLAG, &no);
    }
}

void MpvPlayer::pause()
{
    m_wantPaused = true;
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
    m_volume = std::clamp(volume, 0.0, 100.0);
    if (!m_handle)
        return;
    double value = m_volume;
    mpv_set_property_async(m_handle->get(), 0, mpv::kVolume, MPV_FORMAT_DOUBLE, &value);
}

void MpvPlayer::setAudioDelay(double seconds)
{
    m_audioDelay = seconds;
    if (!m_handle)
        return;
    double value = m_audioDelay;
    mpv_set_property_async(m_handle->get(), 0, mpv::kAudioDelay, MPV_FORMAT_DOUBLE, &value);
}

void MpvPlayer::setKeyShift(int semitones)
{
    if (semitones == m_key)
        return;
    m_key = semitones;
    if (!m_handle)
        return;
    if (!m_loaded) {
        sendKeyFilter(); // nothing heard yet: the filter is simply set up again
        return;
    }
    // Live: the filter in place takes its new pitch, the sound goes on.
    const QByteArray scale = sound::pitchScale(m_key);
    const char *command[] = {mpv::kAudioFilterCommand, mpv::kKeyFilterLabel, mpv::kSetPitch, scale.constData(), nullptr};
    mpv_command_async(m_handle->get(), 0, command);
}

void MpvPlayer::setTempo(double factor)
{
    if (factor == m_tempo)
        return;
    m_tempo = factor;
    if (!m_handle)
        return;
    double speed = m_tempo;
    mpv_set_property_async(m_handle->get(), 0, mpv::kSpeed, MPV_FORMAT_DOUBLE, &speed);
}

void MpvPlayer::setVocalGuide(bool on)
{
    if (on == m_guide)
        return;
    m_guide = on;
    if (m_handle && m_tracksKnown && m_audioTracks >= 2)
        sendAudioTrack();
}

void MpvPlayer::setEvenLoudness(bool on)
{
    if (m_loudness.setOn(on) && m_handle)
        m_loudness.send(m_handle->get());
}

void MpvPlayer::sendKeyFilter()
{
    const QByteArray filter = sound::keyFilter(m_key);
    const char *filterText = filter.constData();
    mpv_set_property_async(m_handle->get(), 0, mpv::kAudioFilters, MPV_FORMAT_STRING, &filterText);
}

void MpvPlayer::sendAudioTrack()
{
    // A new track rebuilds the filters from the "af" option, which a live key
    // change leaves behind: bring it up to date first.
    sendKeyFilter();
    const char *track = sound::audioTrackFor(m_audioTracks, m_guide);
    mpv_set_property_async(m_handle->get(), 0, mpv::kAudioTrack, MPV_FORMAT_STRING, &track);
}

void MpvPlayer::chooseAudioTrack(uint64_t hookId)
{
    // The file is open and its tracks are not chosen yet: pick the track for
    // the vocal guide now, so that the first sound is the right one. Reading
    // the track list waits for mpv, so this runs on an engine thread, which
    // also lets mpv go on.
    const bool guide = m_guide;
    auto *watcher = new QFutureWatcher<sound::AudioTracks>(this);
    connect(watcher, &QFutureWatcher<sound::AudioTracks>::finished, this, [this, watcher, guide] {
        watcher->deleteLater();
        const sound::AudioTracks tracks = watcher->result();
        tracksChosen(tracks.count, tracks.replayGain, guide);
    });
    watcher->setFuture(QtConcurrent::run(MpvHandle::engineThreads(), [handle = m_handle, guide, hookId] {
        const sound::AudioTracks tracks = sound::readAudioTracks(handle->get());
        mpv_set_property_string(handle->get(), mpv::kAudioTrack, sound::audioTrackFor(tracks.count, guide));
        mpv_hook_continue(handle->get(), hookId);
        return tracks;
    }));
}

void MpvPlayer::tracksChosen(int audioTracks, bool replayGain, bool guide)
{
    if (m_disposed)
        return;
    m_loudness.tracksKnown(m_path, audioTracks, replayGain);
    m_tracksKnown = true;
    if (audioTracks != m_audioTracks) {
        m_audioTracks = audioTracks;
        emit audioTrackCountChanged();
    }
    if (guide != m_guide && m_audioTracks >= 2)
        sendAudioTrack(); // changed while the track was being chosen
}

void MpvPlayer::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_handle) {
        // After this returns mpv calls nothing back; posted wake-ups die with us.
        mpv_set_wakeup_callback(m_handle->get(), nullptr, nullptr);
        // Stopped on an engine thread, which then owns the events. The video
        // renderer may still hold the engine until its context is freed; the
        // last owner hands it to an engine thread to be ended.
        MpvHandle::retire(std::move(m_handle));
        m_handle.reset();
        emit engineChanged();
    }
    settleOpen(QStringLiteral("lecteur libéré pendant l'ouverture"));
    setFlag(&MpvPlayer::m_loaded, false);
    setVideoMoving(false);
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
            case ReportPause:
                setFlag(&MpvPlayer::m_paused, available && *static_cast<int *>(property->data));
                break;
            case ReportEofReached: {
                // Turning the video track off and on again (the picture
                // moving to another window) reports the end for a moment,
                // mid-song: an end reported away from the end of the file
                // counts once a position near the end confirms it, and is
                // forgotten when mpv takes it back.
                m_endReported = available && *static_cast<int *>(property->data);
                updateEnd();
                break;
            }
            case ReportDuration: {
                const double duration = available ? *static_cast<double *>(property->data) : 0;
                if (duration != m_duration) {
                    m_duration = duration;
                    emit durationChanged();
                }
                break;
            }
            case ReportPlaybackTime:
                if (available) {
                    m_position = *static_cast<double *>(property->data);
                    emit positionChanged(m_position);
                    if (m_endReported && !m_eof)
                        updateEnd();
                }
                break;
            }
            break;
        }
        case MPV_EVENT_HOOK: {
            const auto *hook = static_cast<mpv_event_hook *>(event->data);
            if (event->reply_userdata == HookPreloaded)
                chooseAudioTrack(hook->id);
            break;
        }
        case MPV_EVENT_FILE_LOADED:
            setFlag(&MpvPlayer::m_loaded, true);
            if (std::exchange(m_loading, false) && m_videoMoving)
                hideVideoForMove(); // let go of while it was being opened
            else if (m_pictureOff && m_renderReady)
                showPicture(); // something came to draw it while it opened
            settleOpen(QString());
            QTimer::singleShot(kSpareDelayMs, [options = m_options] { SpareEngine::start(options); });
            break;
        case MPV_EVENT_END_FILE: {
            const auto *end = static_cast<mpv_event_end_file *>(event->data);
            if (end->reason == MPV_END_FILE_REASON_ERROR) {
                setFlag(&MpvPlayer::m_loaded, false);
                if (std::exchange(m_loading, false) && m_videoMoving)
                    hideVideoForMove();
                settleOpen(errorText(end->error));
            }
            break;
        }
        default:
            break;
        }
    }
}

void MpvPlayer::updateEnd()
{
    const bool nearEnd = m_duration <= 0 || m_position >= m_duration - kEndSlackSeconds;
    const bool ended = m_endReported && (m_eof || nearEnd);
    const bool wasEnded = m_eof;
    setFlag(&MpvPlayer::m_eof, ended);
    if (ended && !wasEnded && m_loaded) {
        // The last report can fall short of the end by the sound still in
        // the filters: at the end, the position is the end.
        if (m_duration > m_position) {
            m_position = m_duration;
            emit positionChanged(m_position);
        }
        emit endReached();
    }
}

void MpvPlayer::setFlag(bool MpvPlayer::*flag, bool value)
{
    if (this->*flag == value)
        return;
    const bool wasPlaying = playing();
    this->*flag = value;
    if (wasPlaying != playing()) {
        updateBusy();
        emit playingChanged();
    }
}

void MpvPlayer::updateBusy()
{
    const bool busy = !m_disposed && (m_opening || playing());
    if (busy == m_busy)
        return;
    m_busy = busy;
    // Quiet for a moment (not the instant between two songs): the freed
    // pages go back to the system, off this thread.
    if (platform::HeapTrim::setBusy(busy)) {
        QTimer::singleShot(kQuietBeforeTrimMs, QCoreApplication::instance(), [] {
            if (QThreadPool *threads = MpvHandle::engineThreads())
                threads->start([] { platform::HeapTrim::trimIfIdle(); });
        });
    }
}

} // namespace vexalo
