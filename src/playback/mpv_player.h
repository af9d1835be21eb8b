#pragma once

#include "playback/mpv_handle.h"
#include "playback/player_loudness.h"

#include <QFuture>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <stdexcept>

struct mpv_handle;
template<typename T>
class QPromise;

namespace vexalo {

// The opening of a video whose file does not exist.
class VideoMissing : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One video player on libmpv. Lives on the user interface thread: its state
// and its position reports arrive there. Nothing it does there waits for
// mpv: the engine is started and ended on MpvHandle::engineThreads(), and
// every request is sent without waiting for its answer.
class MpvPlayer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Players are made by the player screen")
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(double position READ position NOTIFY positionChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(bool disposed READ disposed NOTIFY disposedChanged)
    Q_PROPERTY(int audioTrackCount READ audioTrackCount NOTIFY audioTrackCountChanged)
    // The picture is on its way to another video item: true from moveVideo()
    // until the item that drew it can let go of it.
    Q_PROPERTY(bool videoMoving READ videoMoving NOTIFY videoMovingChanged)

public:
    explicit MpvPlayer(const PlayerOptions &options = PlayerOptions::defaults(), QObject *parent = nullptr);
    ~MpvPlayer() override;

    // Checks that the file exists and starts an engine for it, off this
    // thread, then opens it; playback starts by itself once it is loaded.
    // Volume, key, tempo, vocal guide and pause chosen before then are in
    // force from the first sound. Completes when the file is loaded; fails
    // with VideoMissing when there is no such file and with
    // std::runtime_error when mpv cannot play it. A player opens one file.
    QFuture<void> open(const QString &path);

    void play();
    void pause();
    void seek(double seconds); // absolute; a negative target starts from 0
    void setVolume(double volume); // 0 to 100
    // Sound against picture, in seconds: positive delays the sound. Applies at once.
    void setAudioDelay(double seconds);
    // The key in semitones (pitch scale 2^(n/12)), the tempo as a speed
    // factor with the pitch kept, and the vocal guide: the second audio track
    // instead of the first, when the video has two. Changed while the song
    // plays, each applies at once, without a gap or a jump in position.
    void setKeyShift(int semitones);
    void setTempo(double factor);
    void setVocalGuide(bool on);
    // Even loudness, on by default: the song is played at its ReplayGain
    // track gain (written by vexalo-publish), or, for a video without tags,
    // at the gain the player measured the first time it played it (that
    // first time, at its own level). Off: every song at its own level.
    // Applies at once to the song playing.
    void setEvenLoudness(bool on);
    bool evenLoudness() const { return m_loudness.on(); }
    // Stops and releases the engine. Idempotent; nothing acts on it afterwards.
    void dispose();

    bool playing() const { return m_loaded && !m_paused && !m_eof; }
    // Paused by play() and pause(): what a file being opened starts as.
    bool pauseWanted() const { return m_wantPaused; }
    double position() const { return m_position; }
    double duration() const { return m_duration; }
    // The tempo asked for, as a speed factor.
    double tempo() const { return m_tempo; }
    bool disposed() const { return m_disposed; }
    // Audio tracks of the file; 0 until they are known.
    int audioTrackCount() const { return m_audioTracks; }

    // For the video renderer: the engine to draw, null before it has started
    // and once disposed.
    std::shared_ptr<MpvHandle> handle() const { return m_handle; }
    uint64_t engineId() const { return m_handle ? m_handle->id() : 0; }
    mpv_handle *rawHandle() const { return m_handle ? m_handle->get() : nullptr; }
    // Told by the video item once a render context exists for this player's engine.
    void setRenderContextReady();
    // Told by the video item that drew this player and lets go of it while
    // it plays on: the song goes on, without a gap in position, and its
    // picture shows in the item that takes it next. A file being opened is
    // let go of once it is loaded.
    void moveVideo();
    bool videoMoving() const { return m_videoMoving; }

signals:
    void playingChanged();
    void positionChanged(double position);
    void durationChanged();
    void disposedChanged();
    void audioTrackCountChanged();
    void videoMovingChanged();
    // The engine has started (the video item can draw it) or has been let go.
    void engineChanged();
    // Playback reached the end of the file.
    void endReached();

private:
    struct EngineStart;
    Q_INVOKABLE void processEvents();
    void engineStarted(const EngineStart &start);
    void startLoading();
    void startLoadingWithoutPicture();
    void showPicture();
    void settleOpen(std::exception_ptr failure);
    void settleOpen(const QString &failure);
    void chooseAudioTrack(uint64_t hookId);
    void tracksChosen(int audioTracks, bool replayGain, bool guide);
    void sendKeyFilter();
    void sendAudioTrack();
    // Sets one of the flags that make up "playing", and says when that changes.
    void setFlag(bool MpvPlayer::*flag, bool value);
    void hideVideoForMove();
    // Decides whether the song has come to its end, from mpv's report and the position.
    void updateEnd();
    void setVideoMoving(bool moving);
    // Opening or playing: the heap is not trimmed meanwhile (HeapTrim).
    void updateBusy();

    PlayerOptions m_options;
    std::shared_ptr<MpvHandle> m_handle;
    std::shared_ptr<QPromise<void>> m_opening;
    QString m_pendingPath;
    bool m_started = false;
    bool m_disposed = false;
    bool m_renderReady = false;
    bool m_loaded = false;
    bool m_paused = false;
    bool m_eof = false;
    bool m_endReported = false; // mpv's eof-reached, maybe not confirmed yet
    bool m_tracksKnown = false;
    double m_position = 0;
    double m_duration = 0;
    // What the user asked for; sent to the engine as soon as it exists.
    double m_volume = 100;
    double m_audioDelay = 0;
    bool m_wantPaused = false;
    int m_key = 0;
    double m_tempo = 1.0;
    bool m_guide = false;
    int m_audioTracks = 0;
    PlayerLoudness m_loudness;
    QString m_path;
    bool m_videoMoving = false;
    // loadfile sent, neither loaded nor failed yet.
    bool m_loading = false;
    // Opened with its video track off, nothing having come to draw it.
    bool m_pictureOff = false;
    bool m_busy = false;
    // Counts moves, so that a late answer for an earlier one is told apart.
    uint64_t m_move = 0;
};

} // namespace vexalo
