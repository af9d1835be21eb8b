// Even loudness from end to end: vexalo-publish measures each video and tags
// the copy it packages with a ReplayGain gain; the player (real libmpv,
// sound written to WAV by mpv's "pcm" output) plays at the common level with
// the setting on and at the video's own level with it off; a video without
// tags is measured in the background and its gain used from the next play,
// across restarts. Clips are short and made by ffmpeg.
#include "patience.h"
#include "loudness/background_loudness.h"
#include "loudness/loudness_index.h"
#include "loudness/loudness_target.h"
#include "playback/mpv_handle.h"
#include "playback/mpv_player.h"
#include "publisher/publisher.h"
#include "sound_loudness.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>
#include <zip.h>

#include <clocale>
#include <cmath>
#include <functional>

using namespace vexalo;

namespace {

constexpr char kClipSeconds[] = "2";

// A stereo test signal of the given expression, on a small picture, with a
// second audio track as the songs have (the vocal guide).
QString makeClip(const QString &path, const QString &expression)
{
    const QString sound = QStringLiteral("aevalsrc=%1|%1:s=44100:d=%2").arg(expression, kClipSeconds);
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                            QStringLiteral("testsrc=size=160x90:rate=10:duration=%1").arg(kClipSeconds),
                            "-f", "lavfi", "-i", sound, "-f", "lavfi", "-i", sound,
                            "-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "libx264", "-preset", "ultrafast",
                            "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "128k",
                            "-metadata:s:a:0", "title=Accompagnement", "-metadata:s:a:1", "title=Guide vocal",
                            "-disposition:a:1", "0", path});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", ffmpeg.readAllStandardError().constData());
        return {};
    }
    return path;
}

// Integrated loudness and true peak of a file's first audio track, as
// FFmpeg's own ebur128 filter reports them (another implementation than the
// publisher's).
struct FfmpegLoudness
{
    double integratedLufs = NAN;
    double truePeakDbtp = NAN;
};

FfmpegLoudness ffmpegLoudness(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-nostats", "-v", "info", "-i", path, "-map", "0:a:0", "-af",
                            "ebur128=peak=true", "-f", "null", "-"});
    ffmpeg.waitForFinished(60000);
    const QString report = QString::fromUtf8(ffmpeg.readAllStandardError());
    FfmpegLoudness loudness;
    static const QRegularExpression integrated(QStringLiteral("I:\\s+(-?[0-9.]+) LUFS"));
    static const QRegularExpression peak(QStringLiteral("Peak:\\s+(-?[0-9.]+) dBFS"));
    // The summary comes last, after a line for each moment of the sound.
    for (auto match = integrated.globalMatch(report); match.hasNext();)
        loudness.integratedLufs = match.next().captured(1).toDouble();
    for (auto match = peak.globalMatch(report); match.hasNext();)
        loudness.truePeakDbtp = match.next().captured(1).toDouble();
    return loudness;
}

nlohmann::json probe(const QString &path)
{
    QProcess ffprobe;
    ffprobe.start("ffprobe", {"-v", "error", "-show_entries", "format_tags:stream=codec_type,codec_name,duration:stream_tags",
                              "-of", "json", path});
    ffprobe.waitForFinished(60000);
    const QByteArray out = ffprobe.readAllStandardOutput();
    return nlohmann::json::parse(out.cbegin(), out.cend(), nullptr, false);
}

QByteArray sha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

bool extract(const QString &package, const QString &entry, const QString &target)
{
    int error = 0;
    zip_t *archive = zip_open(package.toUtf8().constData(), ZIP_RDONLY, &error);
    if (!archive)
        return false;
    bool done = false;
    if (zip_file_t *file = zip_fopen(archive, entry.toUtf8().constData(), 0)) {
        QFile out(target);
        if (out.open(QIODevice::WriteOnly)) {
            char buffer[65536];
            zip_int64_t got = 0;
            while ((got = zip_fread(file, buffer, sizeof buffer)) > 0)
                out.write(buffer, got);
            done = got == 0;
        }
        zip_fclose(file);
    }
    zip_discard(archive);
    return done;
}

struct Song
{
    const char *title;
    const char *sound;   // aevalsrc expression
    bool peakBound;      // the true-peak ceiling, not the target, sets its gain
};

// Quiet and loud tones that the target sets the gain of, and a quiet tone
// with loud bursts whose peak sets it.
const Song kSongs[] = {
    {"Essai - Calme", "0.03*sin(2*PI*440*t)", false},
    {"Essai - Fort", "0.7*sin(2*PI*440*t)", false},
    {"Essai - Crête", "0.02*sin(2*PI*440*t)+0.9*lt(mod(t\\,1)\\,0.005)*sin(2*PI*1000*t)", true},
};

} // namespace

class TestEvenLoudness : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void publisherTagsTheCopy_data();
    void publisherTagsTheCopy();
    void playerAppliesTheGain_data();
    void playerAppliesTheGain();
    void untaggedVideoMeasuredInBackground();
    void videoReplacedWhileMeasured();
    void damagedIndexIgnored_data();
    void damagedIndexIgnored();
    void cleanupTestCase();

private:
    // Plays the video to its end on an engine of its own and measures what it wrote.
    void play(const QString &video, const std::function<void(MpvPlayer &)> &beforeOpen,
              const std::function<void(MpvPlayer &)> &onceLoaded, SoundLoudness *heard);

    QTemporaryDir m_dir;
    QHash<QString, QString> m_sources;   // title -> the author's video
    QHash<QString, QByteArray> m_hashes; // title -> its SHA-256 before publishing
    QHash<QString, QString> m_packaged;  // title -> the video as extracted from the package
    int m_plays = 0;
};

void TestEvenLoudness::initTestCase()
{
    std::setlocale(LC_NUMERIC, "C"); // mpv accepts no other; the program sets it in main
    loudness::BackgroundLoudness::instance().restartForTests(m_dir.path() + "/index/mesures.json");
    const QString sources = m_dir.path() + "/auteur";
    const QString origin = m_dir.path() + "/origine";
    QVERIFY(QDir().mkpath(sources) && QDir().mkpath(origin));
    QStringList paths;
    for (const Song &song : kSongs) {
        const QString path = makeClip(sources + u'/' + QString::fromUtf8(song.title) + ".mp4", song.sound);
        QVERIFY(!path.isEmpty());
        m_sources.insert(song.title, path);
        m_hashes.insert(song.title, sha256(path));
        paths << path;
    }
    try {
        const publisher::Publication publication = publisher::publishVideos(origin, paths);
        QCOMPARE(publication.gains.size(), paths.size());
    } catch (const publisher::PublishError &error) {
        QFAIL(qPrintable(error.message()));
    }
    QVERIFY(!QFileInfo::exists(origin + "/.vexalo-publish-videos"));
    const QString unpacked = m_dir.path() + "/paquet";
    QVERIFY(QDir().mkpath(unpacked));
    for (const Song &song : kSongs) {
        const QString name = QString::fromUtf8(song.title) + ".mp4";
        QVERIFY(extract(origin + "/k1.zip", name, unpacked + u'/' + name));
        m_packaged.insert(song.title, unpacked + u'/' + name);
    }
}

void TestEvenLoudness::cleanupTestCase()
{
    loudness::BackgroundLoudness::instance().stop();
}

void TestEvenLoudness::publisherTagsTheCopy_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("peakBound");
    for (const Song &song : kSongs)
        QTest::newRow(song.title) << QString::fromUtf8(song.title) << song.peakBound;
}

void TestEvenLoudness::publisherTagsTheCopy()
{
    QFETCH(QString, title);
    QFETCH(bool, peakBound);
    const QString source = m_sources.value(title);
    // The author's file is only read.
    QCOMPARE(sha256(source), m_hashes.value(title));
    const nlohmann::json original = probe(source);
    QVERIFY(!original.value("format", nlohmann::json::object()).value("tags", nlohmann::json::object())
                 .contains("REPLAYGAIN_TRACK_GAIN"));

    const FfmpegLoudness measured = ffmpegLoudness(source);
    QVERIFY(std::isfinite(measured.integratedLufs) && std::isfinite(measured.truePeakDbtp));
    const double toTarget = loudness::kTargetLufs - measured.integratedLufs;
    const double toCeiling = loudness::kPeakCeilingDbtp - measured.truePeakDbtp;
    QCOMPARE(toCeiling < toTarget, peakBound); // the fixture is what its row says
    const double expected = std::min(toTarget, toCeiling);

    const nlohmann::json tagged = probe(m_packaged.value(title));
    const nlohmann::json tags = tagged.value("format", nlohmann::json::object()).value("tags", nlohmann::json::object());
    QVERIFY2(tags.contains("REPLAYGAIN_TRACK_GAIN") && tags.contains("REPLAYGAIN_TRACK_PEAK"), tagged.dump().c_str());
    const QString gainText = QString::fromStdString(tags["REPLAYGAIN_TRACK_GAIN"].get<std::string>());
    QVERIFY2(QRegularExpression(QStringLiteral("^[-+][0-9]+\\.[0-9]{2} dB$")).match(gainText).hasMatch(),
             qPrintable(gainText));
    const double gain = gainText.section(u' ', 0, 0).toDouble();
    QVERIFY2(std::abs(gain - expected) < 0.3, qPrintable(QStringLiteral("%1 dB, expected %2").arg(gain).arg(expected)));
    const double peak = QString::fromStdString(tags["REPLAYGAIN_TRACK_PEAK"].get<std::string>()).toDouble();
    QVERIFY2(std::abs(20 * std::log10(peak) - measured.truePeakDbtp) < 0.3, qPrintable(QString::number(peak)));

    // Everything else comes through as it was: the picture and both audio
    // tracks, their codecs, lengths and tags.
    const auto streamsOf = [](const nlohmann::json &file) {
        nlohmann::json streams = nlohmann::json::array();
        for (const nlohmann::json &stream : file.value("streams", nlohmann::json::array()))
            streams.push_back({{"type", stream.value("codec_type", "")}, {"codec", stream.value("codec_name", "")},
                               {"duration", stream.value("duration", "")},
                               {"tags", stream.value("tags", nlohmann::json::object())}});
        return streams;
    };
    QCOMPARE(streamsOf(tagged).size(), size_t(3));
    QCOMPARE(streamsOf(tagged).dump(), streamsOf(original).dump());
}

void TestEvenLoudness::play(const QString &video, const std::function<void(MpvPlayer &)> &beforeOpen,
                            const std::function<void(MpvPlayer &)> &onceLoaded, SoundLoudness *heard)
{
    const QString wav = m_dir.path() + QStringLiteral("/son%1.wav").arg(++m_plays);
    PlayerOptions options;
    options.videoOutput = QStringLiteral("null");
    options.audioOutput = QStringLiteral("pcm");
    options.audioFile = wav;
    options.spareEngine = false;
    {
        MpvPlayer player(options);
        beforeOpen(player);
        QFutureWatcher<void> opening;
        opening.setFuture(player.open(video));
        QTRY_VERIFY_WITH_TIMEOUT(opening.isFinished(), kPatience);
        try {
            opening.waitForFinished();
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        onceLoaded(player);
        QSignalSpy ended(&player, &MpvPlayer::endReached);
        QVERIFY(ended.wait(20000));
        player.dispose();
    }
    // The WAV file is whole once the engine has ended.
    QTRY_COMPARE_WITH_TIMEOUT(MpvHandle::liveCount(), 0, kPatience);
    *heard = SoundLoudness::measure(wav);
    QVERIFY2(heard->valid && heard->seconds > 1.5, qPrintable(wav));
}

void TestEvenLoudness::playerAppliesTheGain_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("onAtOpen");
    QTest::addColumn<bool>("onOnceLoaded");
    QTest::addColumn<bool>("atTarget"); // else at the video's own level
    QTest::newRow("loud, on") << "Essai - Fort" << true << true << true;
    QTest::newRow("peaky, on") << "Essai - Crête" << true << true << true;
    QTest::newRow("loud, off") << "Essai - Fort" << false << false << false;
    QTest::newRow("loud, turned off once loaded") << "Essai - Fort" << true << false << false;
    QTest::newRow("quiet, turned on once loaded") << "Essai - Calme" << false << true << true;
}

void TestEvenLoudness::playerAppliesTheGain()
{
    QFETCH(QString, title);
    QFETCH(bool, onAtOpen);
    QFETCH(bool, onOnceLoaded);
    QFETCH(bool, atTarget);
    SoundLoudness heard;
    play(
        m_packaged.value(title), [&](MpvPlayer &player) { player.setEvenLoudness(onAtOpen); },
        [&](MpvPlayer &player) { player.setEvenLoudness(onOnceLoaded); }, &heard);
    if (QTest::currentTestFailed())
        return;
    const QString figures = QStringLiteral("%1 LUFS, %2 dBTP").arg(heard.integratedLufs).arg(heard.truePeakDbtp);
    const FfmpegLoudness own = ffmpegLoudness(m_sources.value(title));
    if (!atTarget) {
        QVERIFY2(std::abs(heard.integratedLufs - own.integratedLufs) < 0.5, qPrintable(figures));
        return;
    }
    QVERIFY2(heard.truePeakDbtp <= loudness::kPeakCeilingDbtp + 0.3, qPrintable(figures));
    if (title == QStringLiteral("Essai - Crête")) // held down by its peak
        QVERIFY2(heard.integratedLufs < loudness::kTargetLufs - 1, qPrintable(figures));
    else
        QVERIFY2(std::abs(heard.integratedLufs - loudness::kTargetLufs) < 0.5, qPrintable(figures));
}

void TestEvenLoudness::untaggedVideoMeasuredInBackground()
{
    const QString index = m_dir.path() + "/fond/mesures.json";
    loudness::BackgroundLoudness &background = loudness::BackgroundLoudness::instance();
    background.restartForTests(index);
    const QString library = m_dir.path() + "/bibliotheque";
    QVERIFY(QDir().mkpath(library));
    const QString video = library + "/Essai - Brut.mp4";
    QVERIFY(QFile::copy(m_sources.value("Essai - Calme"), video));
    const double own = ffmpegLoudness(video).integratedLufs;
    const auto noChange = [](MpvPlayer &) {};

    // First play: at its own level, and measured meanwhile.
    SoundLoudness heard;
    play(video, noChange, noChange, &heard);
    QVERIFY2(std::abs(heard.integratedLufs - own) < 0.5, qPrintable(QString::number(heard.integratedLufs)));
    QVERIFY(background.waitUntilIdle(60000));
    QVERIFY(QFileInfo::exists(index));
    QVERIFY(!QFileInfo::exists(index + ".tmp"));

    // Next plays, in this run and after a restart: at the common level.
    for (bool restart : {false, true}) {
        if (restart)
            background.restartForTests(index);
        play(video, noChange, noChange, &heard);
        QVERIFY2(std::abs(heard.integratedLufs - loudness::kTargetLufs) < 0.5,
                 qPrintable(QStringLiteral("restart %1: %2 LUFS").arg(restart).arg(heard.integratedLufs)));
    }
    // With the setting off, its own level again.
    play(video, [](MpvPlayer &player) { player.setEvenLoudness(false); }, noChange, &heard);
    QVERIFY2(std::abs(heard.integratedLufs - own) < 0.5, qPrintable(QString::number(heard.integratedLufs)));

    // A replaced video (another size) is not taken for the one measured.
    QVERIFY(background.knownGain(video).has_value());
    QVERIFY(QFile::remove(video));
    QVERIFY(QFile::copy(m_sources.value("Essai - Fort"), video));
    QVERIFY(!background.knownGain(video).has_value());
}

// A video replaced by another while it is measured for the first time: the
// figures, which may be the old file's, are not kept for the new one, which
// is measured again at its next play.
void TestEvenLoudness::videoReplacedWhileMeasured()
{
    const QString index = m_dir.path() + "/remplacee/mesures.json";
    loudness::BackgroundLoudness &background = loudness::BackgroundLoudness::instance();
    background.restartForTests(index);
    const QString video = m_dir.path() + "/remplacee/Essai - Remplacée.mp4";
    QVERIFY(QDir().mkpath(QFileInfo(video).path()));
    QVERIFY(QFile::copy(m_sources.value("Essai - Calme"), video));
    background.setMeterForTests([video, this](const QString &path, const std::atomic<bool> &stop) {
        const loudness::VideoLoudness measured = loudness::measureVideoLoudness(path, stop);
        // An update puts another video under the same name meanwhile.
        QFile::remove(video);
        QFile::copy(m_sources.value("Essai - Fort"), video);
        QFile replaced(video);
        if (replaced.open(QIODevice::ReadWrite))
            replaced.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
        return measured;
    });
    background.measureLater(video);
    QVERIFY(background.waitUntilIdle(60000));
    background.setMeterForTests({});
    QVERIFY(!background.knownGain(video).has_value());
    QVERIFY(!loudness::LoudnessIndex::read(index).gainFor(QFileInfo(video)).has_value());

    background.measureLater(video);
    QVERIFY(background.waitUntilIdle(60000));
    const std::optional<double> gain = background.knownGain(video);
    QVERIFY(gain.has_value());
    QVERIFY2(*gain < -5, qPrintable(QString::number(*gain))); // the loud one's gain
}

void TestEvenLoudness::damagedIndexIgnored_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("{\"format\": 1, \"videos\": {\"Essai");
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe\x01garbage", 11);
    QTest::newRow("another format") << QByteArray(R"({"format": "1", "videos": {}})");
    QTest::newRow("videos not an object") << QByteArray(R"({"format": 1, "videos": [1, 2]})");
    QTest::newRow("entry of wrong types")
        << QByteArray(R"({"format": 1, "videos": {"Essai - Abîmé.mp4": {"size": "12", "modified_ms": 1, "gain_db": "fort"}}})");
}

void TestEvenLoudness::damagedIndexIgnored()
{
    QFETCH(QByteArray, content);
    const QString index = m_dir.path() + QStringLiteral("/abime%1/mesures.json").arg(QTest::currentDataTag());
    QVERIFY(QDir().mkpath(QFileInfo(index).path()));
    QFile file(index);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QCOMPARE(loudness::LoudnessIndex::read(index).count(), 0);

    // Measuring goes on: the video is measured, and the index written anew.
    loudness::BackgroundLoudness &background = loudness::BackgroundLoudness::instance();
    background.restartForTests(index);
    const QString video = m_dir.path() + QStringLiteral("/abime%1/Essai - Abîmé.mp4").arg(QTest::currentDataTag());
    QVERIFY(QFile::copy(m_sources.value("Essai - Fort"), video));
    QVERIFY(!background.knownGain(video).has_value());
    background.measureLater(video);
    QVERIFY(background.waitUntilIdle(60000));
    const std::optional<double> gain = loudness::LoudnessIndex::read(index).gainFor(QFileInfo(video));
    QVERIFY(gain.has_value());
    QVERIFY2(*gain < -5, qPrintable(QString::number(*gain))); // a loud tone is turned down
}

QTEST_GUILESS_MAIN(TestEvenLoudness)
#include "tst_even_loudness.moc"
