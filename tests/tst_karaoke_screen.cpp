// The player screen's state over real libmpv playing short videos made by
// ffmpeg: no picture, and no sound unless a test records it to a WAV file.
#include "patience.h"
#include "catalogue_builder.h"
#include "env_guard.h"
#include "favourites/song_memory.h"
#include "favourites/sung_tracker.h"
#include "playback/mpv_handle.h"
#include "playback/mpv_properties.h"
#include "playback/mpv_video_item.h"
#include "playback/spare_engine.h"
#include "recorded_sound.h"
#include "screens/karaoke_screen_state.h"
#include "screens/song_tuning.h"
#include "settings_sandbox.h"
#include "stdout_capture.h"
#include "utils/settings_store.h"
#include "party/party_queue.h"
#include "party/queue_limits.h"
#include "party/stored_queue.h"
#include "widgets/song_queue_model.h"

#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QThreadPool>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <mpv/client.h>

#include <clocale>
#include <cmath>
#include <cstring>

using namespace vexalo;

namespace {

// A key of no use to the player, as a singer's first action.
void pressShift(QObject *receiver)
{
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
    QCoreApplication::sendEvent(receiver, &shift);
}

double engineVolume(MpvPlayer *player)
{
    double volume = -1;
    mpv_get_property(player->rawHandle(), mpv::kVolume, MPV_FORMAT_DOUBLE, &volume);
    return volume;
}

double engineSpeed(MpvPlayer *player)
{
    double speed = -1;
    mpv_get_property(player->rawHandle(), mpv::kSpeed, MPV_FORMAT_DOUBLE, &speed);
    return speed;
}

double engineNumber(MpvPlayer *player, const char *name)
{
    double value = -1000;
    mpv_get_property(player->rawHandle(), name, MPV_FORMAT_DOUBLE, &value);
    return value;
}

// mpv keeps audio-delay as a float.
bool engineAudioDelayIs(MpvPlayer *player, double seconds)
{
    return std::abs(engineNumber(player, mpv::kAudioDelay) - seconds) < 1e-6;
}

QString engineString(MpvPlayer *player, const char *name)
{
    char *text = mpv_get_property_string(player->rawHandle(), name);
    const QString value = QString::fromUtf8(text);
    mpv_free(text);
    return value;
}

// The pitch scale of the labelled key filter in the engine's filter chain;
// empty when there is no such filter.
QString keyFilterPitch(MpvPlayer *player)
{
    mpv_node chain;
    if (mpv_get_property(player->rawHandle(), mpv::kAudioFilters, MPV_FORMAT_NODE, &chain) < 0)
        return {};
    auto field = [](const mpv_node &map, const char *key) -> const mpv_node * {
        if (map.format != MPV_FORMAT_NODE_MAP)
            return nullptr;
        for (int i = 0; i < map.u.list->num; ++i) {
            if (std::strcmp(map.u.list->keys[i], key) == 0)
                return &map.u.list->values[i];
        }
        return nullptr;
    };
    auto text = [](const mpv_node *node) {
        return node && node->format == MPV_FORMAT_STRING ? QString::fromUtf8(node->u.string) : QString();
    };
    QString pitch;
    if (chain.format == MPV_FORMAT_NODE_ARRAY) {
        for (int i = 0; i < chain.u.list->num; ++i) {
            const mpv_node &filter = chain.u.list->values[i];
            if (text(field(filter, "label")) == QLatin1String(mpv::kKeyFilterLabel)
                && text(field(filter, "name")) == QLatin1String(mpv::kRubberband)) {
                if (const mpv_node *params = field(filter, "params"))
                    pitch = text(field(*params, mpv::kPitchScale));
            }
        }
    }
    mpv_free_node_contents(&chain);
    return pitch;
}

// No picture, no sound (or the sound to a WAV file), and no engine started
// ahead, so that the engines alive are the players'.
PlayerOptions quietOptions(const QString &audioFile = {})
{
    PlayerOptions options;
    options.videoOutput = QStringLiteral("null");
    options.audioOutput = audioFile.isEmpty() ? QStringLiteral("null") : QStringLiteral("pcm");
    options.audioFile = audioFile;
    options.spareEngine = false;
    return options;
}

// The videos initTestCase lays out, as the screen's library.
SongList testLibrary()
{
    return SongList(QList<SongEntry>{
        {"Artiste - Chanson", "1"}, {"Autre - Titre", "1"}, {"Troisième - Chanson", "1"}, {"Duo - Avec guide", "1"}});
}

QStringList singersOf(const QList<PartyEntry> &entries)
{
    QStringList singers;
    for (const PartyEntry &entry : entries)
        singers << entry.singer;
    return singers;
}

QStringList titlesOf(const QList<PartyEntry> &entries)
{
    QStringList titles;
    for (const PartyEntry &entry : entries)
        titles << entry.title;
    return titles;
}

double semitones(double frequency, double reference)
{
    return 12 * std::log2(frequency / reference);
}

} // namespace

class TestKaraokeScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formatDuration_data();
    void formatDuration();
    void positionSlider_data();
    void positionSlider();

    void playsAChosenSong();
    void playPauseSeekAndEnd();
    void volumeAndMute();
    void controlsWhileASongOpens_data();
    void controlsWhileASongOpens();
    void replayNearTheStartStartsFromZero();
    void brokenFile();
    void missingFileStopsThePlayingSong();
    void overlappingChoicesLeaveOnePlayer();
    void screenGoneDisposesItsPlayer();
    void controlsWithoutPlayerDoNothing();
    void engineStartedAhead();
    void spareEngineAfterOverlappingChoices_data();
    void spareEngineAfterOverlappingChoices();

    void controlsVisibility_data();
    void controlsVisibility();
    void tuningTexts_data();
    void tuningTexts();
    void tuningFromTheFirstSound_data();
    void tuningFromTheFirstSound();
    void liveKeyChangeKeepsPlaying();
    void vocalGuide_data();
    void vocalGuide();
    void audioOffsetOnEveryEngine();
    void queueEdits_data();
    void queueEdits();
    void queueTakesOverAtTheEnd();
    void queuePassesOverWhatDoesNotOpen_data();
    void queuePassesOverWhatDoesNotOpen();
    void songOpensWhileNothingDraws_data();
    void songOpensWhileNothingDraws();
    void restoredQueueLosesTitlesGoneFromTheLibrary_data();
    void restoredQueueLosesTitlesGoneFromTheLibrary();
    void singersTakeTurns();
    void skipSinger_data();
    void skipSinger();
    void turnCountsFromTheChoice_data();
    void turnCountsFromTheChoice();
    void waitsFollowTheTempo();
    void partyTellsEachChangeOnce();
    void partyRefusesWhatCannotBeQueued();
    void fullQueueSaysSo();
    void playerKeys_data();
    void playerKeys();
    void sungAfterThirtySecondsPlayed();

private:
    void waitForPlayer(KaraokeScreenState &state, const QString &title);
    // The next players write their sound to this WAV file in the test's home.
    QString recordSoundTo(const QString &name);
    // Ends the screen and its engines, so that what they recorded is complete.
    void endScreen();

    QTemporaryDir m_home;
    QString m_library;
    EnvGuard m_env;
    std::unique_ptr<KaraokeScreenState> m_state;
};

void TestKaraokeScreen::initTestCase()
{
    // mpv accepts no other numeric locale; the program sets it in main.
    std::setlocale(LC_NUMERIC, "C");
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL); // the video item draws through it
    PlayerOptions::defaults() = quietOptions();
    m_env.unset("USERPROFILE");
    m_env.set("HOME", m_home.path().toUtf8());
    m_library = m_home.path() + "/Documents/VexaloKaraokeVideos";
    QVERIFY(QDir().mkpath(m_library));
    const QString video = testVideo(4.0);
    QVERIFY(!video.isEmpty());
    for (const char *name : {"Artiste - Chanson", "Autre - Titre", "Troisième - Chanson"})
        QVERIFY(QFile::copy(video, m_library + u'/' + QString::fromUtf8(name) + ".mp4"));
    const QString duo = twoTrackVideo(4.0);
    QVERIFY(!duo.isEmpty());
    QVERIFY(QFile::copy(duo, m_library + "/Duo - Avec guide.mp4"));
    useTemporarySettings();
    QFile broken(m_library + "/Cassé - Vidéo.mp4");
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("ceci n'est pas une vidéo");
}

void TestKaraokeScreen::init()
{
    PlayerOptions::defaults() = quietOptions();
    clearTemporarySettings();
    m_state = std::make_unique<KaraokeScreenState>();
}

QString TestKaraokeScreen::recordSoundTo(const QString &name)
{
    const QString path = m_home.path() + u'/' + name + ".wav";
    QFile::remove(path);
    const bool ahead = PlayerOptions::defaults().spareEngine;
    PlayerOptions::defaults() = quietOptions(path);
    PlayerOptions::defaults().spareEngine = ahead;
    return path;
}

void TestKaraokeScreen::endScreen()
{
    m_state.reset();
    QTRY_COMPARE_WITH_TIMEOUT(MpvHandle::liveCount(), 0, kPatience);
}

void TestKaraokeScreen::cleanup()
{
    m_state.reset();
    // Every player the screen made is gone with it.
    QTRY_COMPARE_WITH_TIMEOUT(MpvHandle::liveCount(), 0, kPatience);
}

void TestKaraokeScreen::waitForPlayer(KaraokeScreenState &state, const QString &title)
{
    QTRY_VERIFY_WITH_TIMEOUT(state.player() && state.currentTitle() == title && !state.opening(), kPatience);
}

void TestKaraokeScreen::formatDuration_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "00:00";
    QTest::newRow("fraction dropped") << 9.9 << "00:09";
    QTest::newRow("minutes") << 75.0 << "01:15";
    QTest::newRow("just under an hour") << 3599.999 << "59:59";
    QTest::newRow("hours dropped") << 3723.0 << "02:03";
    QTest::newRow("negative") << -3.0 << "00:00";
}

void TestKaraokeScreen::formatDuration()
{
    QFETCH(double, seconds);
    QFETCH(QString, text);
    QCOMPARE(KaraokeScreenState::formatDuration(seconds), text);
}

void TestKaraokeScreen::positionSlider_data()
{
    QTest::addColumn<double>("position");
    QTest::addColumn<double>("duration");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::newRow("duration unknown") << 0.0 << 0.0 << 1 << 0;
    QTest::newRow("short video") << 0.3 << 0.6 << 1 << 0;
    QTest::newRow("middle") << 125.7 << 300.0 << 300 << 125;
    QTest::newRow("beyond the end") << 305.0 << 300.0 << 300 << 300;
    QTest::newRow("before the start") << -2.0 << 300.0 << 300 << 0;
}

void TestKaraokeScreen::positionSlider()
{
    QFETCH(double, position);
    QFETCH(double, duration);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QCOMPARE(KaraokeScreenState::sliderMaximumFor(duration), maximum);
    QCOMPARE(KaraokeScreenState::sliderValueFor(position, duration), value);
}

void TestKaraokeScreen::playsAChosenSong()
{
    QSignalSpy playerChanged(m_state.get(), &KaraokeScreenState::playerChanged);
    QSignalSpy titleChanged(m_state.get(), &KaraokeScreenState::currentTitleChanged);
    QSignalSpy positionChanged(m_state.get(), &KaraokeScreenState::positionChanged);

    StdoutCapture out;
    m_state->playVideo("Artiste - Chanson");
    QVERIFY(m_state->opening());
    QVERIFY(!m_state->player());
    waitForPlayer(*m_state, "Artiste - Chanson");
    QCOMPARE(out.text(), "Titre reçu : \"Artiste - Chanson\"\nRecherche de la vidéo : " + m_library.toUtf8()
                             + "/Artiste - Chanson.mp4\n");

    QCOMPARE(titleChanged.count(), 1);
    QVERIFY(playerChanged.count() >= 1);
    QTRY_VERIFY_WITH_TIMEOUT(m_state->playing(), kPatience);
    QTRY_COMPARE_WITH_TIMEOUT(m_state->durationText(), "00:04", kPatience);
    QCOMPARE(m_state->sliderMaximum(), 4);
    QTRY_VERIFY_WITH_TIMEOUT(m_state->sliderValue() >= 1, kPatience);
    QVERIFY(positionChanged.count() > 2);
    QCOMPARE(m_state->positionText(), KaraokeScreenState::formatDuration(m_state->player()->position()));
}

void TestKaraokeScreen::playPauseSeekAndEnd()
{
    m_state->playVideo("Artiste - Chanson");
    waitForPlayer(*m_state, "Artiste - Chanson");
    QTRY_VERIFY_WITH_TIMEOUT(m_state->playing(), kPatience);

    QSignalSpy playingChanged(m_state.get(), &KaraokeScreenState::playingChanged);
    m_state->togglePlayPause();
    QTRY_VERIFY_WITH_TIMEOUT(!m_state->playing(), kPatience);
    m_state->tapVideo();
    QTRY_VERIFY_WITH_TIMEOUT(m_state->playing(), kPatience);
    QVERIFY(playingChanged.count() >= 2);

    m_state->seekFromSlider(2.9); // whole seconds: 2
    QTRY_COMPARE_WITH_TIMEOUT(m_state->positionText(), "00:02", kPatience);

    m_state->seekFromSlider(3.0);
    QTRY_VERIFY_WITH_TIMEOUT(!m_state->playing(), kPatience); // the end of the song
    QCOMPARE(m_state->sliderValue(), m_state->sliderMaximum());
    QVERIFY(m_state->player()); // the last picture stays

    m_state->togglePlayPause(); // play again from the start
    QTRY_VERIFY_WITH_TIMEOUT(m_state->playing(), kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(m_state->player()->position() < 2, kPatience);
}

void TestKaraokeScreen::volumeAndMute()
{
    QCOMPARE(m_state->volume(), 1.0);
    m_state->playVideo("Artiste - Chanson");
    waitForPlayer(*m_state, "Artiste - Chanson");
    MpvPlayer *player = m_state->player();
    QTRY_COMPARE_WITH_TIMEOUT(engineVolume(player), 100.0, kPatience);

    QSignalSpy volumeChanged(m_state.get(), &KaraokeScreenState::volumeChanged);
    m_state->setVolumeFromSlider(0.35);
    QTRY_COMPARE_WITH_TIMEOUT(engineVolume(player), 35.0, kPatience);
    m_state->toggleMute();
    QCOMPARE(m_state->volume(), 0.0);
    QTRY_COMPARE_WITH_TIMEOUT(engineVolume(player), 0.0, kPatience);
    m_state->toggleMute(); // unmuting restores full volume
    QCOMPARE(m_state->volume(), 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(engineVolume(player), 100.0, kPatience);
    QCOMPARE(volumeChanged.count(), 3);

    // A new song is heard at the volume the slider shows.
    m_state->setVolumeFromSlider(0.35);
    m_state->playVideo("Autre - Titre");
    waitForPlayer(*m_state, "Autre - Titre");
    QTRY_COMPARE_WITH_TIMEOUT(engineVolume(m_state->player()), 35.0, kPatience);
}

// What the singer does while a song opens (chosen, or the next of the queue)
// is what that song plays with: the volume shown, muted, paused.
void TestKaraokeScreen::controlsWhileASongOpens_data()
{
    QTest::addColumn<bool>("fromQueue");
    QTest::addColumn<QString>("action");
    QTest::addColumn<double>("volume"); // the engine's, once the song plays
    QTest::addColumn<bool>("playing");
    QTest::newRow("slider, chosen") << false << "slider" << 35.0 << true;
    QTest::newRow("slider, next of the queue") << true << "slider" << 35.0 << true;
    QTest::newRow("M, chosen") << false << "M" << 0.0 << true;
    QTest::newRow("M, next of the queue") << true << "M" << 0.0 << true;
    QTest::newRow("Down, next of the queue") << true << "Down" << 75.0 << true;
    QTest::newRow("Space, chosen") << false << "Space" << 80.0 << false;
    QTest::newRow("Space, next of the queue") << true << "Space" << 80.0 << false;
    QTest::newRow("Space twice") << false << "Space Space" << 80.0 << true;
}

void TestKaraokeScreen::controlsWhileASongOpens()
{
    QFETCH(bool, fromQueue);
    QFETCH(QString, action);
    QFETCH(double, volume);
    QFETCH(bool, playing);
    m_state->playVideo("Artiste - Chanson");
    waitForPlayer(*m_state, "Artiste - Chanson");
    m_state->setVolumeFromSlider(0.8);

    if (fromQueue) {
        m_state->enqueue("Autre - Titre");
        m_state->playNext();
    } else {
        m_state->playVideo("Autre - Titre");
    }
    QVERIFY(m_state->opening());
    for (const QString &step : action.split(u' ')) {
        if (step == "slider")
            m_state->setVolumeFromSlider(0.35);
        else if (step == "M")
            QVERIFY(m_state->pressKey(Qt::Key_M, 0));
        else if (step == "Down")
            QVERIFY(m_state->pressKey(Qt::Key_Down, 0));
        else if (step == "Space")
            QVERIFY(m_state->pressKey(Qt::Key_Space, 0));
    }
    QVERIFY(m_state->opening()); // all of it before the song opened
    QCOMPARE(m_state->volume() * 100, volume);

    waitForPlayer(*m_state, "Autre - Titre");
    MpvPlayer *player = m_state->player();
    QTRY_COMPARE_WITH_TIMEOUT(engineVolume(player), volume, kPatience);
    if (playing) {
        QTRY_VERIFY_WITH_TIMEOUT(m_state->playing(), kPatience);
    } else {
        // Paused from its start, not by the end of the song (keep-open pauses there).
        QTRY_COMPARE_WITH_TIMEOUT(engineString(player, mpv::kPause), "yes", kPatience);
        QVERIFY(!m_state->playing());
        QVERIFY2(player->position() < 1.0, qPrintable(QString::number(player->position())));
        m_state->togglePlayPause(); // and Space starts it
        QTRY_VERIFY_WITH_TIMEOUT(m_state->playing(), kPatience);
    }
}

void TestKaraokeScreen::replayNearTheStartStartsFromZero()
{
    m_state->playVideo("Artiste - Chanson");
    waitForPlayer(*m_state, "Artiste - Chanson");
    m_state->seekFromSlider(3);
    QTRY_VERIFY_WITH_TIMEOUT(m_state->player()->position() >= 3, kPatience);
    m_state->togglePlayPause();
    QTRY_VERIFY_WITH_TIMEOUT(!m_state->playing(), kPatience);

    m_state->replay10();
    QTRY_VERIFY_WITH_TIMEOUT(m_state->player()->position() < 0.5, kPatience);
}

void TestKaraokeScreen::brokenFile()
{
    m_state->playVideo("Artiste - Chanson");
    waitForPlayer(*m_state, "Artiste - Chanson");

    QSignalSpy snackBar(m_state.get(), &KaraokeScreenState::snackBarRequested);
    StdoutCapture out;
    m_state->playVideo("Cassé - Vidéo");
    QTRY_COMPARE_WITH_TIMEOUT(snackBar.count(), 1, kPatience);
    const QString text = snackBar.at(0).at(0).toString();
    QVERIFY2(text.startsWith("Erreur lors de la lecture de la vidéo : "), qPrintable(text));
    QCOMPARE(text, "Erreur lors de la lecture de la vidéo : format de fichier non reconnu");
    QVERIFY(out.text().endsWith(text.toUtf8() + "\n"));
    QVERIFY(!m_state->player());
    QVERIFY(!m_state->videoController());
    QCOMPARE(m_state->currentTitle(), "Artiste - Chanson"); // the last song opened
    QTRY_COMPARE_WITH_TIMEOUT(MpvHandle::liveCount(), 0, kPatience);
}

void TestKaraokeScreen::missingFileStopsThePlayingSong()
{
    m_state->playVideo("Artiste - Chanson");
    waitForPlayer(*m_state, "Artiste - Chanson");

    QSignalSpy snackBar(m_state.get(), &KaraokeScreenState::snackBarRequested);
    m_state->playVideo("Absente");
    QVERIFY(!m_state->player()); // stopped at once
    QTRY_COMPARE_WITH_TIMEOUT(snackBar.count(), 1, kPatience);
    QCOMPARE(snackBar.at(0).at(0).toString(), "La vidéo \"Absente\" est introuvable.");
    QVERIFY(!m_state->player());
    QCOMPARE(m_state->currentTitle(), "Artiste - Chanson");
    QTRY_COMPARE_WITH_TIMEOUT(MpvHandle::liveCount(), 0, kPatience);
}

void TestKaraokeScreen::overlappingChoicesLeaveOnePlayer()
{
    const QStringList choices{"Artiste - Chanson", "Autre - Titre", "Troisième - Chanson", "Autre - Titre",
                              "Artiste - Chanson", "Troisième - Chanson"};
    auto playersHeld = [this] {
        int held = 0;
        for (MpvPlayer *player : m_state->findChildren<MpvPlayer *>())
            held += player->disposed() ? 0 : 1;
        return held;
    };
    for (const QString &title : choices) {
        m_state->playVideo(title);
        QVERIFY(playersHeld() <= 1); // the ones replaced are disposed, their engines end as they can
        QTest::qWait(15);
    }
    waitForPlayer(*m_state, "Troisième - Chanson");
    QTRY_COMPARE_WITH_TIMEOUT(MpvHandle::liveCount(), 1, kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(m_state->playing(), kPatience);

    // A choice made while the previous one is still opening.
    m_state->playVideo("Autre - Titre");
    m_state->playVideo("Artiste - Chanson");
    waitForPlayer(*m_state, "Artiste - Chanson");
    QTRY_COMPARE_WITH_TIMEOUT(MpvHandle::liveCount(), 1, kPatience);
}

void TestKaraokeScreen::screenGoneDisposesItsPlayer()
{
    m_state->playVideo("Artiste - Chanson");
    waitForPlayer(*m_state, "Artiste - Chanson");
    m_state->playVideo("Autre - Titre"); // still opening when the screen goes
    QCOMPARE(MpvHandle::liveCount() >= 1, true);
    m_state.reset();
    QTRY_COMPARE_WITH_TIMEOUT(MpvHandle::liveCount(), 0, kPatience);
}

void TestKaraokeScreen::controlsWithoutPlayerDoNothing()
{
    QSignalSpy changes(m_state.get(), &KaraokeScreenState::playingChanged);
    m_state->tapVideo();
    m_state->togglePlayPause();
    m_state->replay10();
    m_state->seekFromSlider(10);
    m_state->setVolumeFromSlider(0.5);
    QCOMPARE(m_state->volume(), 0.5);
    QCOMPARE(changes.count(), 0);
    QVERIFY(!m_state->player());
    QCOMPARE(MpvHandle::liveCount(), 0);
}

void TestKaraokeScreen::engineStartedAhead()
{
    m_state.reset();
    PlayerOptions ahead = quietOptions();
    ahead.spareEngine = true;
    PlayerOptions::defaults() = ahead;
    m_state = std::make_unique<KaraokeScreenState>();
    // Nobody has acted yet: the screen starts no engine.
    MpvHandle::engineThreads()->waitForDone();
    QVERIFY(!SpareEngine::current());
    // The first key does, ahead of the first choice.
    pressShift(m_state.get());
    QTRY_VERIFY_WITH_TIMEOUT(SpareEngine::current(), kPatience);

    // Each song takes the engine started ahead; the next one is started once
    // the song is under way.
    for (const QString title : {"Artiste - Chanson", "Autre - Titre"}) {
        QTRY_VERIFY_WITH_TIMEOUT(SpareEngine::current(), kPatience);
        const uint64_t spare = SpareEngine::current()->id();
        m_state->playVideo(title);
        waitForPlayer(*m_state, title);
        QCOMPARE(m_state->player()->engineId(), spare);
        QTRY_VERIFY_WITH_TIMEOUT(m_state->playing(), kPatience);
    }

    // Other options: not the spare's. The sound goes where these say.
    const QString sound = recordSoundTo("ahead");
    m_state->playVideo("Artiste - Chanson");
    waitForPlayer(*m_state, "Artiste - Chanson");
    QTRY_VERIFY_WITH_TIMEOUT(m_state->player()->position() >= 0.5, kPatience);

    // Nothing is left running once the screen goes.
    endScreen();
    QVERIFY(!RecordedSound::read(sound).isEmpty());
}

void TestKaraokeScreen::spareEngineAfterOverlappingChoices_data()
{
    QTest::addColumn<bool>("drawn");
    QTest::newRow("no picture") << false;
    // The video item readies the spare's render context ahead, and must let
    // go of it when the player that took it is dropped before drawing it.
    QTest::newRow("drawn") << true;
}

// A song chosen and at once replaced by another, again and again: the first
// player may take the spare engine and be dropped before the engine reaches
// it. Each time, the playing song is drawn and things settle to its engine
// and one spare, ready to draw.
void TestKaraokeScreen::spareEngineAfterOverlappingChoices()
{
    QFETCH(bool, drawn);
    if (drawn && QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("drawing needs an X display with OpenGL (the test's Xvfb run)");
    m_state.reset();
    PlayerOptions options = quietOptions();
    options.spareEngine = true;
    if (drawn)
        options.videoOutput = QStringLiteral("libmpv");
    PlayerOptions::defaults() = options;
    m_state = std::make_unique<KaraokeScreenState>();
    KaraokeScreenState *state = m_state.get();

    QQuickWindow window;
    MpvVideoItem *video = nullptr;
    if (drawn) {
        window.resize(320, 180);
        video = new MpvVideoItem(window.contentItem());
        video->setSize(QSizeF(320, 180));
        connect(state, &KaraokeScreenState::videoControllerChanged, video,
                [state, video] { video->setPlayer(state->videoController()); });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    }
    pressShift(state); // the singer is there: an engine is started ahead
    auto spareReady = [drawn] {
        const std::shared_ptr<MpvHandle> spare = SpareEngine::current();
        return spare && (!drawn || spare->drawable());
    };

    for (int round = 0; round < 3; ++round) {
        QTRY_VERIFY_WITH_TIMEOUT(spareReady(), kPatience);
        state->playVideo("Artiste - Chanson");
        state->playVideo("Autre - Titre");
        waitForPlayer(*state, "Autre - Titre");
        QTRY_VERIFY_WITH_TIMEOUT(state->playing(), kPatience);
        if (drawn)
            QTRY_VERIFY_WITH_TIMEOUT(video->hasPicture(), kPatience);
        QTRY_VERIFY_WITH_TIMEOUT(spareReady(), kPatience);
        QTRY_COMPARE_WITH_TIMEOUT(MpvHandle::liveCount(), 2, kPatience);
    }

    // The screen goes while its item still shows: everything is let go.
    m_state.reset();
    QTRY_COMPARE_WITH_TIMEOUT(MpvHandle::liveCount(), 0, kPatience);
}

// Steps of the controls' timetable, each with what it expects of them:
// play (shown), idle (hidden once the delay is over), moment (a fraction of
// the delay: still shown), move / key (the pointer or a key: shown), pause
// and end (shown, and still shown well after the delay), resume (shown),
// rest / leave (the pointer rests on the controls: they stay; it leaves).
void TestKaraokeScreen::controlsVisibility_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("idle hides them") << QStringList{"play", "moment", "idle"};
    QTest::newRow("the pointer brings them back") << QStringList{"play", "idle", "move", "moment", "idle"};
    QTest::newRow("a key brings them back") << QStringList{"play", "idle", "key", "idle"};
    QTest::newRow("moving keeps them") << QStringList{"play", "moment", "move", "moment", "move", "moment", "idle"};
    QTest::newRow("pause shows them") << QStringList{"play", "idle", "pause", "resume", "idle"};
    QTest::newRow("the end shows them") << QStringList{"play", "idle", "end"};
    QTest::newRow("resting on them") << QStringList{"play", "rest", "leave", "idle"};
}

void TestKaraokeScreen::controlsVisibility()
{
    QFETCH(QStringList, steps);
    constexpr int delay = 400;
    ControlsAutoHide *controls = m_state->controls();
    controls->setHideDelay(delay);
    QWindow window;
    window.resize(320, 200);
    window.show();
    m_state->setWindow(&window);
    QVERIFY(controls->visible()); // nothing plays yet

    QPoint pointer(10, 10);
    for (const QString &step : steps) {
        const QByteArray where = step.toUtf8();
        if (step == "play") {
            m_state->playVideo("Artiste - Chanson");
            waitForPlayer(*m_state, "Artiste - Chanson");
            QTRY_VERIFY_WITH_TIMEOUT(m_state->playing(), kPatience);
            QVERIFY2(controls->visible(), where);
        } else if (step == "idle") {
            QTRY_VERIFY2_WITH_TIMEOUT(!controls->visible(), where, 5 * delay);
        } else if (step == "moment") {
            QTest::qWait(delay / 4);
            QVERIFY2(controls->visible(), where);
        } else if (step == "move" || step == "key") {
            if (step == "move") {
                pointer += QPoint(7, 3);
                QTest::mouseMove(&window, pointer);
            } else {
                QTest::keyClick(&window, Qt::Key_Shift);
            }
            QTRY_VERIFY2_WITH_TIMEOUT(controls->visible(), where, kPatience);
        } else if (step == "pause" || step == "end") {
            if (step == "pause")
                m_state->togglePlayPause();
            else
                m_state->seekFromSlider(m_state->sliderMaximum());
            QTRY_VERIFY2_WITH_TIMEOUT(!m_state->playing(), where, kPatience);
            QVERIFY2(controls->visible(), where);
            QTest::qWait(2 * delay);
            QVERIFY2(controls->visible(), where);
        } else if (step == "resume") {
            m_state->togglePlayPause();
            QTRY_VERIFY2_WITH_TIMEOUT(m_state->playing(), where, kPatience);
            QVERIFY2(controls->visible(), where);
        } else if (step == "rest") {
            controls->setPointerOnControls(true);
            QTest::qWait(2 * delay);
            QVERIFY2(controls->visible(), where);
        } else if (step == "leave") {
            controls->setPointerOnControls(false);
            QVERIFY2(controls->visible(), where);
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
    }
    m_state->setWindow(nullptr);
}

void TestKaraokeScreen::tuningTexts_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("tempo");
    QTest::addColumn<QString>("keyText");
    QTest::addColumn<QString>("tempoText");
    QTest::newRow("original") << 0 << 100 << "0" << "100\u00a0%";
    QTest::newRow("raised") << 2 << 110 << "+2" << "110\u00a0%";
    QTest::newRow("lowered, with a minus sign") << -1 << 75 << "\u22121" << "75\u00a0%";
    QTest::newRow("beyond the ranges") << 9 << 140 << "+6" << "125\u00a0%";
    QTest::newRow("below the ranges") << -9 << 50 << "\u22126" << "75\u00a0%";
    QTest::newRow("between tempo steps") << 0 << 103 << "0" << "105\u00a0%";
}

void TestKaraokeScreen::tuningTexts()
{
    QFETCH(int, key);
    QFETCH(int, tempo);
    QFETCH(QString, keyText);
    QFETCH(QString, tempoText);
    QCOMPARE(SongTuning::keyText(SongTuning::keyWithinRange(key)), keyText);
    QCOMPARE(SongTuning::tempoText(SongTuning::tempoWithinRange(tempo)), tempoText);
}

// A song's key and tempo, chosen while it plays, come back when it is chosen
// again after a restart of the application: in the engine's filter chain and
// speed by the time the file is loaded, and heard from the first sound.
void TestKaraokeScreen::tuningFromTheFirstSound_data()
{
    QTest::addColumn<int>("keySteps");
    QTest::addColumn<int>("tempoSteps");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("tempo");
    QTest::newRow("raised and faster") << 2 << 2 << 2 << 110;
    QTest::newRow("lowered") << -1 << 0 << -1 << 100;
    QTest::newRow("lowest and slowest, held in range") << -9 << -7 << -6 << 75;
    QTest::newRow("raised, then back to the original") << 0 << 0 << 0 << 100;
}

void TestKaraokeScreen::tuningFromTheFirstSound()
{
    QFETCH(int, keySteps);
    QFETCH(int, tempoSteps);
    QFETCH(int, key);
    QFETCH(int, tempo);
    const QString title = "Autre - Titre";

    // Chosen while another song waits its turn: only this title takes it.
    m_state->playVideo(title);
    waitForPlayer(*m_state, title);
    m_state->changeKey(keySteps == 0 ? 3 : keySteps);
    if (keySteps == 0)
        m_state->resetTuning();
    m_state->changeTempo(tempoSteps);
    QCOMPARE(m_state->keyShift(), key);
    QCOMPARE(m_state->tempo(), tempo);
    m_state->playVideo("Artiste - Chanson");
    waitForPlayer(*m_state, "Artiste - Chanson");
    QCOMPARE(m_state->keyShift(), 0);
    QCOMPARE(m_state->tempo(), 100);

    // A restart: a new screen that reads what the old one remembered.
    endScreen();
    const QString sound = recordSoundTo("tuning");
    m_state = std::make_unique<KaraokeScreenState>();
    QString pitchAtLoad;
    double speedAtLoad = 0;
    KaraokeScreenState *state = m_state.get();
    const auto loaded = connect(state, &KaraokeScreenState::playerChanged, state, [&] {
        if (MpvPlayer *player = state->player()) {
            pitchAtLoad = keyFilterPitch(player);
            speedAtLoad = engineSpeed(player);
        }
    });
    m_state->playVideo(title);
    waitForPlayer(*m_state, title);
    disconnect(loaded);
    QCOMPARE(m_state->keyShift(), key);
    QCOMPARE(m_state->tempo(), tempo);
    QCOMPARE(pitchAtLoad, QString::number(std::pow(2.0, key / 12.0), 'f', 6));
    QCOMPARE(speedAtLoad, tempo / 100.0);
    QTRY_VERIFY_WITH_TIMEOUT(m_state->player()->position() >= 1.0, kPatience);
    endScreen();

    const RecordedSound recorded = RecordedSound::read(sound);
    QVERIFY2(!recorded.isEmpty(), qPrintable(sound));
    // The 440 Hz tone of the video, shifted by the key from the start, and
    // kept at its pitch whatever the tempo.
    const double heard = recorded.frequency(0.05, 0.35);
    QVERIFY2(std::abs(semitones(heard, 440) - key) < 0.3, qPrintable(QString::number(heard)));
}

void TestKaraokeScreen::liveKeyChangeKeepsPlaying()
{
    const QString sound = recordSoundTo("live");
    m_state->playVideo("Artiste - Chanson");
    waitForPlayer(*m_state, "Artiste - Chanson");
    MpvPlayer *player = m_state->player();
    const QString filterBefore = keyFilterPitch(player);
    QTRY_VERIFY_WITH_TIMEOUT(player->position() >= 1.5, kPatience);
    const double before = player->position();

    m_state->changeKey(4);
    QCOMPARE(m_state->keyText(), "+4");
    QTest::qWait(300);
    QCOMPARE(m_state->player(), player); // the same player goes on
    QVERIFY(player->playing());
    QVERIFY2(player->position() > before && player->position() < before + 1.0,
             qPrintable(QString("%1 then %2").arg(before).arg(player->position())));
    QCOMPARE(keyFilterPitch(player), filterBefore); // changed in place, not set up again

    QTRY_VERIFY_WITH_TIMEOUT(!m_state->playing(), kPatience); // the end
    endScreen();
    const RecordedSound recorded = RecordedSound::read(sound);
    QVERIFY2(!recorded.isEmpty(), qPrintable(sound));
    // Every moment of the song heard once: no gap, nothing played twice.
    QVERIFY2(std::abs(recorded.seconds() - 4.0) < 0.25, qPrintable(QString::number(recorded.seconds())));
    const double early = recorded.frequency(0.1, 0.6);
    const double late = recorded.frequency(recorded.seconds() - 0.6, recorded.seconds() - 0.1);
    QVERIFY2(std::abs(semitones(early, 440)) < 0.3, qPrintable(QString::number(early)));
    QVERIFY2(std::abs(semitones(late, 440) - 4) < 0.3, qPrintable(QString::number(late)));
}

// The vocal guide is the second audio track (660 Hz in the test video; the
// accompaniment is 440 Hz). Chosen before the song, it is heard from the
// first sound; switched while it plays, the track changes and a key chosen
// meanwhile is kept. A one-track video offers no guide and keeps its sound.
void TestKaraokeScreen::vocalGuide_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("guideAtStart");
    QTest::addColumn<bool>("available");
    QTest::addColumn<double>("firstTone");
    QTest::addColumn<double>("lastTone");
    QTest::newRow("switched on while playing") << "Duo - Avec guide" << false << true << 440.0 << 660.0;
    QTest::newRow("on from the start, then off") << "Duo - Avec guide" << true << true << 660.0 << 440.0;
    QTest::newRow("one track") << "Artiste - Chanson" << true << false << 440.0 << 440.0;
}

void TestKaraokeScreen::vocalGuide()
{
    QFETCH(QString, title);
    QFETCH(bool, guideAtStart);
    QFETCH(bool, available);
    QFETCH(double, firstTone);
    QFETCH(double, lastTone);

    m_state->settings()->setGuideAtStart(guideAtStart);
    const QString sound = recordSoundTo("guide");
    QSignalSpy availability(m_state.get(), &KaraokeScreenState::guideAvailableChanged);
    m_state->playVideo(title);
    waitForPlayer(*m_state, title);
    QTRY_COMPARE_WITH_TIMEOUT(m_state->guideAvailable(), available, kPatience);
    MpvPlayer *player = m_state->player();
    QCOMPARE(engineString(player, mpv::kAudioTrack), guideAtStart && available ? "2" : "1");
    QTRY_VERIFY_WITH_TIMEOUT(player->position() >= 1.0, kPatience);

    // A key change, then the switch: the track changes, the key stays.
    m_state->changeKey(2);
    QTest::qWait(200);
    m_state->setVocalGuide(!guideAtStart);
    if (available)
        QTRY_COMPARE_WITH_TIMEOUT(engineString(player, mpv::kAudioTrack), guideAtStart ? "1" : "2", kPatience);
    else
        QCOMPARE(engineString(player, mpv::kAudioTrack), "1");

    QTRY_VERIFY_WITH_TIMEOUT(!m_state->playing(), kPatience);
    endScreen();
    const RecordedSound recorded = RecordedSound::read(sound);
    QVERIFY2(!recorded.isEmpty(), qPrintable(sound));
    const double first = recorded.frequency(0.05, 0.35);
    const double last = recorded.frequency(recorded.seconds() - 0.5, recorded.seconds() - 0.1);
    QVERIFY2(std::abs(semitones(first, firstTone)) < 0.3, qPrintable(QString::number(first)));
    QVERIFY2(std::abs(semitones(last, lastTone) - 2) < 0.3, qPrintable(QString::number(last)));
    QVERIFY(recorded.peak(recorded.seconds() - 0.5, recorded.seconds() - 0.1) > 0.05); // not silence

    // The switch held for that song only: the next songs start as the
    // settings say, on the next screen as on this one.
    m_state = std::make_unique<KaraokeScreenState>();
    QTRY_VERIFY_WITH_TIMEOUT(m_state->settings()->guideAtStart() == guideAtStart, kPatience);
    for (int song = 0; song < 2; ++song) {
        m_state->playVideo(title);
        waitForPlayer(*m_state, title);
        QCOMPARE(m_state->vocalGuide(), guideAtStart);
        QCOMPARE(engineString(m_state->player(), mpv::kAudioTrack), guideAtStart && available ? "2" : "1");
        m_state->setVocalGuide(!guideAtStart);
    }
}

// The offset of the settings page reaches mpv's audio-delay on the engine
// playing, at once and without stopping the song; on the song being opened;
// and on the engine started ahead, when the next song takes it.
void TestKaraokeScreen::audioOffsetOnEveryEngine()
{
    m_state.reset();
    PlayerOptions ahead = quietOptions();
    ahead.spareEngine = true;
    PlayerOptions::defaults() = ahead;
    m_state = std::make_unique<KaraokeScreenState>();
    SettingsScreenState *settings = m_state->settings();
    settings->setAudioOffset(-120);

    m_state->playVideo("Artiste - Chanson");
    waitForPlayer(*m_state, "Artiste - Chanson");
    MpvPlayer *player = m_state->player();
    QVERIFY(engineAudioDelayIs(player, -0.12));
    QTRY_VERIFY_WITH_TIMEOUT(m_state->playing(), kPatience);

    const double before = player->position();
    settings->changeAudioOffset(20);
    QTRY_VERIFY_WITH_TIMEOUT(engineAudioDelayIs(player, 0.08), kPatience);
    QCOMPARE(m_state->player(), player);
    QTRY_VERIFY_WITH_TIMEOUT(player->position() > before + 0.3, kPatience);
    QVERIFY(m_state->playing());

    QTRY_VERIFY_WITH_TIMEOUT(SpareEngine::current(), kPatience);
    const uint64_t spare = SpareEngine::current()->id();
    m_state->playVideo("Autre - Titre");
    waitForPlayer(*m_state, "Autre - Titre");
    QCOMPARE(m_state->player()->engineId(), spare);
    QVERIFY(engineAudioDelayIs(m_state->player(), 0.08));

    m_state->playVideo("Artiste - Chanson");
    QVERIFY(m_state->opening());
    settings->resetAudioOffset();
    waitForPlayer(*m_state, "Artiste - Chanson");
    QTRY_VERIFY_WITH_TIMEOUT(engineAudioDelayIs(m_state->player(), 0.0), kPatience);
}

// Edits of the queue, one per step ("add T", "move F T", "remove R"), the
// titles that result, and the same titles read back after a restart.
void TestKaraokeScreen::queueEdits_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("in the order added")
        << QStringList{"add A - Un", "add B - Deux", "add C - Trois"} << QStringList{"A - Un", "B - Deux", "C - Trois"};
    QTest::newRow("last moved first")
        << QStringList{"add A", "add B", "add C", "move 2 0"} << QStringList{"C", "A", "B"};
    QTest::newRow("first moved down")
        << QStringList{"add A", "add B", "add C", "move 0 1"} << QStringList{"B", "A", "C"};
    QTest::newRow("middle removed") << QStringList{"add A", "add B", "add C", "remove 1"} << QStringList{"A", "C"};
    QTest::newRow("out of range ignored")
        << QStringList{"add A", "add B", "remove 2", "remove -1", "move 0 5", "move 3 0"} << QStringList{"A", "B"};
    QTest::newRow("twice the same song") << QStringList{"add A", "add A"} << QStringList{"A", "A"};
    QTest::newRow("all removed") << QStringList{"add A", "remove 0"} << QStringList{};
    QTest::newRow("one awkward title")
        << QStringList{"add Un, deux \"trois\" ; 100 % / ça"} << QStringList{"Un, deux \"trois\" ; 100 % / ça"};
}

void TestKaraokeScreen::queueEdits()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, titles);
    SongQueueModel *queue = m_state->queue();
    // The screen has read what it remembers (the queue is empty: init() cleared it).
    QTRY_VERIFY_WITH_TIMEOUT(m_state->findChild<SettingsStore *>()->isLoaded(), kPatience);
    QCOMPARE(queue->count(), 0);
    for (const QString &step : steps) {
        const QStringList words = step.split(u' ');
        if (words[0] == "add")
            m_state->enqueue(step.mid(4));
        else if (words[0] == "move")
            queue->move(words[1].toInt(), words[2].toInt());
        else
            queue->remove(words[1].toInt());
    }
    QCOMPARE(queue->titles(), titles);
    QCOMPARE(queue->rowCount(), titles.size());
    if (!titles.isEmpty())
        QCOMPARE(queue->data(queue->index(0), SongQueueModel::TitleRole).toString(), titles.first());

    m_state = std::make_unique<KaraokeScreenState>(); // a restart
    QTRY_COMPARE_WITH_TIMEOUT(m_state->queue()->titles(), titles, kPatience);
}

void TestKaraokeScreen::queueTakesOverAtTheEnd()
{
    SongQueueModel *queue = m_state->queue();
    m_state->enqueue("Autre - Titre");
    m_state->enqueue("Troisième - Chanson");
    m_state->enqueue("Artiste - Chanson");

    // The next one now: it starts and leaves the queue.
    m_state->playNext();
    waitForPlayer(*m_state, "Autre - Titre");
    QCOMPARE(queue->titles(), QStringList({"Troisième - Chanson", "Artiste - Chanson"}));

    // The end of a song starts the first of the queue.
    m_state->seekFromSlider(m_state->sliderMaximum());
    waitForPlayer(*m_state, "Troisième - Chanson");
    QCOMPARE(queue->titles(), QStringList({"Artiste - Chanson"}));
    QTRY_VERIFY_WITH_TIMEOUT(m_state->playing(), kPatience);

    queue->remove(0);
    m_state->seekFromSlider(m_state->sliderMaximum());
    QTRY_VERIFY_WITH_TIMEOUT(!m_state->playing(), kPatience);
    // An empty queue: the song ends as always, its last picture stays.
    QTest::qWait(300);
    QCOMPARE(m_state->currentTitle(), "Troisième - Chanson");
    QVERIFY(m_state->player());
    QVERIFY(!m_state->opening());
    m_state->playNext(); // nothing to play next
    QVERIFY(!m_state->opening());
}

// A party's queue with songs that cannot be played among those to come: a
// video deleted after it was queued, one that was never there, one that mpv
// cannot read. Each is passed over with a snack bar that names it, and the
// next one plays; when nothing is left, the screen says so and stops.
void TestKaraokeScreen::queuePassesOverWhatDoesNotOpen_data()
{
    QTest::addColumn<QStringList>("queued");
    QTest::addColumn<QString>("plays"); // empty: nothing left to play
    QTest::addColumn<QString>("said");
    const QString next = QStringLiteral(" : place à la suivante.");
    QTest::newRow("deleted after it was queued")
        << QStringList{"Supprimée - Entre-temps", "Autre - Titre", "Troisième - Chanson"} << "Autre - Titre"
        << "La vidéo \"Supprimée - Entre-temps\" est introuvable" + next;
    QTest::newRow("a file mpv cannot read")
        << QStringList{"Cassé - Vidéo", "Autre - Titre"} << "Autre - Titre"
        << "La vidéo \"Cassé - Vidéo\" ne peut pas être lue (format de fichier non reconnu)" + next;
    QTest::newRow("two in a row")
        << QStringList{"Jamais - Là", "Cassé - Vidéo", "Troisième - Chanson"} << "Troisième - Chanson"
        << "Vidéos introuvables ou illisibles, passées : \"Jamais - Là\", \"Cassé - Vidéo\"" + next;
    QTest::newRow("the last one of the queue")
        << QStringList{"Jamais - Là"} << QString() << "La vidéo \"Jamais - Là\" est introuvable.";
}

void TestKaraokeScreen::queuePassesOverWhatDoesNotOpen()
{
    QFETCH(QStringList, queued);
    QFETCH(QString, plays);
    QFETCH(QString, said);
    const QString deleted = m_library + "/Supprimée - Entre-temps.mp4";
    QVERIFY(QFile::copy(m_library + "/Autre - Titre.mp4", deleted));
    m_state->playVideo("Artiste - Chanson");
    waitForPlayer(*m_state, "Artiste - Chanson");
    for (const QString &title : queued)
        m_state->enqueue(title);
    QVERIFY(QFile::remove(deleted));

    QSignalSpy snackBar(m_state.get(), &KaraokeScreenState::snackBarRequested);
    m_state->seekFromSlider(m_state->sliderMaximum()); // the song ends
    if (plays.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(!snackBar.isEmpty(), kPatience);
        QVERIFY(!m_state->player());
        QVERIFY(!m_state->opening());
        QCOMPARE(m_state->currentTitle(), "Artiste - Chanson");
    } else {
        waitForPlayer(*m_state, plays);
        QTRY_VERIFY_WITH_TIMEOUT(m_state->playing(), kPatience);
    }
    QVERIFY(!snackBar.isEmpty());
    QCOMPARE(snackBar.last().at(0).toString(), said);
    QCOMPARE(m_state->queue()->titles(), plays.isEmpty() ? QStringList{} : queued.mid(queued.indexOf(plays) + 1));
    // An engine let go ends on a thread of its own.
    QTRY_COMPARE_WITH_TIMEOUT(MpvHandle::liveCount(), plays.isEmpty() ? 0 : 1, kPatience);
}

// The window cannot draw (minimised without the system saying so, on
// another workspace...): nothing gives the engine a surface. A song, chosen
// or next of the queue, is not missing for that: it plays, heard, and the
// queue keeps the songs to come.
void TestKaraokeScreen::songOpensWhileNothingDraws_data()
{
    QTest::addColumn<bool>("fromQueue");
    QTest::newRow("chosen") << false;
    QTest::newRow("next of the queue") << true;
}

void TestKaraokeScreen::songOpensWhileNothingDraws()
{
    QFETCH(bool, fromQueue);
    PlayerOptions drawn = quietOptions();
    drawn.videoOutput = QStringLiteral("libmpv");
    drawn.surfaceWaitMs = 300;
    PlayerOptions::defaults() = drawn;
    QSignalSpy snackBar(m_state.get(), &KaraokeScreenState::snackBarRequested);
    m_state->enqueue("Autre - Titre");
    m_state->enqueue("Troisième - Chanson");
    if (fromQueue)
        m_state->playNext();
    else
        m_state->playVideo("Artiste - Chanson");
    const QString title = fromQueue ? "Autre - Titre" : "Artiste - Chanson";
    waitForPlayer(*m_state, title);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(m_state->player()->position() >= 1.0, 30000);
    QVERIFY(m_state->playing());
    QCOMPARE(m_state->currentTitle(), title);
    const QStringList toCome = fromQueue ? QStringList{"Troisième - Chanson"}
                                         : QStringList{"Autre - Titre", "Troisième - Chanson"};
    QCOMPARE(m_state->queue()->titles(), toCome);
    QVERIFY2(snackBar.isEmpty(), qPrintable(snackBar.value(0).value(0).toString()));
}

// A queue remembered from the last run holds titles that the library has
// lost since (deleted, or replaced under another name by an update): they
// are dropped once both the library and the queue are known, in either order.
void TestKaraokeScreen::restoredQueueLosesTitlesGoneFromTheLibrary_data()
{
    QTest::addColumn<bool>("songsFirst");
    QTest::addColumn<QStringList>("remembered");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QString>("said");
    const QStringList mixed{"Autre - Titre", "Jamais - Là", "Artiste - Chanson", "Disparue - Aussi"};
    const QString two = "2 chansons qui ne sont plus dans la bibliothèque ont été retirées de « À suivre ».";
    QTest::newRow("library known first") << true << mixed << QStringList{"Autre - Titre", "Artiste - Chanson"} << two;
    QTest::newRow("queue read first") << false << mixed << QStringList{"Autre - Titre", "Artiste - Chanson"} << two;
    QTest::newRow("one gone") << true << QStringList{"Jamais - Là", "Autre - Titre"} << QStringList{"Autre - Titre"}
                              << "« Jamais - Là » n'est plus dans la bibliothèque : retirée de « À suivre ».";
    QTest::newRow("all still there") << true << QStringList{"Autre - Titre"} << QStringList{"Autre - Titre"}
                                     << QString();
}

void TestKaraokeScreen::restoredQueueLosesTitlesGoneFromTheLibrary()
{
    QFETCH(bool, songsFirst);
    QFETCH(QStringList, remembered);
    QFETCH(QStringList, kept);
    QFETCH(QString, said);
    QTRY_VERIFY_WITH_TIMEOUT(m_state->findChild<SettingsStore *>()->isLoaded(), kPatience);
    for (const QString &title : remembered)
        m_state->enqueue(title);

    const SongList library(QList<SongEntry>{{"Artiste - Chanson", "1"}, {"Autre - Titre", "1"}, {"Troisième - Chanson", "1"}});
    m_state = std::make_unique<KaraokeScreenState>(); // a restart
    QSignalSpy snackBar(m_state.get(), &KaraokeScreenState::snackBarRequested);
    if (songsFirst)
        m_state->setSongs(library);
    QTRY_VERIFY_WITH_TIMEOUT(m_state->findChild<SettingsStore *>()->isLoaded(), kPatience);
    if (!songsFirst) {
        QCOMPARE(m_state->queue()->titles(), remembered); // nothing known yet to compare with
        m_state->setSongs(library);
    }
    QCOMPARE(m_state->queue()->titles(), kept);
    QCOMPARE(snackBar.count(), said.isEmpty() ? 0 : 1);
    if (!said.isEmpty())
        QCOMPARE(snackBar.at(0).at(0).toString(), said);

    // Once only: the library changing later (an update) leaves the queue be.
    m_state->enqueue("Jamais - Là");
    m_state->setSongs(SongList(QList<SongEntry>{{"Artiste - Chanson", "1"}}));
    QCOMPARE(m_state->queue()->titles(), kept + QStringList{"Jamais - Là"});
    m_state = std::make_unique<KaraokeScreenState>();
    QTRY_COMPARE_WITH_TIMEOUT(m_state->queue()->titles(), kept + QStringList{"Jamais - Là"}, kPatience); // what was kept is remembered
}

// Phones and the laptop queue songs through the party's queue: the rotation
// interleaves the singers, each song plays under its singer's name, a song
// that starts is its singer's turn, and the waits add up the videos' lengths.
void TestKaraokeScreen::singersTakeTurns()
{
    m_state->setSongs(testLibrary());
    PartyQueue *party = m_state->party();
    QTRY_VERIFY_WITH_TIMEOUT(m_state->queue()->ready(), kPatience);
    QCOMPARE(m_state->queue()->nowSinging(), ""); // nobody yet
    const quint64 first = party->add("Artiste - Chanson", "Léa", "tél-léa").id;
    QVERIFY(first != 0);
    QVERIFY(party->add("Troisième - Chanson", "Léa", "tél-léa").added());
    QVERIFY(party->add("Autre - Titre", "Zoé", "tél-zoé").added());
    m_state->enqueue("Duo - Avec guide"); // on the laptop
    QList<PartyEntry> entries = party->entries();
    QCOMPARE(singersOf(entries), (QStringList{"Léa", "Zoé", "Hôte", "Léa"}));
    QCOMPARE(titlesOf(entries),
             (QStringList{"Artiste - Chanson", "Autre - Titre", "Duo - Avec guide", "Troisième - Chanson"}));
    QCOMPARE(entries[0].id, first);
    QCOMPARE(entries[0].ownerKey, "tél-léa");
    QCOMPARE(entries[2].ownerKey, "");
    QCOMPARE(entries[0].songName, "Chanson");
    QCOMPARE(entries[0].artist, "Artiste");

    m_state->playNext();
    waitForPlayer(*m_state, "Artiste - Chanson");
    QCOMPARE(m_state->currentSinger(), "Léa");
    QTRY_VERIFY_WITH_TIMEOUT(m_state->playing() && m_state->player()->duration() > 0, kPatience);
    m_state->togglePlayPause(); // the time left holds still
    QTRY_VERIFY_WITH_TIMEOUT(!m_state->playing(), kPatience);
    const NowPlaying now = party->nowPlaying();
    QVERIFY(now.loaded);
    QCOMPARE(now.title, "Artiste - Chanson");
    QCOMPARE(now.songName, "Chanson");
    QCOMPARE(now.artist, "Artiste");
    QCOMPARE(now.singer, "Léa");
    QVERIFY2(now.secondsLeft > 0 && now.secondsLeft <= 5, qPrintable(QString::number(now.secondsLeft)));

    // Léa has just sung: a song she adds now waits behind the others', and
    // a newcomer goes ahead of her, behind those who came before.
    QVERIFY(party->add("Duo - Avec guide", "Léa", "tél-léa").added());
    QVERIFY(party->add("Artiste - Chanson", "Max", "tél-max").added());
    entries = party->entries();
    QCOMPARE(singersOf(entries), (QStringList{"Zoé", "Hôte", "Max", "Léa", "Léa"}));
    // Each wait is the one before and a video of 4 seconds.
    QTRY_VERIFY_WITH_TIMEOUT((entries = party->entries()).last().waitSeconds >= 0, kPatience);
    QCOMPARE(entries[0].waitSeconds, now.secondsLeft);
    for (qsizetype i = 1; i < entries.size(); ++i)
        QVERIFY2(std::abs(entries[i].waitSeconds - entries[i - 1].waitSeconds - 4) <= 1,
                 qPrintable(QStringLiteral("%1 then %2").arg(entries[i - 1].waitSeconds).arg(entries[i].waitSeconds)));

    // At the end of Léa's song, Zoé's turn.
    m_state->togglePlayPause();
    m_state->seekFromSlider(m_state->sliderMaximum());
    waitForPlayer(*m_state, "Autre - Titre");
    QCOMPARE(m_state->currentSinger(), "Zoé");
    QCOMPARE(singersOf(party->entries()), (QStringList{"Hôte", "Max", "Léa", "Léa"}));

    // A song chosen on the laptop is the host's, under the name typed.
    m_state->queue()->setHostName("Marc");
    m_state->playVideo("Troisième - Chanson");
    waitForPlayer(*m_state, "Troisième - Chanson");
    QCOMPARE(m_state->currentSinger(), "Marc");
    QCOMPARE(party->nowPlaying().singer, "Marc");

    // "Passer ce chanteur" on the queue's panel, which shows who sings.
    QCOMPARE(m_state->queue()->nowSinging(), "Marc");
    QCOMPARE(singersOf(party->entries()), (QStringList{"Hôte", "Max", "Léa", "Léa"}));
    m_state->queue()->skipNowSinging();
    QCOMPARE(singersOf(party->entries()), (QStringList{"Max", "Léa", "Léa"}));
    waitForPlayer(*m_state, "Duo - Avec guide");
    QCOMPARE(m_state->queue()->nowSinging(), "Hôte");
}

// "Passer ce chanteur". queued: "singer:title" in the order added (the
// first of the rotation plays first); skipped: the name given; plays: what
// is heard then (empty: nothing) and who sings it; left: what waits then.
void TestKaraokeScreen::skipSinger_data()
{
    QTest::addColumn<QStringList>("queued");
    QTest::addColumn<bool>("whileOpening");
    QTest::addColumn<QString>("skipped");
    QTest::addColumn<QString>("plays");
    QTest::addColumn<QString>("singer");
    QTest::addColumn<QStringList>("left");
    const QStringList three{"Léa:Artiste - Chanson", "Zoé:Autre - Titre", "Max:Duo - Avec guide"};
    QTest::newRow("the singer of the song playing")
        << three << false << "Léa" << "Autre - Titre" << "Zoé" << QStringList{"Duo - Avec guide"};
    QTest::newRow("the name typed otherwise") << three << false << "  LÉA " << "Autre - Titre" << "Zoé"
                                               << QStringList{"Duo - Avec guide"};
    QTest::newRow("a singer who waits goes behind the others")
        << three << false << "Zoé" << "Artiste - Chanson" << "Léa" << QStringList{"Duo - Avec guide", "Autre - Titre"};
    QTest::newRow("the last song stops") << QStringList{"Léa:Artiste - Chanson"} << false << "Léa" << "" << ""
                                         << QStringList{};
    QTest::newRow("the song being opened")
        << QStringList{"Léa:Artiste - Chanson", "Zoé:Autre - Titre"} << true << "Léa" << "Autre - Titre" << "Zoé"
        << QStringList{};
}

void TestKaraokeScreen::skipSinger()
{
    QFETCH(QStringList, queued);
    QFETCH(bool, whileOpening);
    QFETCH(QString, skipped);
    QFETCH(QString, plays);
    QFETCH(QString, singer);
    QFETCH(QStringList, left);
    m_state->setSongs(testLibrary());
    QTRY_VERIFY_WITH_TIMEOUT(m_state->queue()->ready(), kPatience);
    for (const QString &song : queued)
        QVERIFY(m_state->party()->add(song.section(u':', 1), song.section(u':', 0, 0), "tél").added());
    const QString first = m_state->queue()->titles().first();
    m_state->playNext();
    if (!whileOpening)
        waitForPlayer(*m_state, first);
    m_state->skipSinger(skipped);
    // At once, not at the end of the song.
    QCOMPARE(m_state->queue()->titles(), left);
    if (plays.isEmpty()) {
        QVERIFY(!m_state->opening());
        QVERIFY(!m_state->player());
    } else {
        waitForPlayer(*m_state, plays);
        QCOMPARE(m_state->currentSinger(), singer);
        QTRY_VERIFY_WITH_TIMEOUT(m_state->playing(), kPatience);
    }
    QCOMPARE(m_state->queue()->titles(), left);
    QTRY_COMPARE_WITH_TIMEOUT(MpvHandle::liveCount(), plays.isEmpty() ? 0 : 1, kPatience);
}

// A song's singer counts as singing from the moment the song is taken from
// the queue or chosen on the laptop, not once it has opened: while it opens,
// the panel, the phones and the TV already show who comes next, and the
// queue changes once. A song that cannot be opened gives its singer's turn
// back. sang: singers who sang before, the longest ago first; queued:
// "singer:title" in the order added; chosen: the laptop's choice (empty:
// the next of the queue); opening: the singers waiting while it opens;
// plays: what is heard then (empty: nothing), by singer; left: the singers
// waiting then; changes: the queue's changes from the choice on.
void TestKaraokeScreen::turnCountsFromTheChoice_data()
{
    QTest::addColumn<QStringList>("sang");
    QTest::addColumn<QStringList>("queued");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QStringList>("opening");
    QTest::addColumn<QString>("plays");
    QTest::addColumn<QString>("singer");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<int>("changes");
    const QStringList leaThenZoe{"Léa", "Zoé"};
    const QStringList hostThenLea{"Hôte", "Léa"};
    const QStringList twoSingers{"Hôte:Autre - Titre", "Léa:Troisième - Chanson"};
    QTest::newRow("the next of the queue")
        << leaThenZoe << QStringList{"Léa:Artiste - Chanson", "Zoé:Autre - Titre", "Léa:Troisième - Chanson"}
        << QString() << QStringList{"Zoé", "Léa"} << "Artiste - Chanson" << "Léa"
        << QStringList{"Zoé", "Léa"} << 1;
    QTest::newRow("the next of the queue, which does not open")
        << leaThenZoe << QStringList{"Léa:Cassé - Vidéo", "Zoé:Autre - Titre", "Léa:Troisième - Chanson"}
        << QString() << QStringList{"Zoé", "Léa"} << "Troisième - Chanson" << "Léa" << QStringList{"Zoé"} << 3;
    QTest::newRow("chosen on the laptop") << hostThenLea << twoSingers << "Artiste - Chanson"
                                          << QStringList{"Léa", "Hôte"} << "Artiste - Chanson" << "Hôte"
                                          << QStringList{"Léa", "Hôte"} << 1;
    QTest::newRow("chosen on the laptop, and missing") << hostThenLea << twoSingers << "Jamais - Là"
                                                       << QStringList{"Léa", "Hôte"} << QString() << QString()
                                                       << QStringList{"Hôte", "Léa"} << 2;
}

void TestKaraokeScreen::turnCountsFromTheChoice()
{
    QFETCH(QStringList, sang);
    QFETCH(QStringList, queued);
    QFETCH(QString, chosen);
    QFETCH(QStringList, opening);
    QFETCH(QString, plays);
    QFETCH(QString, singer);
    QFETCH(QStringList, left);
    QFETCH(int, changes);
    m_state->setSongs(SongList(testLibrary().entries() + QList<SongEntry>{{"Cassé - Vidéo", "1"}}));
    SongQueueModel *queue = m_state->queue();
    QTRY_VERIFY_WITH_TIMEOUT(queue->ready(), kPatience);
    for (const QString &name : sang)
        queue->markSung(name);
    for (const QString &song : queued)
        QVERIFY(m_state->party()->add(song.section(u':', 1), song.section(u':', 0, 0), "tél").added());
    // Every length read, so that only the choice changes the queue.
    QTRY_VERIFY_WITH_TIMEOUT(m_state->party()->entries().last().waitSeconds >= 0, kPatience);

    QSignalSpy changed(queue, &SongQueueModel::changed);
    QStringList firstEachTime;
    connect(queue, &SongQueueModel::changed, this,
            [&] { firstEachTime << (queue->count() ? queue->entries().first().singer : QString()); });
    if (chosen.isEmpty())
        m_state->playNext();
    else
        m_state->playVideo(chosen);
    QVERIFY(m_state->opening());
    QCOMPARE(singersOf(m_state->party()->entries()), opening);
    QCOMPARE(firstEachTime, opening.mid(0, 1));

    if (plays.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(!m_state->opening(), kPatience);
        QVERIFY(!m_state->player());
    } else {
        waitForPlayer(*m_state, plays);
        QCOMPARE(m_state->currentSinger(), singer);
    }
    QTest::qWait(100); // anything the song's start still had to tell
    QCOMPARE(singersOf(m_state->party()->entries()), left);
    QCOMPARE(changed.count(), changes);
}

// A song at 75 % lasts a third longer: the time left in the song heard and
// the length of each queued song count at the tempo each plays at (the one
// remembered for it). A tempo changed while the song plays moves every wait
// at once, and the phones are told once.
void TestKaraokeScreen::waitsFollowTheTempo()
{
    m_state->setSongs(testLibrary());
    PartyQueue *party = m_state->party();
    QTRY_VERIFY_WITH_TIMEOUT(m_state->queue()->ready(), kPatience);
    // Léa sang hers at 75 % last time: so she will again.
    SongTuning::remember(*m_state->findChild<SettingsStore *>(), "Autre - Titre", {0, 75});
    QVERIFY(party->add("Autre - Titre", "Léa", "tél").added());
    QVERIFY(party->add("Troisième - Chanson", "Zoé", "tél").added());
    m_state->playVideo("Artiste - Chanson");
    waitForPlayer(*m_state, "Artiste - Chanson");
    QTRY_VERIFY_WITH_TIMEOUT(m_state->playing() && m_state->player()->duration() > 0, kPatience);
    m_state->togglePlayPause(); // the time left holds still
    QTRY_VERIFY_WITH_TIMEOUT(!m_state->playing(), kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(party->entries().last().waitSeconds >= 0, kPatience);

    QSignalSpy changed(party, &PartyQueue::changed);
    m_state->changeTempo(-5);
    QCOMPARE(m_state->tempo(), 75);
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, kPatience);
    MpvPlayer *player = m_state->player();
    const double video = player->duration();
    const int left = int(std::ceil((video - player->position()) / 0.75));
    QCOMPARE(party->nowPlaying().secondsLeft, left);
    const QList<PartyEntry> entries = party->entries();
    QCOMPARE(entries[0].title, "Autre - Titre");
    QCOMPARE(entries[0].waitSeconds, left);
    // The same video, at 75 %.
    const double hers = entries[1].waitSeconds - entries[0].waitSeconds;
    QVERIFY2(std::abs(hers - video / 0.75) <= 0.6,
             qPrintable(QStringLiteral("%1 s for a video of %2 s").arg(hers).arg(video)));
    QTest::qWait(100);
    QCOMPARE(changed.count(), 1);
}

// What the phones' server hears: one signal for each change of the queue or
// of the song, none as the song goes on.
void TestKaraokeScreen::partyTellsEachChangeOnce()
{
    m_state->setSongs(testLibrary());
    PartyQueue *party = m_state->party();
    QTRY_VERIFY_WITH_TIMEOUT(m_state->queue()->ready(), kPatience);
    m_state->playVideo("Artiste - Chanson");
    waitForPlayer(*m_state, "Artiste - Chanson");
    QTRY_VERIFY_WITH_TIMEOUT(m_state->playing() && m_state->player()->duration() > 0, kPatience);

    QSignalSpy changed(party, &PartyQueue::changed);
    const double from = m_state->player()->position();
    QTRY_VERIFY_WITH_TIMEOUT(m_state->player()->position() >= from + 1, kPatience);
    QCOMPARE(changed.count(), 0); // the song went on
    const quint64 added = party->add("Autre - Titre", "Léa", "tél").id;
    QCOMPARE(changed.count(), 1);
    party->togglePlayPause();
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, kPatience);
    QCOMPARE(party->nowPlaying().playing, false);
    party->setVolume(0.3);
    party->setVolume(0.3);
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 3, kPatience);
    QCOMPARE(party->nowPlaying().volume, 0.3);
    party->changeKey(1);
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 4, kPatience);
    QCOMPARE(party->nowPlaying().keyShift, 1);
    QVERIFY(!party->remove(added + 1000));
    QVERIFY(!party->move(added + 1000, 0));
    QVERIFY(party->remove(added));
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 5, kPatience);

    // Another song: the queue gives it at once (one change); the song heard
    // goes, and the next comes with its title, singer and duration, each
    // told once the player has settled them all.
    QVERIFY(party->add("Autre - Titre", "Léa", "tél").added());
    changed.clear();
    party->next();
    QCOMPARE(changed.count(), 1);
    waitForPlayer(*m_state, "Autre - Titre");
    QTRY_VERIFY_WITH_TIMEOUT(party->nowPlaying().singer == "Léa", kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 3, kPatience); // the song gone, the new one
}

void TestKaraokeScreen::partyRefusesWhatCannotBeQueued()
{
    m_state->setSongs(testLibrary());
    PartyQueue *party = m_state->party();
    // The remembered queue is read on another thread: not yet.
    QVERIFY(!m_state->queue()->ready());
    QCOMPARE(party->add("Artiste - Chanson", "Léa", "tél").error,
             "La file d'attente se prépare : réessayez dans un instant.");
    QTRY_VERIFY_WITH_TIMEOUT(m_state->queue()->ready(), kPatience);
    QCOMPARE(party->add("Jamais - Là", "Léa", "tél").error, "Cette chanson n'est pas dans la bibliothèque.");
    QCOMPARE(party->add("../../etc/passwd", "Léa", "tél").error, "Cette chanson n'est pas dans la bibliothèque.");
    QCOMPARE(party->add("Artiste - Chanson", "", "tél").error, "Indiquez votre prénom.");
    QVERIFY(party->entries().isEmpty());
    // The library an update brings is what may be added from then on.
    m_state->setSongs(SongList(QList<SongEntry>{{"Jamais - Là", "1"}}));
    QVERIFY(party->add("Jamais - Là", "Léa", "tél").added());
    QCOMPARE(party->add("Artiste - Chanson", "Léa", "tél").error, "Cette chanson n'est pas dans la bibliothèque.");
}

// A queue as full as it may be, remembered: a song added on the laptop is
// refused, and the host is told.
void TestKaraokeScreen::fullQueueSaysSo()
{
    QueueState full;
    for (int i = 0; i < kQueueMostEntries; ++i)
        full.entries.append({quint64(i + 1), "Autre - Titre", "Léa", "tél", false});
    full.lastId = quint64(kQueueMostEntries);
    m_state.reset();
    SettingsStore::flush();
    QSettings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
              QCoreApplication::applicationName())
        .setValue("queue/state", storedQueueText(full));
    m_state = std::make_unique<KaraokeScreenState>();
    QTRY_VERIFY_WITH_TIMEOUT(m_state->queue()->ready(), kPatience);
    QCOMPARE(m_state->queue()->count(), kQueueMostEntries);
    QSignalSpy snackBar(m_state.get(), &KaraokeScreenState::snackBarRequested);
    m_state->enqueue("Artiste - Chanson");
    QCOMPARE(m_state->queue()->count(), kQueueMostEntries);
    QCOMPARE(snackBar.count(), 1);
    QCOMPARE(snackBar.at(0).at(0).toString(), "La file d'attente est pleine (500 chansons).");
    m_state->queue()->remove(0);
    m_state->enqueue("Artiste - Chanson");
    QCOMPARE(snackBar.count(), 1);
    // The host has not sung yet either, but Léa came first.
    QCOMPARE(m_state->queue()->titles().indexOf("Artiste - Chanson"), 1);
}

// The player's keys, each with what it does to a song that plays ("paused",
// "volume V", "key K", "tempo T", "forward", "back", "next"), or the view it
// asks for ("full screen", "leave full screen", "search"); "nothing" for a
// key that is not the player's (it goes on to whoever wants it).
void TestKaraokeScreen::playerKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("autoRepeat");
    QTest::addColumn<QString>("effect");
    const int none = 0, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, keypad = Qt::KeypadModifier;
    QTest::newRow("Space") << int(Qt::Key_Space) << none << false << "paused";
    QTest::newRow("K") << int(Qt::Key_K) << none << false << "paused";
    QTest::newRow("K with Caps Lock or Shift") << int(Qt::Key_K) << shift << false << "paused";
    QTest::newRow("Space held: its repeats do not toggle") << int(Qt::Key_Space) << none << true << "playing";
    QTest::newRow("Ctrl+K is not the player's") << int(Qt::Key_K) << ctrl << false << "nothing";
    QTest::newRow("Up") << int(Qt::Key_Up) << none << false << "volume 0.55";
    QTest::newRow("keypad Down") << int(Qt::Key_Down) << keypad << false << "volume 0.45";
    QTest::newRow("Up held") << int(Qt::Key_Up) << none << true << "volume 0.55";
    QTest::newRow("Shift+Up is not the player's") << int(Qt::Key_Up) << shift << false << "nothing";
    QTest::newRow("M") << int(Qt::Key_M) << none << false << "volume 0";
    QTest::newRow("Ctrl+Up") << int(Qt::Key_Up) << ctrl << false << "key 3";
    QTest::newRow("Ctrl+Down") << int(Qt::Key_Down) << ctrl << false << "key 1";
    QTest::newRow("Ctrl+Right") << int(Qt::Key_Right) << ctrl << false << "tempo 105";
    QTest::newRow("Ctrl+Left") << int(Qt::Key_Left) << ctrl << false << "tempo 95";
    QTest::newRow("Ctrl+R") << int(Qt::Key_R) << ctrl << false << "key 0";
    QTest::newRow("Right") << int(Qt::Key_Right) << none << false << "forward";
    QTest::newRow("Left") << int(Qt::Key_Left) << none << false << "back";
    QTest::newRow("N") << int(Qt::Key_N) << none << false << "next";
    QTest::newRow("F") << int(Qt::Key_F) << none << false << "full screen";
    QTest::newRow("F11") << int(Qt::Key_F11) << none << false << "full screen";
    QTest::newRow("Escape") << int(Qt::Key_Escape) << none << false << "leave full screen";
    QTest::newRow("Ctrl+F") << int(Qt::Key_F) << ctrl << false << "search";
    QTest::newRow("slash") << int(Qt::Key_Slash) << none << false << "search";
    QTest::newRow("slash on a French keyboard (Shift+:)") << int(Qt::Key_Slash) << shift << false << "search";
    QTest::newRow("keypad slash") << int(Qt::Key_Slash) << keypad << false << "search";
    QTest::newRow("Q is not the player's") << int(Qt::Key_Q) << none << false << "nothing";
}

void TestKaraokeScreen::playerKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, autoRepeat);
    QFETCH(QString, effect);
    m_state->enqueue("Autre - Titre");
    m_state->playVideo("Artiste - Chanson");
    waitForPlayer(*m_state, "Artiste - Chanson");
    QTRY_VERIFY_WITH_TIMEOUT(m_state->playing(), kPatience);
    m_state->setVolumeFromSlider(0.5);
    m_state->changeKey(2);
    m_state->seekFromSlider(2);
    QTRY_VERIFY_WITH_TIMEOUT(m_state->player()->position() >= 2, kPatience);
    m_state->togglePlayPause(); // paused at 2 s, so that a seek is seen whole
    QTRY_VERIFY_WITH_TIMEOUT(!m_state->playing(), kPatience);
    m_state->togglePlayPause();
    QTRY_VERIFY_WITH_TIMEOUT(m_state->playing(), kPatience);
    const double before = m_state->player()->position();

    QSignalSpy fullScreen(m_state.get(), &KaraokeScreenState::fullScreenToggleRequested);
    QSignalSpy leave(m_state.get(), &KaraokeScreenState::fullScreenLeaveRequested);
    QSignalSpy search(m_state.get(), &KaraokeScreenState::searchRequested);
    QCOMPARE(m_state->pressKey(key, modifiers, autoRepeat), effect != "nothing");

    const QStringList words = effect.split(u' ');
    if (effect == "paused") {
        QTRY_VERIFY_WITH_TIMEOUT(!m_state->playing(), kPatience);
    } else if (effect == "playing" || effect == "nothing") {
        QTest::qWait(200);
        QVERIFY(m_state->playing());
        QCOMPARE(m_state->volume(), 0.5);
        QCOMPARE(m_state->keyShift(), 2);
    } else if (words[0] == "volume") {
        QCOMPARE(m_state->volume(), words[1].toDouble());
    } else if (words[0] == "key") {
        QCOMPARE(m_state->keyShift(), words[1].toInt());
    } else if (words[0] == "tempo") {
        QCOMPARE(m_state->tempo(), words[1].toInt());
    } else if (effect == "forward") {
        QTRY_VERIFY_WITH_TIMEOUT(!m_state->playing(), kPatience); // five seconds on is the end of this song
    } else if (effect == "back") {
        QTRY_VERIFY_WITH_TIMEOUT(m_state->player()->position() < before - 1, kPatience);
    } else if (effect == "next") {
        waitForPlayer(*m_state, "Autre - Titre");
    } else {
        QCOMPARE(fullScreen.count(), effect == "full screen" ? 1 : 0);
        QCOMPARE(leave.count(), effect == "leave full screen" ? 1 : 0);
        QCOMPARE(search.count(), effect == "search" ? 1 : 0);
    }
}


// A song counts as sung once 30 seconds of it have played: not a seek past
// 0:30, not a pause. Played at four times its tempo to keep the test short.
void TestKaraokeScreen::sungAfterThirtySecondsPlayed()
{
    const QString video = testVideo(36.0);
    QVERIFY(!video.isEmpty());
    const QString title = "Longue - Chanson";
    if (!QFile::exists(m_library + u'/' + title + ".mp4"))
        QVERIFY(QFile::copy(video, m_library + u'/' + title + ".mp4"));
    QTemporaryDir data;
    SongMemory memory(data.path());
    QTRY_VERIFY_WITH_TIMEOUT(memory.available(), kPatience);
    m_state->setMemory(&memory);
    const SungTracker &tracker = *m_state->findChild<SungTracker *>();
    double positionWhenSung = -1;
    connect(&tracker, &SungTracker::sung, this, [&] { positionWhenSung = m_state->player()->position(); });
    QSignalSpy sung(&tracker, &SungTracker::sung);

    m_state->playVideo(title);
    waitForPlayer(*m_state, title);
    MpvPlayer *player = m_state->player();
    player->setTempo(4.0);
    QTRY_VERIFY_WITH_TIMEOUT(player->position() >= 5, kPatience);
    m_state->togglePlayPause();
    QTRY_VERIFY_WITH_TIMEOUT(!m_state->playing(), kPatience);
    const double beforePause = tracker.playedSeconds();
    QVERIFY2(beforePause >= 4 && beforePause <= 8, qPrintable(QString::number(beforePause)));
    QTest::qWait(600);
    m_state->seekFromSlider(31); // while paused
    QTRY_VERIFY_WITH_TIMEOUT(player->position() >= 31, kPatience);
    m_state->togglePlayPause();
    QTRY_VERIFY_WITH_TIMEOUT(!m_state->playing() && player->position() >= 35.5, kPatience); // the end
    QCOMPARE(sung.count(), 0);
    const double beforeAgain = tracker.playedSeconds();
    QVERIFY2(beforeAgain <= beforePause + 6, qPrintable(QString::number(beforeAgain)));

    m_state->togglePlayPause(); // again from the start: the rest of the 30 seconds
    QTRY_COMPARE_WITH_TIMEOUT(sung.count(), 1, 30000);
    const double expected = 30 - beforeAgain;
    QVERIFY2(std::abs(positionWhenSung - expected) <= 2.5,
             qPrintable(QStringLiteral("sung at %1 s, expected near %2 s").arg(positionWhenSung).arg(expected)));
    QCOMPARE(sung.at(0).at(0).toString(), title);
    QCOMPARE(memory.history().value(0).title, title);
    QCOMPARE(memory.history().value(0).singer, "Hôte"); // chosen on the laptop
    QTRY_VERIFY_WITH_TIMEOUT(!m_state->playing(), kPatience);
    QCOMPARE(sung.count(), 1); // once per opening
}

QTEST_MAIN(TestKaraokeScreen)
#include "tst_karaoke_screen.moc"
