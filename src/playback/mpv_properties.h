#pragma once

// Names of the mpv options, properties and commands the player uses, in one place.
namespace vexalo::mpv {

inline constexpr char kVideoOutput[] = "vo";
inline constexpr char kAudioOutput[] = "ao";
inline constexpr char kKeepOpen[] = "keep-open";
inline constexpr char kIdle[] = "idle";
inline constexpr char kHardwareDecoding[] = "hwdec";
inline constexpr char kTerminal[] = "terminal";
inline constexpr char kOnScreenController[] = "osc";
inline constexpr char kDefaultBindings[] = "input-default-bindings";
inline constexpr char kVoKeyboard[] = "input-vo-keyboard";

inline constexpr char kPause[] = "pause";
inline constexpr char kPlaybackTime[] = "playback-time"; // clamped to the file, unlike time-pos
inline constexpr char kDuration[] = "duration";
inline constexpr char kEofReached[] = "eof-reached";
inline constexpr char kVolume[] = "volume";

inline constexpr char kLoadFile[] = "loadfile";
inline constexpr char kSeek[] = "seek";
inline constexpr char kSeekAbsolute[] = "absolute";
inline constexpr char kStop[] = "stop";

} // namespace vexalo::mpv
