#pragma once

#include <QByteArray>

struct mpv_handle;

namespace vexalo::sound {

// A song's key and vocal guide as mpv takes them.

// The pitch scale of a key shift in semitones: 2^(n/12).
QByteArray pitchScale(int semitones);
// The labelled rubberband filter at that key, with its best engine.
QByteArray keyFilter(int semitones);
// The first audio track is the accompaniment, the second the same with the
// vocal guide: the track to play.
const char *audioTrackFor(int audioTracks, bool guide);

// The file's audio tracks, and whether one carries a ReplayGain track gain.
struct AudioTracks
{
    int count = 0;
    bool replayGain = false;
};
// Blocks on mpv: engine threads only.
AudioTracks readAudioTracks(mpv_handle *handle);

} // namespace vexalo::sound
