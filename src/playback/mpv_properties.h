#pragma once

// Names of the mpv options, properties and commands the player uses, in one place.
namespace vexalo::mpv {

inline constexpr char kVideoOutput[] = "vo";
inline constexpr char kAudioOutput[] = "ao";
inline constexpr char kPcmFile[] = "ao-pcm-file"; // where ao=pcm writes its WAV file
inline constexpr char kKeepOpen[] = "keep-open";
inline constexpr char kIdle[] = "idle";
inline constexpr char kHardwareDecoding[] = "hwdec";
inline constexpr char kHardwareInterop[] = "gpu-hwdec-interop"; // hardware frames into the renderer
inline constexpr char kTerminal[] = "terminal";
inline constexpr char kOnScreenController[] = "osc";
inline constexpr char kDefaultBindings[] = "input-default-bindings";
inline constexpr char kVoKeyboard[] = "input-vo-keyboard";
inline constexpr char kLoadScripts[] = "load-scripts";
// mpv's built-in Lua scripts, which load-scripts leaves running.
inline constexpr char kStatsOverlay[] = "load-stats-overlay";
inline constexpr char kOsdConsole[] = "load-osd-console";
inline constexpr char kAutoProfiles[] = "load-auto-profiles";
inline constexpr char kWebStreams[] = "ytdl";
inline constexpr char kDemuxer[] = "demuxer";
inline constexpr char kDecoderThreads[] = "vd-lavc-threads";

inline constexpr char kPause[] = "pause";
inline constexpr char kPlaybackTime[] = "playback-time"; // clamped to the file, unlike time-pos
inline constexpr char kDuration[] = "duration";
inline constexpr char kEofReached[] = "eof-reached";
inline constexpr char kIdleActive[] = "idle-active"; // nothing loaded: the video output is gone
inline constexpr char kVolume[] = "volume";
inline constexpr char kAudioDelay[] = "audio-delay"; // seconds; positive delays the sound
inline constexpr char kSpeed[] = "speed"; // tempo; the pitch is kept
inline constexpr char kAudioFilters[] = "af";
inline constexpr char kAudioTrack[] = "aid";
inline constexpr char kVideoTrack[] = "vid"; // "no" turns the video off, the file plays on
inline constexpr char kCurrentVideoTrack[] = "current-tracks/video/id"; // unavailable while none is selected
inline constexpr char kTrackList[] = "track-list";
inline constexpr char kTrackType[] = "type";
inline constexpr char kAudioType[] = "audio";
inline constexpr char kVideoType[] = "video";
inline constexpr char kTrackId[] = "id";

// Even loudness (replaygain_settings.h says how they are set).
inline constexpr char kReplayGain[] = "replaygain";
inline constexpr char kReplayGainTrack[] = "track";
inline constexpr char kReplayGainOff[] = "no";
inline constexpr char kReplayGainPreamp[] = "replaygain-preamp";
inline constexpr char kReplayGainClip[] = "replaygain-clip";
inline constexpr char kReplayGainFallback[] = "replaygain-fallback";
inline constexpr char kTrackReplayGain[] = "replaygain-track-gain"; // in a track-list entry

inline constexpr char kLoadFile[] = "loadfile";
inline constexpr char kSeek[] = "seek";
inline constexpr char kSeekAbsolute[] = "absolute";
inline constexpr char kStop[] = "stop";
inline constexpr char kAudioFilterCommand[] = "af-command";

// The key filter: rubberband under a label, so that its pitch can be changed
// while it plays ("af-command <label> set-pitch <scale>") without rebuilding
// the filter chain.
inline constexpr char kKeyFilterLabel[] = "vexalo-key";
inline constexpr char kRubberband[] = "rubberband";
inline constexpr char kPitchScale[] = "pitch-scale";
inline constexpr char kRubberbandEngine[] = "engine";
inline constexpr char kFinerEngine[] = "finer";
inline constexpr char kSetPitch[] = "set-pitch";

// The music between singers: sound only, and only the file itself.
inline constexpr char kAudioDisplay[] = "audio-display"; // "no": no cover picture
inline constexpr char kAccessReferences[] = "access-references"; // "no": nothing a file names is opened
inline constexpr char kAutoloadFiles[] = "autoload-files"; // "no": no subtitles or covers looked for beside a file
inline constexpr char kAudioClientName[] = "audio-client-name";

// Runs once a file is opened, before its tracks are chosen.
inline constexpr char kPreloadedHook[] = "on_preloaded";

} // namespace vexalo::mpv
