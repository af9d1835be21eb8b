#include "playback/sound_options.h"

#include "playback/mpv_properties.h"

#include <mpv/client.h>

#include <cmath>
#include <cstring>

namespace vexalo::sound {

QByteArray pitchScale(int semitones)
{
    return QByteArray::number(std::pow(2.0, semitones / 12.0), 'f', 6);
}

QByteArray keyFilter(int semitones)
{
    return QByteArray("@") + mpv::kKeyFilterLabel + ':' + mpv::kRubberband + '=' + mpv::kPitchScale + '='
        + pitchScale(semitones) + ':' + mpv::kRubberbandEngine + '=' + mpv::kFinerEngine;
}

const char *audioTrackFor(int audioTracks, bool guide)
{
    return audioTracks >= 2 && guide ? "2" : "1";
}

AudioTracks readAudioTracks(mpv_handle *handle)
{
    mpv_node list;
    if (mpv_get_property(handle, mpv::kTrackList, MPV_FORMAT_NODE, &list) < 0)
        return {};
    AudioTracks tracks;
    if (list.format == MPV_FORMAT_NODE_ARRAY) {
        for (int i = 0; i < list.u.list->num; ++i) {
            const mpv_node &track = list.u.list->values[i];
            if (track.format != MPV_FORMAT_NODE_MAP)
                continue;
            bool audio = false;
            bool gain = false;
            for (int k = 0; k < track.u.list->num; ++k) {
                const char *key = track.u.list->keys[k];
                const mpv_node &value = track.u.list->values[k];
                if (std::strcmp(key, mpv::kTrackType) == 0 && value.format == MPV_FORMAT_STRING
                    && std::strcmp(value.u.string, mpv::kAudioType) == 0)
                    audio = true;
                if (std::strcmp(key, mpv::kTrackReplayGain) == 0)
                    gain = true;
            }
            if (audio) {
                ++tracks.count;
                tracks.replayGain = tracks.replayGain || gain;
            }
        }
    }
    mpv_free_node_contents(&list);
    return tracks;
}

} // namespace vexalo::sound
