#include "loudness/mpv_loudness_meter.h"

#include <QFileInfo>

#include <mpv/client.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace vexalo::loudness {

namespace {

constexpr char kMeterLabel[] = "vexalo-r128";
constexpr double kPollSeconds = 0.2;
// A song decodes in seconds; a file that makes no progress for this long is given up.
constexpr double kStallSeconds = 60.0;

enum Observed : uint64_t { EofReached = 1 };

struct MpvDestroyer
{
    void operator()(mpv_handle *handle) const { mpv_terminate_destroy(handle); }
};
using Mpv = std::unique_ptr<mpv_handle, MpvDestroyer>;

// The selected audio track carries a ReplayGain track gain.
bool selectedTrackTagged(mpv_handle *mpv)
{
    double gain = 0;
    return mpv_get_property(mpv, "current-tracks/audio/replaygain-track-gain", MPV_FORMAT_DOUBLE, &gain) >= 0;
}

bool hasSelectedAudio(mpv_handle *mpv)
{
    int64_t id = 0;
    return mpv_get_property(mpv, "current-tracks/audio/id", MPV_FORMAT_INT64, &id) >= 0;
}

// One value of the ebur128 filter's metadata on the last frame it passed.
bool meterValue(const mpv_node &map, const char *key, double *value)
{
    if (map.format != MPV_FORMAT_NODE_MAP)
        return false;
    for (int i = 0; i < map.u.list->num; ++i) {
        if (std::strcmp(map.u.list->keys[i], key) != 0)
            continue;
        const mpv_node &node = map.u.list->values[i];
        if (node.format != MPV_FORMAT_STRING)
            return false;
        char *end = nullptr;
        *value = std::strtod(node.u.string, &end);
        return end != node.u.string;
    }
    return false;
}

VideoLoudness readMeter(mpv_handle *mpv)
{
    const QByteArray property = QByteArray("af-metadata/") + kMeterLabel;
    mpv_node map;
    if (mpv_get_property(mpv, property.constData(), MPV_FORMAT_NODE, &map) < 0)
        return {VideoLoudness::Outcome::Silent};
    VideoLoudness result{VideoLoudness::Outcome::Failed};
    double integrated = 0;
    double peak = 0; // linear
    if (meterValue(map, "lavfi.r128.I", &integrated) && meterValue(map, "lavfi.r128.true_peak", &peak)) {
        // The filter says -70 LUFS (its gate) for silence.
        if (integrated <= -69.9 || peak <= 0) {
            result.outcome = VideoLoudness::Outcome::Silent;
        } else {
            result.outcome = VideoLoudness::Outcome::Measured;
            result.integratedLufs = integrated;
            result.truePeakDbtp = 20.0 * std::log10(peak);
        }
    }
    mpv_free_node_contents(&map);
    return result;
}

} // namespace

VideoLoudness measureVideoLoudness(const QString &path, const std::atomic<bool> &stop)
{
    const VideoLoudness failed{VideoLoudness::Outcome::Failed};
    Mpv mpv(mpv_create());
    if (!mpv)
        return failed;
    const QByteArray filter = QByteArray("@") + kMeterLabel + ":lavfi=[ebur128=metadata=1:peak=true]";
    // Sound only, decoded as fast as it goes, into nothing; the file's own
    // gain left out; the end of the file kept open so that the filter's last
    // figures can be read.
    const char *const options[][2] = {
        {"vid", "no"},          {"sid", "no"},           {"vo", "null"},          {"ao", "null"},
        {"ao-null-untimed", "yes"}, {"untimed", "yes"},  {"keep-open", "yes"},    {"idle", "yes"},
        {"terminal", "no"},     {"config", "no"},        {"load-scripts", "no"},  {"ytdl", "no"},
        {"load-stats-overlay", "no"}, {"load-osd-console", "no"}, {"load-auto-profiles", "no"},
        {"osc", "no"},          {"input-default-bindings", "no"}, {"sub-auto", "no"},
        {"audio-file-auto", "no"}, {"hwdec", "no"},      {"demuxer", "lavf"},     {"replaygain", "no"},
        {"af", filter.constData()},
    };
    for (const auto &option : options) {
        if (mpv_set_option_string(mpv.get(), option[0], option[1]) < 0)
            return failed;
    }
    if (mpv_initialize(mpv.get()) < 0)
        return failed;
    mpv_observe_property(mpv.get(), EofReached, "eof-reached", MPV_FORMAT_FLAG);

    const QByteArray file = QFileInfo(path).absoluteFilePath().toUtf8();
    const char *command[] = {"loadfile", file.constData(), nullptr};
    if (mpv_command(mpv.get(), command) < 0)
        return failed;

    bool loaded = false;
    double idleSeconds = 0;
    for (;;) {
        if (stop.load())
            return {VideoLoudness::Outcome::Stopped};
        const mpv_event *event = mpv_wait_event(mpv.get(), kPollSeconds);
        switch (event->event_id) {
        case MPV_EVENT_NONE:
            idleSeconds += kPollSeconds;
            if (idleSeconds > kStallSeconds)
                return failed;
            break;
        case MPV_EVENT_FILE_LOADED:
            loaded = true;
            if (!hasSelectedAudio(mpv.get()))
                return {VideoLoudness::Outcome::Silent};
            if (selectedTrackTagged(mpv.get()))
                return {VideoLoudness::Outcome::Tagged};
            break;
        case MPV_EVENT_END_FILE:
            return failed; // kept open at its end: an end here is an error
        case MPV_EVENT_SHUTDOWN:
            return failed;
        case MPV_EVENT_PROPERTY_CHANGE: {
            idleSeconds = 0;
            const auto *property = static_cast<const mpv_event_property *>(event->data);
            if (loaded && event->reply_userdata == EofReached && property->format == MPV_FORMAT_FLAG
                && *static_cast<int *>(property->data))
                return readMeter(mpv.get());
            break;
        }
        default:
            idleSeconds = 0;
            break;
        }
    }
}

} // namespace vexalo::loudness
