#pragma once

#include "playback/mpv_handle.h"

#include <cstdint>
#include <memory>

namespace vexalo {

// What a player's engine reports to it, told apart by these numbers.
enum PlayerReport : uint64_t { ReportPause = 1, ReportPlaybackTime, ReportDuration, ReportEofReached };
enum PlayerHook : uint64_t { HookPreloaded = 1 };

// An engine set up for a player: mpv started with these options, reporting
// pause, position, duration and the end, and holding each file at the point
// where its tracks are chosen. Blocks on mpv: engine threads only. Throws
// std::runtime_error.
std::shared_ptr<MpvHandle> startPlayerEngine(const PlayerOptions &options);

// An engine on its way from an engine thread to its player. A player that is
// disposed or deleted before it arrives never takes it: it is then retired as
// the player would have, so that a video renderer that readied it as the
// spare lets it go.
struct EngineHandover
{
    std::shared_ptr<MpvHandle> handle;
    ~EngineHandover();
};

} // namespace vexalo
