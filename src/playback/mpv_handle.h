#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct mpv_handle;
class QThreadPool;

namespace vexalo {

// How a player's engine is set up.
struct PlayerOptions
{
    // "libmpv" draws through a video item; "null" draws nothing (tests).
    QString videoOutput = QStringLiteral("libmpv");
    // Empty: mpv's default output; "null" plays no sound; "pcm" writes the
    // sound to audioFile (tests).
    QString audioOutput;
    QString audioFile;
    // Keep an engine started ahead, while a player screen wants one, so that
    // a song choice does not wait for mpv's start-up.
    bool spareEngine = true;
    // How long a file waits for something to draw it (a video item's render
    // context) before it opens without its picture, which shows once
    // something draws it. Only for videoOutput "libmpv".
    int surfaceWaitMs = 10000;

    bool needsRenderContext() const { return videoOutput == QLatin1String("libmpv"); }
    bool operator==(const PlayerOptions &) const = default;

    // What new players use; tests change it.
    static PlayerOptions &defaults();
};

// One mpv instance. Shared by the player and the video renderer that draws it,
// so that the render context is always freed before the instance goes.
//
// Starting and ending an instance wait on mpv: both run on engineThreads(),
// never on the interface thread. When the last owner lets go, the instance is
// ended there.
class MpvHandle
{
public:
    // Blocks until mpv is initialised: call it on engineThreads().
    // Throws std::runtime_error when mpv cannot be created or initialised.
    static std::shared_ptr<MpvHandle> create(const PlayerOptions &options);
    ~MpvHandle();
    MpvHandle(const MpvHandle &) = delete;
    MpvHandle &operator=(const MpvHandle &) = delete;

    mpv_handle *get() const { return m_handle; }
    // Tells instances apart for the life of the process: unlike an address,
    // it is never given to a later instance.
    uint64_t id() const { return m_id; }

    // Stops playback on an engine thread and waits there until the engine has
    // let go of its video output: from then on its render context can be
    // freed at once (freeing it earlier waits for mpv to stop the video).
    // For the player that lets the engine go.
    static void retire(std::shared_ptr<MpvHandle> handle);
    bool videoReleased() const { return m_videoReleased.load(); }

    // Moving the picture to another video item (another window): mpv allows
    // one render context per instance at a time, and freeing one that mpv
    // still draws into waits for mpv and turns the video track off. So the
    // video track is first turned off on an engine thread (the file plays
    // on), then the old render context is freed, the new one made, and the
    // track turned on again. Requests are applied in order; the last wins.
    static void hideVideo(std::shared_ptr<MpvHandle> handle);
    static void showVideo(std::shared_ptr<MpvHandle> handle);
    bool videoHidden() const { return m_videoHidden.load(); }
    // The last of hideVideo() and showVideo() asked for the video.
    bool videoWanted();
    // Released or hidden: a render context of this instance can be freed at once.
    bool videoFree() const { return m_videoReleased.load() || m_videoHidden.load(); }
    // Called once the video is free, on whichever thread notices; at once if
    // it already is. Every callback given is called once.
    void whenVideoFree(std::function<void()> callback);

    // The one render context of this instance: a renderer claims it before
    // making one and gives it back once it is freed. A renderer that could
    // not claim it is called back when it is given back.
    bool claimSurface();
    void giveBackSurface();
    // How many times a render context was claimed: more than once, the
    // picture has moved.
    int surfaceClaims() const { return m_surfaceClaims.load(); }
    void whenSurfaceFree(std::function<void()> callback);

    // Set by the video renderer once a render context exists for this
    // instance: a file can then be opened at once.
    bool drawable() const { return m_drawable.load(); }
    void setDrawable(bool drawable) { m_drawable = drawable; }
    // Whether a player has taken this instance (as opposed to it waiting as
    // the spare started ahead).
    bool taken() const { return m_taken.load(); }
    void markTaken() { m_taken = true; }

    // Instances alive in this process, counting those still ending.
    static int liveCount() { return s_live.load(); }
    // The threads that start and end instances.
    static QThreadPool *engineThreads();
    // Waits until every instance handed over for ending has ended.
    static void waitForEnded();

private:
    explicit MpvHandle(mpv_handle *handle);
    void markVideoReleased();
    void markVideoHidden();
    // On an engine thread: brings the video track to what was asked last.
    void applyVideoWanted();

    mpv_handle *m_handle;
    uint64_t m_id;
    std::atomic<bool> m_videoReleased{false};
    std::atomic<bool> m_drawable{false};
    std::atomic<bool> m_taken{false};
    std::atomic<bool> m_videoHidden{false};
    std::mutex m_releaseMutex;
    std::vector<std::function<void()>> m_onVideoFree;
    bool m_videoWanted = true; // under m_releaseMutex
    std::mutex m_videoMutex; // one hide or show applied at a time
    std::mutex m_surfaceMutex;
    bool m_surfaceClaimed = false;
    std::atomic<int> m_surfaceClaims{0};
    std::vector<std::function<void()>> m_onSurfaceFree;
    static inline std::atomic<int> s_live{0};
    static inline std::atomic<uint64_t> s_lastId{0};
};

} // namespace vexalo
