// The player screen's state over real libmpv (no picture, no sound) playing
// short videos made by ffmpeg.
#include "catalogue_builder.h"
#include "env_guard.h"
#include "playback/mpv_handle.h"
#include "screens/karaoke_screen_state.h"
#include "stdout_capture.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <mpv/client.h>

using namespace vexalo;

namespace {

double engineVolume(MpvPlayer *player)
{
    double volume = -1;
    mpv_get_property(player->rawHandle(), "volume", MPV_FORMAT_DOUBLE, &volume);
    return volume;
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
    void replayNearTheStartStartsFromZero();
    void brokenFile();
    void missingFileStopsThePlayingSong();
    void overlappingChoicesLeaveOnePlayer();
    void screenGoneDisposesItsPlayer();
    void controlsWithoutPlayerDoNothing();

private:
    void waitForPlayer(KaraokeScreenState &state, const QString &title);

    QTemporaryDir m_home;
    QString m_library;
    EnvGuard m_env;
    std::unique_ptr<KaraokeScreenState> m_state;
};

void TestKaraokeScreen::initTestCase()
{
    PlayerOptions::defaults() = {QStringLiteral("null"), QStringLiteral("null")};
    m_env.unset("USERPROFILE");
    m_env.set("HOME", m_home.path().toUtf8());
    m_library = m_home.path() + "/Documents/VexaloKaraokeVideos";
    QVERIFY(QDir().mkpath(m_library));
    const QString video = testVideo(4.0);
    QVERIFY(!video.isEmpty());
    for (const char *name : {"Artiste - Chanson", "Autre - Titre", "Troisième - Chanson"})
        QVERIFY(QFile::copy(video, m_library + u'/' + QString::fromUtf8(name) + ".mp4"));
    QFile broken(m_library + "/Cassé - Vidéo.mp4");
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("ceci n'est pas une vidéo");
}

void TestKaraokeScreen::init()
{
    m_state = std::make_unique<KaraokeScreenState>();
}

void TestKaraokeScreen::cleanup()
{
    m_state.reset();
    // Every player the screen made is gone with it.
    QTRY_COMPARE(MpvHandle::liveCount(), 0);
}

void TestKaraokeScreen::waitForPlayer(KaraokeScreenState &state, const QString &title)
{
    QTRY_VERIFY_WITH_TIMEOUT(state.player() && state.currentTitle() == title && !state.opening(), 10000);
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
    QTRY_VERIFY(m_state->playing());
    QTRY_COMPARE(m_state->durationText(), "00:04");
    QCOMPARE(m_state->sliderMaximum(), 4);
    QTRY_VERIFY_WITH_TIMEOUT(m_state->sliderValue() >= 1, 5000);
    QVERIFY(positionChanged.count() > 2);
    QCOMPARE(m_state->positionText(), KaraokeScreenState::formatDuration(m_state->player()->position()));
}

void TestKaraokeScreen::playPauseSeekAndEnd()
{
    m_state->playVideo("Artiste - Chanson");
    waitForPlayer(*m_state, "Artiste - Chanson");
    QTRY_VERIFY(m_state->playing());

    QSignalSpy playingChanged(m_state.get(), &KaraokeScreenState::playingChanged);
    m_state->togglePlayPause();
    QTRY_VERIFY(!m_state->playing());
    m_state->tapVideo();
    QTRY_VERIFY(m_state->playing());
    QVERIFY(playingChanged.count() >= 2);

    m_state->seekFromSlider(2.9); // whole seconds: 2
    QTRY_COMPARE(m_state->positionText(), "00:02");

    m_state->seekFromSlider(3.0);
    QTRY_VERIFY_WITH_TIMEOUT(!m_state->playing(), 5000); // the end of the song
    QCOMPARE(m_state->sliderValue(), m_state->sliderMaximum());
    QVERIFY(m_state->player()); // the last picture stays

    m_state->togglePlayPause(); // play again from the start
    QTRY_VERIFY(m_state->playing());
    QTRY_VERIFY(m_state->player()->position() < 2);
}

void TestKaraokeScreen::volumeAndMute()
{
    QCOMPARE(m_state->volume(), 1.0);
    m_state->playVideo("Artiste - Chanson");
    waitForPlayer(*m_state, "Artiste - Chanson");
    MpvPlayer *player = m_state->player();
    QTRY_COMPARE(engineVolume(player), 100.0);

    QSignalSpy volumeChanged(m_state.get(), &KaraokeScreenState::volumeChanged);
    m_state->setVolumeFromSlider(0.35);
    QTRY_COMPARE(engineVolume(player), 35.0);
    m_state->toggleMute();
    QCOMPARE(m_state->volume(), 0.0);
    QTRY_COMPARE(engineVolume(player), 0.0);
    m_state->toggleMute(); // unmuting restores full volume
    QCOMPARE(m_state->volume(), 1.0);
    QTRY_COMPARE(engineVolume(player), 100.0);
    QCOMPARE(volumeChanged.count(), 3);

    // A new song is heard at the volume the slider shows.
    m_state->setVolumeFromSlider(0.35);
    m_state->playVideo("Autre - Titre");
    waitForPlayer(*m_state, "Autre - Titre");
    QTRY_COMPARE(engineVolume(m_state->player()), 35.0);
}

void TestKaraokeScreen::replayNearTheStartStartsFromZero()
{
    m_state->playVideo("Artiste - Chanson");
    waitForPlayer(*m_state, "Artiste - Chanson");
    m_state->seekFromSlider(3);
    QTRY_VERIFY(m_state->player()->position() >= 3);
    m_state->togglePlayPause();
    QTRY_VERIFY(!m_state->playing());

    m_state->replay10();
    QTRY_VERIFY(m_state->player()->position() < 0.5);
}

void TestKaraokeScreen::brokenFile()
{
    m_state->playVideo("Artiste - Chanson");
    waitForPlayer(*m_state, "Artiste - Chanson");

    QSignalSpy snackBar(m_state.get(), &KaraokeScreenState::snackBarRequested);
    StdoutCapture out;
    m_state->playVideo("Cassé - Vidéo");
    QTRY_COMPARE_WITH_TIMEOUT(snackBar.count(), 1, 10000);
    const QString text = snackBar.at(0).at(0).toString();
    QVERIFY2(text.startsWith("Erreur lors de la lecture de la vidéo : "), qPrintable(text));
    QCOMPARE(text, "Erreur lors de la lecture de la vidéo : format de fichier non reconnu");
    QVERIFY(out.text().endsWith(text.toUtf8() + "\n"));
    QVERIFY(!m_state->player());
    QVERIFY(!m_state->videoController());
    QCOMPARE(m_state->currentTitle(), "Artiste - Chanson"); // the last song opened
    QTRY_COMPARE(MpvHandle::liveCount(), 0);
}

void TestKaraokeScreen::missingFileStopsThePlayingSong()
{
    m_state->playVideo("Artiste - Chanson");
    waitForPlayer(*m_state, "Artiste - Chanson");

    QSignalSpy snackBar(m_state.get(), &KaraokeScreenState::snackBarRequested);
    m_state->playVideo("Absente");
    QCOMPARE(snackBar.count(), 1);
    QCOMPARE(snackBar.at(0).at(0).toString(), "La vidéo \"Absente\" est introuvable.");
    QVERIFY(!m_state->player());
    QCOMPARE(m_state->currentTitle(), "Artiste - Chanson");
    QTRY_COMPARE(MpvHandle::liveCount(), 0);
}

void TestKaraokeScreen::overlappingChoicesLeaveOnePlayer()
{
    const QStringList choices{"Artiste - Chanson", "Autre - Titre", "Troisième - Chanson", "Autre - Titre",
                              "Artiste - Chanson", "Troisième - Chanson"};
    for (const QString &title : choices) {
        m_state->playVideo(title);
        QVERIFY(MpvHandle::liveCount() <= 2); // the one being replaced goes as it can
        QTest::qWait(15);
    }
    waitForPlayer(*m_state, "Troisième - Chanson");
    QTRY_COMPARE(MpvHandle::liveCount(), 1);
    QTRY_VERIFY(m_state->playing());

    // A choice made while the previous one is still opening.
    m_state->playVideo("Autre - Titre");
    m_state->playVideo("Artiste - Chanson");
    waitForPlayer(*m_state, "Artiste - Chanson");
    QTRY_COMPARE(MpvHandle::liveCount(), 1);
}

void TestKaraokeScreen::screenGoneDisposesItsPlayer()
{
    m_state->playVideo("Artiste - Chanson");
    waitForPlayer(*m_state, "Artiste - Chanson");
    m_state->playVideo("Autre - Titre"); // still opening when the screen goes
    QCOMPARE(MpvHandle::liveCount() >= 1, true);
    m_state.reset();
    QTRY_COMPARE(MpvHandle::liveCount(), 0);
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

QTEST_GUILESS_MAIN(TestKaraokeScreen)
#include "tst_karaoke_screen.moc"
