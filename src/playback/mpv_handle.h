#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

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

    bool needsRenderContext() const { return videoOutput == QLatin1String("libmpv"); }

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

    // Instances alive in this process, counting those still ending.
    static int liveCount() { return s_live.load(); }
    // The threads that start and end instances.
    static QThreadPool *engineThreads();
    // Waits until every instance handed over for ending has ended.
    static void waitForEnded();

private:
    explicit MpvHandle(mpv_handle *handle);
    mpv_handle *m_handle;
    uint64_t m_id;
    static inline std::atomic<int> s_live{0};
    static inline std::atomic<uint64_t> s_lastId{0};
};

} // namespace vexalo
