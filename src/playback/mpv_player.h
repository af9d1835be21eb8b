#pragma once

#include "playback/mpv_handle.h"

#include <QFuture>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

struct mpv_handle;
template<typename T>
class QPromise;

namespace vexalo {

// One video player on libmpv. Lives on the user interface thread: its state
// and its position reports arrive there.
class MpvPlayer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Players are made by the player screen")
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(double position READ position NOTIFY positionChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(bool disposed READ disposed NOTIFY disposedChanged)

public:
    // Throws std::runtime_error when the engine cannot be started.
    explicit MpvPlayer(const PlayerOptions &options = PlayerOptions::defaults(), QObject *parent = nullptr);
    ~MpvPlayer() override;

    // Opens a local file; playback starts by itself once it is loaded, at the
    // given volume (0 to 100). Completes when the file is loaded, fails with a
    // std::runtime_error when mpv cannot play it.
    QFuture<void> open(const QString &path, double volume = 100);

    void play();
    void pause();
    void seek(double seconds); // absolute; a negative target starts from 0
    void setVolume(double volume); // 0 to 100
    // Stops and releases the engine. Idempotent; nothing acts on it afterwards.
    void dispose();

    bool playing() const { return m_loaded && !m_paused && !m_eof; }
    double position() const { return m_position; }
    double duration() const { return m_duration; }
    bool disposed() const { return !m_handle; }

    // For the video renderer: the engine to draw, null once disposed.
    std::shared_ptr<MpvHandle> handle() const { return m_handle; }
    mpv_handle *rawHandle() const { return m_handle ? m_handle->get() : nullptr; }
    // Told by the video item once a render context exists for this player.
    void setRenderContextReady();

signals:
    void playingChanged();
    void positionChanged(double position);
    void durationChanged();
    void disposedChanged();

private:
    Q_INVOKABLE void processEvents();
    void startLoading();
    void settleOpen(const QString &failure);
    // Sets one of the flags that make up "playing", and says when that changes.
    void setFlag(bool MpvPlayer::*flag, bool value);

    PlayerOptions m_options;
    std::shared_ptr<MpvHandle> m_handle;
    std::shared_ptr<QPromise<void>> m_opening;
    QString m_pendingPath;
    bool m_renderReady = false;
    bool m_loaded = false;
    bool m_paused = false;
    bool m_eof = false;
    double m_position = 0;
    double m_duration = 0;
};

} // namespace vexalo
