#pragma once

#include <QString>

namespace vexalo::publisher {

// Writes target as a copy of the MP4 source, every audio, video and subtitle
// stream copied as it is (no decoding), with the file's metadata plus the
// ReplayGain tags REPLAYGAIN_TRACK_GAIN ("-3.20 dB") and REPLAYGAIN_TRACK_PEAK
// (linear). The tags are MP4 metadata keys (mdta), which libmpv reads.
// source is only read. target must not be source; on failure it is removed.
// Throws PublishError.
void writeReplayGainCopy(const QString &source, const QString &target, double gainDb, double peak);

} // namespace vexalo::publisher
