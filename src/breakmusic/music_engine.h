#pragma once

#include "playback/mpv_handle.h"

#include <QObject>
#include <QString>

#include <memory>

struct mpv_handle;

namespace vexalo {

// The second engine of the player: mpv for the music between singers,
// sound only, with its own volume and audio output. Lives on the interface
// thread; nothing it does there waits for mpv (the engine starts and ends
// on MpvHandle::engineThreads(), every request is sent without waiting).
//
// It opens only what a music file can be: no playlist, no reference to
// another file or to the network inside a file (access-references), no
// subtitles or covers looked for beside it, no picture.
class MusicEngine : public QObject
{
    Q_OBJECT

public:
    explicit MusicEngine(const PlayerOptions &options, QObject *parent = nullptr);
    ~MusicEngine() override;

    // Starts mpv off this thread: started() or startFailed() follows.
    void start();
    bool ready() const { return bool(m_handle); }

    // Opens the file and plays it from its start (paused, if setPaused(true)
    // came last). False, and nothing sent, for a path that mpvLocalPath()
    // refuses. One file at a time: the caller waits for its end.
    bool play(const QString &path);
    // Ends the file playing, if any: trackStopped() follows.
    void stop();
    void setVolume(double volume); // 0 to 100
    void setPaused(bool paused);

    // For tests: the engine, null until started.
    mpv_handle *rawHandle() const;

signals:
    void started();
    void startFailed(const QString &reason);
    void trackLoaded();
    // The file came to its end, or (failed) could not be played, why in French.
    void trackEnded(bool failed, const QString &reason);
    // Ended by stop().
    void trackStopped();
    // The sound has nowhere to go (no audio device): no fault of the file.
    void outputFailed(const QString &reason);

private:
    Q_INVOKABLE void processEvents();

    PlayerOptions m_options;
    std::shared_ptr<MpvHandle> m_handle;
    bool m_starting = false;
    double m_volume = -1;
};

} // namespace vexalo
