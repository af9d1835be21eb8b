// Even loudness over the sample catalogue: each published song played
// through mpv's audio chain with the player's ReplayGain settings, its sound
// written to WAV (ao=pcm, as fast as it decodes) and measured with
// libebur128; then the same with the setting off.
//   bench_loudness [FOLDER]   FOLDER: an origin (k*.zip packages) or a folder
//                             of videos; by default the sample catalogue's origin
// Last line: loudness spread_lu=… max_true_peak_dbtp=… spread_off_lu=…
// (targets: spread_lu <= 1, max_true_peak_dbtp <= -1).
#include "playback/replaygain_settings.h"
#include "sound_loudness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <mpv/client.h>
#include <zip.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

// Every video of every package in the origin, extracted into folder.
QStringList extractPackages(const QString &origin, const QString &folder)
{
    QStringList videos;
    for (const QFileInfo &package : QDir(origin).entryInfoList({"k*.zip"}, QDir::Files, QDir::Name)) {
        int error = 0;
        zip_t *archive = zip_open(package.filePath().toUtf8().constData(), ZIP_RDONLY, &error);
        if (!archive)
            continue;
        for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
            const QString name = QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), 0));
            if (!name.endsWith(".mp4") || name.contains(u'/'))
                continue;
            zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(i), 0);
            QFile out(folder + u'/' + name);
            if (!file || !out.open(QIODevice::WriteOnly)) {
                if (file)
                    zip_fclose(file);
                continue;
            }
            char buffer[1 << 16];
            zip_int64_t got = 0;
            while ((got = zip_fread(file, buffer, sizeof buffer)) > 0)
                out.write(buffer, got);
            zip_fclose(file);
            videos << out.fileName();
        }
        zip_discard(archive);
    }
    return videos;
}

// Plays the video's default audio track to a WAV file and measures it.
std::optional<SoundLoudness> render(const QString &video, const QString &wav, bool evenLoudness)
{
    mpv_handle *mpv = mpv_create();
    if (!mpv)
        return std::nullopt;
    const QByteArray file = wav.toUtf8();
    const char *const options[][2] = {
        {"vid", "no"}, {"ao", "pcm"}, {"ao-pcm-file", file.constData()}, {"untimed", "yes"},
        {"config", "no"}, {"terminal", "no"}, {"load-scripts", "no"}, {"demuxer", "lavf"},
    };
    bool ok = true;
    for (const auto &option : options)
        ok = ok && mpv_set_option_string(mpv, option[0], option[1]) >= 0;
    for (const auto &[name, value] : vexalo::replayGainSettings(evenLoudness, std::nullopt))
        ok = ok && mpv_set_option_string(mpv, name, value.constData()) >= 0;
    ok = ok && mpv_initialize(mpv) >= 0;
    const QByteArray path = video.toUtf8();
    const char *command[] = {"loadfile", path.constData(), nullptr};
    ok = ok && mpv_command(mpv, command) >= 0;
    while (ok) {
        const mpv_event *event = mpv_wait_event(mpv, 600);
        if (event->event_id == MPV_EVENT_END_FILE) {
            ok = static_cast<const mpv_event_end_file *>(event->data)->reason == MPV_END_FILE_REASON_EOF;
            break;
        }
        if (event->event_id == MPV_EVENT_NONE || event->event_id == MPV_EVENT_SHUTDOWN)
            ok = false;
    }
    mpv_terminate_destroy(mpv); // the WAV file is whole from here
    if (!ok)
        return std::nullopt;
    const SoundLoudness sound = SoundLoudness::measure(wav);
    if (!sound.valid)
        return std::nullopt;
    return sound;
}

double spread(const std::vector<double> &values)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return *high - *low;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(VEXALO_SAMPLE_ORIGIN);
    QTemporaryDir work;
    QStringList videos = extractPackages(folder, work.path());
    if (videos.isEmpty()) {
        for (const QFileInfo &video : QDir(folder).entryInfoList({"*.mp4"}, QDir::Files, QDir::Name))
            videos << video.filePath();
    }
    if (videos.size() < 2) {
        std::fprintf(stderr, "bench_loudness: fewer than two videos in %s (scripts/make-sample-catalogue.sh makes "
                             "the sample)\n", qPrintable(folder));
        return 1;
    }

    std::vector<double> on, off, peaks;
    for (const QString &video : videos) {
        const std::optional<SoundLoudness> even = render(video, work.path() + "/on.wav", true);
        const std::optional<SoundLoudness> own = render(video, work.path() + "/off.wav", false);
        if (!even || !own) {
            std::fprintf(stderr, "bench_loudness: cannot play %s\n", qPrintable(video));
            return 1;
        }
        on.push_back(even->integratedLufs);
        off.push_back(own->integratedLufs);
        peaks.push_back(even->truePeakDbtp);
        std::printf("%-45s on %6.2f LUFS %6.2f dBTP   off %6.2f LUFS %6.2f dBTP\n",
                    qPrintable(QFileInfo(video).completeBaseName()), even->integratedLufs, even->truePeakDbtp,
                    own->integratedLufs, own->truePeakDbtp);
    }
    std::printf("loudness spread_lu=%.2f max_true_peak_dbtp=%.2f spread_off_lu=%.2f\n", spread(on),
                *std::max_element(peaks.begin(), peaks.end()), spread(off));
    return 0;
}
