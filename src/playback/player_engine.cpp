#include "playback/player_engine.h"

#include "playback/mpv_properties.h"

#include <mpv/client.h>

namespace vexalo {

std::shared_ptr<MpvHandle> startPlayerEngine(const PlayerOptions &options)
{
    std::shared_ptr<MpvHandle> handle = MpvHandle::create(options);
    mpv_handle *h = handle->get();
    mpv_observe_property(h, ReportPause, mpv::kPause, MPV_FORMAT_FLAG);
    mpv_observe_property(h, ReportPlaybackTime, mpv::kPlaybackTime, MPV_FORMAT_DOUBLE);
    mpv_observe_property(h, ReportDuration, mpv::kDuration, MPV_FORMAT_DOUBLE);
    mpv_observe_property(h, ReportEofReached, mpv::kEofReached, MPV_FORMAT_FLAG);
    mpv_hook_add(h, HookPreloaded, mpv::kPreloadedHook, 0);
    return handle;
}

EngineHandover::~EngineHandover()
{
    if (handle)
        MpvHandle::retire(std::move(handle));
}

} // namespace vexalo
