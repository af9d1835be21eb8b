// "Musique d'attente" over real libmpv playing tones made by ffmpeg, without
// a sound device (ao=null): the volumes, pauses, positions and files read
// back from the music's own engine while the player screen's cues come, and
// then with the player screen itself playing real songs.
#include "breakmusic/break_music.h"
#include "breakmusic/music_fade.h"
#include "breakmusic/music_files.h"
#include "breakmusic/music_folder_listing.h"
#include "breakmusic/shuffle_deck.h"
#include "catalogue_builder.h"
#include "env_guard.h"
#include "music_tracks.h"
#include "patience.h"
#include "playback/mpv_handle.h"
#include "playback/mpv_properties.h"
#include "screens/karaoke_screen_state.h"
#include "settings_sandbox.h"
#include "utils/settings_store.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <mpv/client.h>

#include <clocale>
#include <memory>
#include <unistd.h>

using namespace vexalo;

namespace {

double engineNumber(mpv_handle *engine, const char *name)
{
    double value = -1;
    if (!engine || mpv_get_property(engine, name, MPV_FORMAT_DOUBLE, &value) < 0)
        return -1;
    return value;
}

double engineVolume(const BreakMusic &music)
{
    return engineNumber(music.engineHandle(), mpv::kVolume);
}

double enginePosition(const BreakMusic &music)
{
    return engineNumber(music.engineHandle(), mpv::kPlaybackTime);
}

bool enginePaused(const BreakMusic &music)
{
    int paused = 0;
    return music.engineHandle() && mpv_get_property(music.engineHandle(), mpv::kPause, MPV_FORMAT_FLAG, &paused) >= 0
        && paused;
}

QString enginePath(const BreakMusic &music)
{
    if (!music.engineHandle())
        return {};
    char *text = mpv_get_property_string(music.engineHandle(), "path");
    const QString path = QString::fromUtf8(text);
    mpv_free(text);
    return path;
}

// Heard: playing, at its whole volume, and moving on.
bool playsAtFullVolume(const BreakMusic &music)
{
    return music.audible() && !enginePaused(music) && engineVolume(music) == music.volume();
}

// Silent: at volume 0 and paused, so that nothing of it moves on.
bool silentAndPaused(const BreakMusic &music)
{
    return !music.audible() && engineVolume(music) == 0 && enginePaused(music);
}

QStringList pathsOf(const QSignalSpy &spy)
{
    QStringList paths;
    for (const QList<QVariant> &call : spy)
        paths << call.at(0).toString();
    return paths;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A short timing for most tests; the fades keep their usual lengths where a
// test says so.
BreakMusic::Timing quickTiming()
{
    BreakMusic::Timing timing;
    timing.startDelayMs = 400;
    timing.fadeInMs = 600;
    timing.fadeOutMs = 600;
    timing.cutMs = 200;
    return timing;
}

} // namespace

class TestBreakMusic : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void musicFileNames_data();
    void musicFileNames();
    void pathsGivenToMpv_data();
    void pathsGivenToMpv();
    void shuffleNeverRepeatsBeforeAllHavePlayed_data();
    void shuffleNeverRepeatsBeforeAllHavePlayed();
    void shuffleFollowsTheFolder();
    void fadePace();
    void folderListing();

    void offUntilTurnedOnAndRemembered();
    void everyFormatPlays_data();
    void everyFormatPlays();
    void startsAfterASongAndFadesIn();
    void fadesOutOverTwoSecondsWhenASongOpens();
    void silentAndPausedOnceTheSongIsHeard();
    void volumeIsTheMusicsOwn();
    void shuffledWithoutRepeatInTheEngine();
    void namesReachMpvWhole();
    void badFolders_data();
    void badFolders();
    void passesOverWhatIsNotMusic();
    void fileThatVanishesWhileItPlays_data();
    void fileThatVanishesWhileItPlays();
    void tenThousandFiles_data();
    void tenThousandFiles();

    void neverOverTheScreensSongs();
    void queuedSongFollowsWithoutMusic();
    void songSlowToOpenFindsTheMusicGone();
    void songThatCannotOpenBringsTheMusicBack();

private:
    // A music object whose remembered choices are read.
    std::unique_ptr<BreakMusic> makeMusic();
    // Music on, from m_music's folder (three tracks of that length, longer
    // than the test, so that no track ends under it), heard at its whole volume.
    std::unique_ptr<BreakMusic> playingMusic(double seconds);

    QTemporaryDir m_home;
    EnvGuard m_env;
    std::unique_ptr<QTemporaryDir> m_music;
};

void TestBreakMusic::initTestCase()
{
    std::setlocale(LC_NUMERIC, "C");
    useTemporarySettings();
    m_env.unset("USERPROFILE");
    m_env.set("HOME", m_home.path().toUtf8());
    const QString library = m_home.path() + "/Documents/VexaloKaraokeVideos";
    QVERIFY(QDir().mkpath(library));
    const QString video = testVideo(3.0);
    QVERIFY(!video.isEmpty());
    for (const char *name : {"Artiste - Chanson", "Autre - Titre"})
        QVERIFY(QFile::copy(video, library + u'/' + QString::fromUtf8(name) + ".mp4"));
    QVERIFY(!musicTrack("mp3", 3.0).isEmpty());
}

void TestBreakMusic::init()
{
    clearTemporarySettings();
    BreakMusic::Timing::defaults() = quickTiming();
    BreakMusic::engineDefaults().audioOutput = QStringLiteral("null");
    PlayerOptions::defaults() = PlayerOptions();
    PlayerOptions::defaults().videoOutput = QStringLiteral("null");
    PlayerOptions::defaults().audioOutput = QStringLiteral("null");
    PlayerOptions::defaults().spareEngine = false;
    m_music = std::make_unique<QTemporaryDir>();
}

void TestBreakMusic::cleanup()
{
    // Every engine goes with what made it.
    QTRY_COMPARE_WITH_TIMEOUT(MpvHandle::liveCount(), 0, kPatience);
}

std::unique_ptr<BreakMusic> TestBreakMusic::makeMusic()
{
    auto music = std::make_unique<BreakMusic>();
    if (!QTest::qWaitFor([&] { return music->ready(); }, kPatience))
        qWarning("the remembered settings were not read");
    return music;
}

std::unique_ptr<BreakMusic> TestBreakMusic::playingMusic(double seconds)
{
    for (int i = 0; i < 3; ++i) {
        if (!putMusicTrack(m_music->path(), QStringLiteral("Morceau %1.mp3").arg(i), "mp3", seconds, 440 + 110 * i))
            qWarning("no track made");
    }
    std::unique_ptr<BreakMusic> music = makeMusic();
    music->chooseFolder(QUrl::fromLocalFile(m_music->path()));
    if (!QTest::qWaitFor([&] { return playsAtFullVolume(*music); }, kPatience))
        qWarning("the music did not come in");
    return music;
}

void TestBreakMusic::musicFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("music");
    QTest::newRow("mp3") << "Chanson.mp3" << true;
    QTest::newRow("capitals") << "CHANSON.MP3" << true;
    QTest::newRow("flac, mixed case") << "Chanson.Flac" << true;
    QTest::newRow("ogg") << "a.ogg" << true;
    QTest::newRow("m4a") << "a.m4a" << true;
    QTest::newRow("wav") << "a.wav" << true;
    QTest::newRow("video") << "Chanson.mp4" << false;
    QTest::newRow("playlist") << "Soirée.m3u" << false;
    QTest::newRow("other sound") << "a.wma" << false;
    QTest::newRow("partial download") << "a.mp3.part" << false;
    QTest::newRow("ending only") << ".mp3" << false;
    QTest::newRow("hidden") << ".cache.mp3" << false;
    QTest::newRow("a Mac's resource file") << "._Chanson.mp3" << false;
}

void TestBreakMusic::musicFileNames()
{
    QFETCH(QString, name);
    QFETCH(bool, music);
    QCOMPARE(isMusicFileName(name), music);
}

void TestBreakMusic::pathsGivenToMpv_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("given"); // empty: refused
    QTest::newRow("absolute") << "/musique/a.mp3" << "/musique/a.mp3";
    QTest::newRow("cleaned") << "/musique/./b/../a.mp3" << "/musique/a.mp3";
    QTest::newRow("doubled slash") << "/musique//a.mp3" << "/musique/a.mp3";
    QTest::newRow("dash inside") << "/musique/-rf.mp3" << "/musique/-rf.mp3";
    QTest::newRow("colons inside") << "/musique/http:/a.mp3" << "/musique/http:/a.mp3";
    QTest::newRow("standard input") << "-" << "";
    QTest::newRow("an option") << "--ao=pcm" << "";
    QTest::newRow("relative") << "musique/a.mp3" << "";
    QTest::newRow("lavfi source") << "av://lavfi:sine" << "";
    QTest::newRow("memory") << "memory://abc" << "";
    QTest::newRow("web") << "https://example.org/a.mp3" << "";
    QTest::newRow("NUL inside") << QStringLiteral("/musique/a.mp3") + QChar(0) + "/../../etc" << "";
}

void TestBreakMusic::pathsGivenToMpv()
{
    QFETCH(QString, path);
    QFETCH(QString, given);
    const std::optional<QByteArray> file = mpvLocalPath(path);
    QCOMPARE(file.has_value(), !given.isEmpty());
    if (file)
        QCOMPARE(QString::fromUtf8(*file), given);
}

void TestBreakMusic::shuffleNeverRepeatsBeforeAllHavePlayed_data()
{
    QTest::addColumn<int>("tracks");
    QTest::newRow("one") << 1;
    QTest::newRow("two") << 2;
    QTest::newRow("three") << 3;
    QTest::newRow("seven") << 7;
    QTest::newRow("fifty") << 50;
}

void TestBreakMusic::shuffleNeverRepeatsBeforeAllHavePlayed()
{
    QFETCH(int, tracks);
    QStringList all;
    for (int i = 0; i < tracks; ++i)
        all << QStringLiteral("/m/%1.mp3").arg(i);
    QSet<QString> firsts;
    for (quint32 seed = 1; seed <= 40; ++seed) {
        ShuffleDeck deck(seed);
        deck.setTracks(all);
        QString last;
        for (int round = 0; round < 5; ++round) {
            QSet<QString> dealt;
            for (int i = 0; i < tracks; ++i) {
                const QString track = deck.deal();
                QVERIFY2(all.contains(track), qPrintable(track));
                QVERIFY2(!dealt.contains(track), qPrintable(QStringLiteral("seed %1 round %2: %3 twice")
                                                                 .arg(seed).arg(round).arg(track)));
                if (tracks > 1)
                    QVERIFY2(track != last, qPrintable(QStringLiteral("seed %1: %2 twice in a row").arg(seed).arg(track)));
                if (round == 0 && i == 0)
                    firsts.insert(track);
                dealt.insert(track);
                last = track;
            }
        }
    }
    // Shuffled: the seeds do not all start with the same track.
    QCOMPARE(firsts.size() > 1, tracks > 1);
}

void TestBreakMusic::shuffleFollowsTheFolder()
{
    ShuffleDeck deck(7);
    deck.setTracks({"/m/a", "/m/b", "/m/c", "/m/d"});
    const QString first = deck.deal();
    const QString second = deck.deal();
    // Listed again mid-round: one dealt has gone, one still to come has gone, two are new.
    QStringList now{"/m/a", "/m/b", "/m/c", "/m/d", "/m/e", "/m/f"};
    now.removeAll(first);
    QString goneToCome;
    for (const QString &track : {"/m/a", "/m/b", "/m/c", "/m/d"}) {
        if (track != first && track != second) {
            goneToCome = track;
            break;
        }
    }
    now.removeAll(goneToCome);
    deck.setTracks(now);
    QSet<QString> rest;
    while (deck.leftInRound() > 0)
        rest.insert(deck.deal());
    QSet<QString> expected(now.cbegin(), now.cend());
    expected.remove(second); // dealt already in this round
    QCOMPARE(rest, expected);

    // Taken out: never dealt again, even in later rounds.
    const QString bad = now.first();
    deck.remove(bad);
    for (int i = 0; i < 20; ++i)
        QVERIFY(deck.deal() != bad);
    deck.setTracks({});
    QCOMPARE(deck.deal(), QString());
}

void TestBreakMusic::fadePace()
{
    MusicFade fade;
    QCOMPARE(fade.level(0), 0.0);
    // A whole swing up in 3 s: halfway at 1.5 s.
    fade.towards(1.0, 1000, 3000);
    QCOMPARE(fade.level(2500), 0.5);
    QVERIFY(!fade.settled(2500));
    QCOMPARE(fade.level(4000), 1.0);
    QVERIFY(fade.settled(4000));
    // Down from there at the pace of 2 s a swing; half down at 5 s.
    fade.towards(0.0, 4000, 2000);
    QCOMPARE(fade.level(5000), 0.5);
    // Hurried at 5 s to be silent within 0.2 s: a quarter at 5.1 s.
    fade.hurry(5000, 200);
    QCOMPARE(fade.level(5100), 0.25);
    QCOMPARE(fade.level(5200), 0.0);
    QVERIFY(fade.settled(5200));
    // From half way, down takes half the time.
    fade.jump(0.5);
    fade.towards(0.0, 0, 2000);
    QVERIFY(!fade.settled(999));
    QVERIFY(fade.settled(1000));
    // A hurry that would be slower changes nothing.
    fade.towards(1.0, 0, 1000);
    fade.hurry(0, 5000);
    QVERIFY(fade.settled(1000));
}

void TestBreakMusic::folderListing()
{
    const QString top = m_music->path();
    QVERIFY(putMusicTrack(top, "a.mp3", "mp3", 1.0));
    QVERIFY(putMusicTrack(top, "Artiste/Album/b.flac", "flac", 1.0));
    QVERIFY(putMusicTrack(top, "Artiste/Album/CD 2/c.OGG", "ogg", 1.0));
    QVERIFY(putMusicTrack(top, ".cache/d.mp3", "mp3", 1.0)); // hidden folder
    writeFile(top + "/pochette.jpg", "not music");
    writeFile(top + "/Artiste/notes.txt", "not music");
    // A link back up, and a dangling one: each folder is listed once.
    QVERIFY(QFile::link(top, top + "/Artiste/retour"));
    QVERIFY(QFile::link(top + "/nulle-part.mp3", top + "/perdu.mp3"));
    QString deep = top;
    for (int level = 1; level <= kMusicFolderDepth + 1; ++level)
        deep += QStringLiteral("/niveau %1").arg(level);
    QVERIFY(putMusicTrack(deep, "trop profond.wav", "wav", 1.0));

    MusicListing listing = listMusicFolder(top);
    QCOMPARE(listing.outcome, MusicListing::Outcome::Listed);
    QStringList paths;
    for (const MusicTrack &track : listing.tracks) {
        paths << track.path.mid(top.size() + 1);
        QCOMPARE(track.size, QFileInfo(track.path).size());
    }
    paths.sort();
    QCOMPARE(paths, QStringList({"Artiste/Album/CD 2/c.OGG", "Artiste/Album/b.flac", "a.mp3"}));
    QCOMPARE(listing.unreadableFolders, 0);

    // A sub-folder this user may not read is passed over; the rest plays.
    // (As an ordinary user when the test runs as root, whom permissions do not stop.)
    const QString locked = top + "/Artiste/Album";
    QVERIFY(QFile::setPermissions(top, QFileDevice::Permissions(0x7755)));
    QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
    const uid_t saved = geteuid();
    if (saved == 0)
        QVERIFY(seteuid(65534) == 0);
    listing = listMusicFolder(top);
    if (saved == 0)
        QVERIFY(seteuid(0) == 0);
    QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions(0x7755)));
    QCOMPARE(listing.outcome, MusicListing::Outcome::Listed);
    QCOMPARE(listing.unreadableFolders, 1);
    QCOMPARE(listing.tracks.size(), 1);
}

void TestBreakMusic::offUntilTurnedOnAndRemembered()
{
    QVERIFY(putMusicTrack(m_music->path(), "a.mp3", "mp3", 3.0));
    {
        std::unique_ptr<BreakMusic> music = makeMusic();
        QVERIFY(!music->enabled());
        QCOMPARE(music->folder(), QString());
        QCOMPARE(music->volume(), BreakMusic::kDefaultVolume);
        QTest::qWait(BreakMusic::Timing::defaults().startDelayMs * 2);
        QVERIFY(!music->engineHandle()); // off: no engine at all
        QCOMPARE(MpvHandle::liveCount(), 0);
        QCOMPARE(music->problem(), QString());

        // On without a folder says what is missing.
        music->setEnabled(true);
        QCOMPARE(music->problem(), "Choisissez le dossier de la musique d'attente.");
        music->setVolume(35);
        music->chooseFolder(QUrl::fromLocalFile(m_music->path()));
        QTRY_VERIFY_WITH_TIMEOUT(playsAtFullVolume(*music), kPatience);
        QCOMPARE(engineVolume(*music), 35.0);
        QCOMPARE(music->summary(), "1 morceau.");
        QCOMPARE(music->nowPlaying(), "a");
        QCOMPARE(music->problem(), QString());
    }
    SettingsStore::flush();
    std::unique_ptr<BreakMusic> again = makeMusic();
    QVERIFY(again->enabled());
    QCOMPARE(again->folder(), m_music->path());
    QCOMPARE(again->volume(), 35);
    // Back by itself after the start delay.
    QTRY_VERIFY_WITH_TIMEOUT(playsAtFullVolume(*again), kPatience);

    // Off: silent, and its engine goes.
    again->setEnabled(false);
    QTRY_VERIFY_WITH_TIMEOUT(!again->engineHandle(), kPatience);
    QTRY_COMPARE_WITH_TIMEOUT(MpvHandle::liveCount(), 0, kPatience);
    QCOMPARE(again->summary(), QString());
}

void TestBreakMusic::everyFormatPlays_data()
{
    QTest::addColumn<QString>("format");
    for (const char *format : {"mp3", "flac", "ogg", "m4a", "wav"})
        QTest::newRow(format) << QString::fromLatin1(format);
}

void TestBreakMusic::everyFormatPlays()
{
    QFETCH(QString, format);
    QVERIFY(putMusicTrack(m_music->path(), "Morceau." + format, format, 3.0));
    std::unique_ptr<BreakMusic> music = makeMusic();
    music->chooseFolder(QUrl::fromLocalFile(m_music->path()));
    QTRY_VERIFY_WITH_TIMEOUT(playsAtFullVolume(*music), kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(enginePosition(*music) > 0.5, kPatience);
    QCOMPARE(enginePath(*music), m_music->path() + "/Morceau." + format);
}

void TestBreakMusic::startsAfterASongAndFadesIn()
{
    BreakMusic::Timing::defaults().startDelayMs = 1000;
    BreakMusic::Timing::defaults().fadeInMs = 1500;
    std::unique_ptr<BreakMusic> music = playingMusic(20.0);
    QVERIFY(playsAtFullVolume(*music));

    music->songOpening();
    music->songHeard();
    QTRY_VERIFY_WITH_TIMEOUT(silentAndPaused(*music), kPatience);
    const double paused = enginePosition(*music);
    const QString track = enginePath(*music);

    // No song now: a few seconds of quiet first.
    QElapsedTimer sinceTheSong;
    sinceTheSong.start();
    music->songOver();
    QTRY_VERIFY_WITH_TIMEOUT(!enginePaused(*music), kPatience);
    // (A coarse timer may fire up to 5 % early.)
    QVERIFY2(sinceTheSong.elapsed() >= 900, qPrintable(QString::number(sinceTheSong.elapsed())));
    // Then the same track from where it was, rising to its whole volume.
    QCOMPARE(enginePath(*music), track);
    QVERIFY(enginePosition(*music) >= paused);
    QList<double> volumes;
    QElapsedTimer rising;
    rising.start();
    while (engineVolume(*music) < music->volume() && rising.elapsed() < kPatience) {
        volumes << engineVolume(*music);
        QTest::qWait(50);
    }
    QCOMPARE(engineVolume(*music), double(music->volume()));
    QVERIFY2(volumes.size() >= 10, qPrintable(QString::number(volumes.size()))); // over about 1.5 s
    QVERIFY(std::is_sorted(volumes.cbegin(), volumes.cend()));
    QVERIFY(volumes.first() < music->volume() / 3.0);
}

void TestBreakMusic::fadesOutOverTwoSecondsWhenASongOpens()
{
    BreakMusic::Timing::defaults().fadeOutMs = BreakMusic::Timing().fadeOutMs; // the real 2 s
    QCOMPARE(BreakMusic::Timing::defaults().fadeOutMs, 2000);
    std::unique_ptr<BreakMusic> music = playingMusic(20.0);

    QElapsedTimer fading;
    fading.start();
    music->songOpening();
    // Half way, about half as loud, and still heard: at the level the
    // elapsed time gives, or at most a few steps behind it.
    QTest::qWait(1000);
    const double halfWay = engineVolume(*music);
    const double at = double(fading.elapsed());
    const double whole = music->volume();
    if (at < 1700) {
        QVERIFY2(halfWay >= whole * (1 - at / 2000) - 1 && halfWay <= whole * (1 - (at - 300) / 2000) + 1,
                 qPrintable(QStringLiteral("%1 at %2 ms").arg(halfWay).arg(at)));
        QVERIFY(!enginePaused(*music));
        QVERIFY(music->audible());
    }
    // Then silent and paused, after about 2 s.
    QTRY_VERIFY_WITH_TIMEOUT(silentAndPaused(*music), kPatience);
    QVERIFY2(fading.elapsed() >= 1900, qPrintable(QString::number(fading.elapsed())));
    const double position = enginePosition(*music);
    QTest::qWait(800);
    QCOMPARE(enginePosition(*music), position);
}

void TestBreakMusic::silentAndPausedOnceTheSongIsHeard()
{
    // A slow fade, so that only the song's being heard can silence it soon.
    BreakMusic::Timing::defaults().fadeOutMs = 8000;
    std::unique_ptr<BreakMusic> music = playingMusic(20.0);
    music->songOpening();
    QTest::qWait(300);
    QVERIFY(!enginePaused(*music));
    QElapsedTimer heard;
    heard.start();
    music->songHeard();
    QTRY_VERIFY_WITH_TIMEOUT(silentAndPaused(*music), kPatience);
    // The fade alone would still be above two thirds of the volume here.
    QVERIFY2(heard.elapsed() < 2500, qPrintable(QString::number(heard.elapsed())));
    // It stays so while the song goes on, even a long time after.
    const double position = enginePosition(*music);
    QTest::qWait(1500);
    QVERIFY(silentAndPaused(*music));
    QCOMPARE(enginePosition(*music), position);
}

void TestBreakMusic::volumeIsTheMusicsOwn()
{
    // Heard at once as the slider moves (long tracks: no next one comes to set it).
    constexpr int kAtOnce = 3000;
    std::unique_ptr<BreakMusic> music = playingMusic(20.0);
    music->setVolume(25);
    QTRY_COMPARE_WITH_TIMEOUT(engineVolume(*music), 25.0, kAtOnce);
    music->setVolume(250);
    QCOMPARE(music->volume(), 100);
    QTRY_COMPARE_WITH_TIMEOUT(engineVolume(*music), 100.0, kAtOnce);
    // While the music is silent for a song, a new volume is kept for later.
    music->songOpening();
    music->songHeard();
    QTRY_VERIFY_WITH_TIMEOUT(silentAndPaused(*music), kPatience);
    music->setVolume(40);
    QTest::qWait(200);
    QCOMPARE(engineVolume(*music), 0.0);
    music->songOver();
    QTRY_COMPARE_WITH_TIMEOUT(engineVolume(*music), 40.0, kPatience);
}

void TestBreakMusic::shuffledWithoutRepeatInTheEngine()
{
    BreakMusic::Timing::defaults().fadeInMs = 100;
    const QStringList names{"Un.mp3", "Deux.ogg", "Trois.wav", "Quatre.flac"};
    for (const QString &name : names)
        QVERIFY(putMusicTrack(m_music->path(), name, QFileInfo(name).suffix(), 1.2));
    std::unique_ptr<BreakMusic> music = makeMusic();
    QStringList heard; // what the engine itself says it plays, track after track
    connect(music.get(), &BreakMusic::trackStarted, this, [&] { heard << QFileInfo(enginePath(*music)).fileName(); });
    QSignalSpy skipped(music.get(), &BreakMusic::trackSkipped);
    music->chooseFolder(QUrl::fromLocalFile(m_music->path()));
    QTRY_VERIFY_WITH_TIMEOUT(heard.size() >= 2 * names.size(), kPatience);
    QCOMPARE(skipped.count(), 0);
    for (int round = 0; round < 2; ++round) {
        QStringList dealt = heard.mid(round * names.size(), names.size());
        QVERIFY2(round == 0 || heard.at(round * names.size()) != heard.at(round * names.size() - 1),
                 qPrintable(heard.join(", ")));
        dealt.sort();
        QStringList all = names;
        all.sort();
        QVERIFY2(dealt == all, qPrintable(heard.join(", ")));
    }
}

void TestBreakMusic::namesReachMpvWhole()
{
    // Names a shell or mpv's command parser would take apart, in a folder
    // whose own name looks like a protocol.
    const QString folder = m_music->path() + "/http:";
    const QStringList names{"-rf.mp3", "$(touch pirate).mp3", "a;b|c&d `e`.mp3", "il a dit \"non\" 'oui'.mp3",
                            "ligne\nsuivante.mp3", "~$HOME %20.mp3", "Été à l'œil — ça va.mp3"};
    for (const QString &name : names)
        QVERIFY(putMusicTrack(folder, name, "mp3", 1.2));
    BreakMusic::Timing::defaults().fadeInMs = 100;
    std::unique_ptr<BreakMusic> music = makeMusic();
    QSet<QString> played;
    QStringList wrong;
    connect(music.get(), &BreakMusic::trackStarted, this, [&](const QString &path) {
        played.insert(QFileInfo(path).fileName());
        if (enginePath(*music) != path)
            wrong << enginePath(*music) + " for " + path;
    });
    QSignalSpy skipped(music.get(), &BreakMusic::trackSkipped);
    music->chooseFolder(QUrl::fromLocalFile(m_music->path()));
    QTRY_COMPARE_WITH_TIMEOUT(played.size(), names.size(), kPatience);
    QCOMPARE(wrong, QStringList());
    QCOMPARE(skipped.count(), 0);
    QVERIFY(!QFileInfo::exists(folder + "/pirate"));
    QVERIFY(!QFileInfo::exists(QDir::currentPath() + "/pirate"));
}

void TestBreakMusic::badFolders_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem"); // {folder} stands for the folder's path
    QTest::newRow("missing") << "missing"
                             << "Le dossier « {folder} » est introuvable : pas de musique d'attente pour l'instant.";
    QTest::newRow("a file") << "file" << "« {folder} » n'est pas un dossier : pas de musique d'attente pour l'instant.";
    QTest::newRow("unreadable") << "loop"
                                << "Le dossier « {folder} » ne peut pas être lu (le chemin passe par un lien) : pas de "
                                   "musique d'attente pour l'instant.";
    QTest::newRow("empty") << "empty"
                           << "Le dossier « {folder} » ne contient aucun morceau (MP3, FLAC, OGG, M4A ou WAV) : pas "
                              "de musique d'attente pour l'instant.";
    QTest::newRow("no music in it") << "other files"
                                    << "Le dossier « {folder} » ne contient aucun morceau (MP3, FLAC, OGG, M4A ou "
                                       "WAV) : pas de musique d'attente pour l'instant.";
    QTest::newRow("not on this computer") << "address" << "Le dossier « {folder} » est introuvable : pas de musique "
                                                          "d'attente pour l'instant.";
}

void TestBreakMusic::badFolders()
{
    QFETCH(QString, kind);
    QFETCH(QString, problem);
    QString folder = m_music->path() + "/Musique";
    if (kind == "file") {
        writeFile(folder, "not a folder");
    } else if (kind == "loop") {
        QVERIFY(QFile::link(folder, folder)); // a link to itself: the system refuses to follow it
    } else if (kind == "empty") {
        QVERIFY(QDir().mkpath(folder));
    } else if (kind == "other files") {
        QVERIFY(QDir().mkpath(folder + "/sous-dossier"));
        writeFile(folder + "/Chanson.mp4", "a video");
        writeFile(folder + "/.cachée.mp3", "hidden");
        writeFile(folder + "/sous-dossier/notes.txt", "text");
    }
    std::unique_ptr<BreakMusic> music = makeMusic();
    QSignalSpy started(music.get(), &BreakMusic::trackStarted);
    // The evening goes on without music: no engine is even started.
    int engines = 0;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] { engines = std::max(engines, MpvHandle::liveCount()); });
    watch.start(5);
    if (kind == "address") {
        folder = "smb://serveur/musique";
        music->chooseFolder(QUrl(folder));
    } else {
        music->chooseFolder(QUrl::fromLocalFile(folder));
    }
    QVERIFY(music->enabled());
    QTRY_COMPARE_WITH_TIMEOUT(music->problem(), QString(problem).replace("{folder}", QDir::toNativeSeparators(folder)),
                              kPatience);
    QCOMPARE(music->summary(), QString());
    QTest::qWait(BreakMusic::Timing::defaults().startDelayMs * 2);
    watch.stop();
    QCOMPARE(engines, 0);
    QCOMPARE(started.count(), 0);

    // Mended while the evening goes on: seen at the next break.
    if (kind != "address") {
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        QVERIFY(putMusicTrack(folder, "Enfin.mp3", "mp3", 3.0));
        music->songOpening();
        music->songOver();
        QTRY_VERIFY_WITH_TIMEOUT(playsAtFullVolume(*music), kPatience);
        QCOMPARE(music->problem(), QString());
        QCOMPARE(music->summary(), "1 morceau.");
    }
}

void TestBreakMusic::passesOverWhatIsNotMusic()
{
    BreakMusic::Timing::defaults().fadeInMs = 100;
    const QString folder = m_music->path();
    QVERIFY(putMusicTrack(folder, "Bon 1.mp3", "mp3", 1.0));
    QVERIFY(putMusicTrack(folder, "Bon 2.ogg", "ogg", 1.0, 660));
    // What a music folder may hold under a music file's name.
    writeFile(folder + "/texte.mp3", "ceci n'est pas de la musique\n");
    writeFile(folder + "/vide.ogg", "");
    writeFile(folder + "/image.flac", QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + QByteArray(64, '\0'));
    QVERIFY(putMusicTrack(folder, "court.wav", "wav", 0.1));
    // A playlist in disguise, naming a track outside the folder: never followed.
    QTemporaryDir outside;
    QVERIFY(putMusicTrack(outside.path(), "dehors.mp3", "mp3", 3.0, 880));
    writeFile(folder + "/liste.mp3", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:3.0,\n"
                                         + outside.filePath("dehors.mp3").toUtf8() + "\n#EXT-X-ENDLIST\n");
    // A video without sound.
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x90:rate=10", "-t", "2", "-c:v",
                            "libx264", "-preset", "ultrafast", "-f", "mp4", folder + "/muet.m4a"});
    QVERIFY(ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0);
    const QStringList bad{"texte.mp3", "vide.ogg", "image.flac", "court.wav", "liste.mp3", "muet.m4a"};

    std::unique_ptr<BreakMusic> music = makeMusic();
    QSignalSpy started(music.get(), &BreakMusic::trackStarted);
    QSignalSpy skipped(music.get(), &BreakMusic::trackSkipped);
    music->chooseFolder(QUrl::fromLocalFile(folder));
    // Every file is tried in the first round, and the good ones play on.
    const auto names = [](const QSignalSpy &spy) {
        QStringList found;
        for (const QString &path : pathsOf(spy))
            found << QFileInfo(path).fileName();
        found.sort();
        found.removeDuplicates();
        return found;
    };
    QTRY_VERIFY_WITH_TIMEOUT(names(started).size() + names(skipped).size() >= 8 && started.count() >= 4, kPatience);
    QStringList expected = bad;
    expected.sort();
    QCOMPARE(names(skipped), expected);
    QCOMPARE(skipped.count(), bad.size()); // each once
    // Opened, of the bad ones, only the one too short; the playlist never.
    QCOMPARE(names(started), QStringList({"Bon 1.mp3", "Bon 2.ogg", "court.wav"}));
    QTRY_COMPARE_WITH_TIMEOUT(music->summary(),
                              "8 morceaux, joués dans un ordre au hasard. 6 fichiers qui ne se lisent pas sont passés.",
                              kPatience);
    QCOMPARE(music->problem(), QString());
    // Not tried again, at the next break either.
    music->songOpening();
    music->songOver();
    QTRY_VERIFY_WITH_TIMEOUT(playsAtFullVolume(*music), kPatience);
    QTest::qWait(2500);
    QCOMPARE(skipped.count(), bad.size());

    // A folder of nothing but such files: said, and no loop.
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    writeFile(folder + "/texte.mp3", "ceci n'est pas de la musique\n");
    writeFile(folder + "/vide.ogg", "");
    QVERIFY(putMusicTrack(folder, "court.wav", "wav", 0.1));
    std::unique_ptr<BreakMusic> none = makeMusic();
    QSignalSpy tried(none.get(), &BreakMusic::trackSkipped);
    none->chooseFolder(QUrl::fromLocalFile(folder));
    QTRY_VERIFY_WITH_TIMEOUT(!none->problem().isEmpty(), kPatience);
    QVERIFY2(none->problem().startsWith("Aucun morceau de « " + folder + " » ne se lit ("), qPrintable(none->problem()));
    QVERIFY(none->problem().endsWith(") : pas de musique d'attente pour l'instant."));
    QCOMPARE(tried.count(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(!none->engineHandle(), kPatience);
    none->songOpening();
    none->songOver();
    QTest::qWait(BreakMusic::Timing::defaults().startDelayMs + 1500);
    QCOMPARE(tried.count(), 3);
    QVERIFY(!none->engineHandle());
}

void TestBreakMusic::fileThatVanishesWhileItPlays_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("deleted") << "deleted";
    QTest::newRow("emptied") << "emptied";
    QTest::newRow("replaced by a folder") << "folder";
}

void TestBreakMusic::fileThatVanishesWhileItPlays()
{
    QFETCH(QString, how);
    BreakMusic::Timing::defaults().fadeInMs = 100;
    const QString first = m_music->path() + "/A.mp3";
    const QString second = m_music->path() + "/B.mp3";
    QVERIFY(putMusicTrack(m_music->path(), "A.mp3", "mp3", 2.5));
    QVERIFY(putMusicTrack(m_music->path(), "B.mp3", "mp3", 1.2, 660));
    std::unique_ptr<BreakMusic> music = makeMusic();
    QSignalSpy started(music.get(), &BreakMusic::trackStarted);
    QSignalSpy skipped(music.get(), &BreakMusic::trackSkipped);
    music->chooseFolder(QUrl::fromLocalFile(m_music->path()));
    QTRY_VERIFY_WITH_TIMEOUT(started.count() >= 1, kPatience);
    // Whichever comes first, the other goes.
    const QString playing = started.at(0).at(0).toString();
    const QString other = playing == first ? second : first;
    QTRY_VERIFY_WITH_TIMEOUT(enginePosition(*music) > 0.3, kPatience);
    if (how == "deleted") {
        QVERIFY(QFile::remove(playing));
    } else if (how == "emptied") {
        QVERIFY(QFile::resize(playing, 0));
    } else {
        QVERIFY(QFile::remove(playing));
        QVERIFY(QDir().mkpath(playing));
    }
    // The other track follows, then plays again and again on its own: the
    // vanished one is tried at most once more, and nothing stalls.
    QTRY_VERIFY_WITH_TIMEOUT(started.count() >= 3, kPatience);
    for (int i = 1; i < started.count(); ++i)
        QCOMPARE(started.at(i).at(0).toString(), other);
    QVERIFY2(skipped.count() <= 1, qPrintable(pathsOf(skipped).join(", ")));
    if (skipped.count() == 1)
        QCOMPARE(skipped.at(0).at(0).toString(), playing);
    QCOMPARE(music->problem(), QString());
}

void TestBreakMusic::tenThousandFiles_data()
{
    QTest::addColumn<bool>("music");
    QTest::newRow("tracks") << true;
    QTest::newRow("files that are not music") << false;
}

void TestBreakMusic::tenThousandFiles()
{
    QFETCH(bool, music);
    // Links to one file, so that the folder is made in a moment.
    const QString source = m_music->path() + "/source";
    if (music)
        QVERIFY(QFile::copy(musicTrack("mp3", 3.0), source));
    else
        writeFile(source, "ceci n'est pas de la musique\n");
    const QString folder = m_music->path() + "/Musique";
    for (int album = 0; album < 100; ++album) {
        const QString albumFolder = folder + QStringLiteral("/Album %1").arg(album);
        QVERIFY(QDir().mkpath(albumFolder));
        for (int track = 0; track < 100; ++track) {
            const QString name = albumFolder + QStringLiteral("/Piste %1.mp3").arg(track);
            QVERIFY(::link(QFile::encodeName(source).constData(), QFile::encodeName(name).constData()) == 0);
        }
    }

    std::unique_ptr<BreakMusic> player = makeMusic();
    QSignalSpy started(player.get(), &BreakMusic::trackStarted);
    QSignalSpy skipped(player.get(), &BreakMusic::trackSkipped);
    player->chooseFolder(QUrl::fromLocalFile(folder));
    // Listed off the interface thread: the page says so meanwhile.
    QCOMPARE(player->summary(), "Lecture du dossier…");
    if (music) {
        QTRY_VERIFY_WITH_TIMEOUT(playsAtFullVolume(*player), kPatience);
        QCOMPARE(player->summary(), QStringLiteral("10\u202f000 morceaux, joués dans un ordre au hasard."));
        QCOMPARE(skipped.count(), 0);
    } else {
        // Many failures in a row stop the music until the next break, saying so.
        QTRY_VERIFY_WITH_TIMEOUT(!player->problem().isEmpty(), kPatience);
        QCOMPARE(skipped.count(), BreakMusic::kMostFailuresInRow);
        QVERIFY2(player->problem().startsWith("20 fichiers de suite ne se lisent pas ("), qPrintable(player->problem()));
        QVERIFY(player->problem().endsWith(") : la musique reprendra après la prochaine chanson."));
        QTest::qWait(1000);
        QCOMPARE(skipped.count(), BreakMusic::kMostFailuresInRow);
        QCOMPARE(started.count(), 0);
        // The next break tries as many again, no more.
        player->songOpening();
        player->songOver();
        QTRY_COMPARE_WITH_TIMEOUT(skipped.count(), 2 * BreakMusic::kMostFailuresInRow, kPatience);
        QTest::qWait(1000);
        QCOMPARE(skipped.count(), 2 * BreakMusic::kMostFailuresInRow);
    }
}

// The player screen's songs, from their choice to their end, with the music on.
void TestBreakMusic::neverOverTheScreensSongs()
{
    BreakMusic::Timing::defaults().fadeOutMs = 8000; // only the song heard silences it soon
    for (int i = 0; i < 2; ++i)
        QVERIFY(putMusicTrack(m_music->path(), QStringLiteral("Morceau %1.mp3").arg(i), "mp3", 20.0, 440 + 220 * i));
    KaraokeScreenState screen;
    BreakMusic &music = *screen.breakMusic();
    QTRY_VERIFY_WITH_TIMEOUT(music.ready(), kPatience);
    music.chooseFolder(QUrl::fromLocalFile(m_music->path()));
    QTRY_VERIFY_WITH_TIMEOUT(playsAtFullVolume(music), kPatience);
    const QString track = enginePath(music);

    // The song opens at once, without waiting for the music to fade.
    screen.playVideo("Artiste - Chanson");
    QVERIFY(screen.opening());
    QVERIFY(!enginePaused(music));
    // Heard: the music is silent and paused from its first moments.
    QTRY_VERIFY_WITH_TIMEOUT(screen.playing(), kPatience);
    QElapsedTimer heard;
    heard.start();
    QTRY_VERIFY_WITH_TIMEOUT(silentAndPaused(music), kPatience);
    QVERIFY2(heard.elapsed() < 2500, qPrintable(QString::number(heard.elapsed())));
    const double paused = enginePosition(music);
    QTRY_VERIFY_WITH_TIMEOUT(screen.player() && screen.player()->position() > 1.5, kPatience);
    QVERIFY(silentAndPaused(music));
    QCOMPARE(enginePosition(music), paused);

    // Paused mid-song: the music stays silent.
    screen.togglePlayPause();
    QTRY_VERIFY_WITH_TIMEOUT(!screen.playing(), kPatience);
    QTest::qWait(BreakMusic::Timing::defaults().startDelayMs + 500);
    QVERIFY(silentAndPaused(music));
    screen.togglePlayPause();
    QTRY_VERIFY_WITH_TIMEOUT(screen.playing(), kPatience);

    // The song ends, nothing is queued: the same track comes back.
    QTRY_VERIFY_WITH_TIMEOUT(screen.player() && !screen.playing(), kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(playsAtFullVolume(music), kPatience);
    QCOMPARE(enginePath(music), track);
    QVERIFY(enginePosition(music) >= paused);

    // Played again from the end, the song silences the music again.
    screen.togglePlayPause();
    QTRY_VERIFY_WITH_TIMEOUT(screen.playing(), kPatience);
    heard.restart();
    QTRY_VERIFY_WITH_TIMEOUT(silentAndPaused(music), kPatience);
    QVERIFY2(heard.elapsed() < 2500, qPrintable(QString::number(heard.elapsed())));
}

void TestBreakMusic::queuedSongFollowsWithoutMusic()
{
    QVERIFY(putMusicTrack(m_music->path(), "Morceau.mp3", "mp3", 20.0));
    // Each song takes longer to open than the music waits after a song
    // (nothing comes to draw it: it opens without its picture).
    PlayerOptions::defaults().videoOutput = QStringLiteral("libmpv");
    PlayerOptions::defaults().surfaceWaitMs = 2 * BreakMusic::Timing::defaults().startDelayMs;
    KaraokeScreenState screen;
    BreakMusic &music = *screen.breakMusic();
    QTRY_VERIFY_WITH_TIMEOUT(music.ready(), kPatience);
    music.chooseFolder(QUrl::fromLocalFile(m_music->path()));
    QTRY_VERIFY_WITH_TIMEOUT(playsAtFullVolume(music), kPatience);
    screen.playVideo("Artiste - Chanson");
    screen.enqueue("Autre - Titre");
    QTRY_VERIFY_WITH_TIMEOUT(screen.playing() && silentAndPaused(music), kPatience);
    // From the first song's end through the next one's start, never a sound of music.
    bool heardMusic = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] { heardMusic = heardMusic || !enginePaused(music) || music.audible(); });
    watch.start(20);
    QTRY_VERIFY_WITH_TIMEOUT(screen.currentTitle() == "Autre - Titre" && screen.playing(), kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(screen.player()->position() > 1.0, kPatience);
    watch.stop();
    QVERIFY(!heardMusic);
    // After the last, the music.
    QTRY_VERIFY_WITH_TIMEOUT(playsAtFullVolume(music), kPatience);
}

// A song that takes its time to open (here: nothing comes to draw it, and it
// opens without its picture after 3 s) finds the music faded out already.
void TestBreakMusic::songSlowToOpenFindsTheMusicGone()
{
    QVERIFY(putMusicTrack(m_music->path(), "Morceau.mp3", "mp3", 20.0));
    PlayerOptions::defaults().videoOutput = QStringLiteral("libmpv");
    PlayerOptions::defaults().surfaceWaitMs = 3000;
    KaraokeScreenState screen;
    BreakMusic &music = *screen.breakMusic();
    QTRY_VERIFY_WITH_TIMEOUT(music.ready(), kPatience);
    music.chooseFolder(QUrl::fromLocalFile(m_music->path()));
    QTRY_VERIFY_WITH_TIMEOUT(playsAtFullVolume(music), kPatience);
    screen.playVideo("Artiste - Chanson");
    QTRY_VERIFY_WITH_TIMEOUT(silentAndPaused(music) || !screen.opening(), kPatience);
    QVERIFY(screen.opening());
    QVERIFY(silentAndPaused(music));
    QTRY_VERIFY_WITH_TIMEOUT(screen.playing(), kPatience);
    QVERIFY(silentAndPaused(music));
}

void TestBreakMusic::songThatCannotOpenBringsTheMusicBack()
{
    QVERIFY(putMusicTrack(m_music->path(), "Morceau.mp3", "mp3", 20.0));
    KaraokeScreenState screen;
    BreakMusic &music = *screen.breakMusic();
    QTRY_VERIFY_WITH_TIMEOUT(music.ready(), kPatience);
    music.chooseFolder(QUrl::fromLocalFile(m_music->path()));
    QTRY_VERIFY_WITH_TIMEOUT(playsAtFullVolume(music), kPatience);
    QSignalSpy said(&screen, &KaraokeScreenState::snackBarRequested);
    screen.playVideo("Personne - Introuvable");
    QTRY_COMPARE_WITH_TIMEOUT(said.count(), 1, kPatience);
    QVERIFY(!screen.player());
    QTRY_VERIFY_WITH_TIMEOUT(playsAtFullVolume(music), kPatience);
}

QTEST_MAIN(TestBreakMusic)
#include "tst_break_music.moc"
