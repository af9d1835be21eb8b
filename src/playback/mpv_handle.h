#pragma once

#include <QString>

#include <atomic>
#include <memory>

struct mpv_handle;

namespace vexalo {

// How a player's engine is set up.
struct PlayerOptions
{
    // "libmpv" draws through a video item; "null" draws nothing (tests).
    QString videoOutput = QStringLiteral("libmpv");
    // Empty: mpv's default output; "null" plays no sound (tests).
    QString audioOutput;

    bool needsRenderContext() const { return videoOutput == QLatin1String("libmpv"); }

    // What new players use; tests change it.
    static PlayerOptions &defaults();
};

// One mpv instance. Shared by the player and the video renderer that draws it,
// so that the render context is always freed before the instance goes.
class MpvHandle
{
public:
    // Throws std::runtime_error when mpv cannot be created or initialised.
    static std::shared_ptr<MpvHandle> create(const PlayerOptions &options);
    ~MpvHandle();
    MpvHandle(const MpvHandle &) = delete;
    MpvHandle &operator=(const MpvHandle &) = delete;

    mpv_handle *get() const { return m_handle; }

    // Instances alive in this process.
    static int liveCount() { return s_live.load(); }

private:
    explicit MpvHandle(mpv_handle *handle);
    mpv_handle *m_handle;
    static inline std::atomic<int> s_live{0};
};

} // namespace vexalo
