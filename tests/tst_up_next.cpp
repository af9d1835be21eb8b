// Who comes next, as the player screen decides it over real libmpv (no
// picture, no sound): the board between songs with the next five songs,
// their singers and when each should start, the phones' code while the
// remote listens, and the band over the last 20 seconds heard of a song.
#include "patience.h"
#include "catalogue_builder.h"
#include "env_guard.h"
#include "playback/mpv_handle.h"
#include "party/party_queue.h"
#include "playback/mpv_player.h"
#include "remote/remote_state.h"
#include "screens/karaoke_screen_state.h"
#include "screens/up_next_state.h"
#include "settings_sandbox.h"
#include "widgets/song_queue_model.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>
#include <memory>

using namespace vexalo;

namespace {

// 150 s, then 4 s: the waits of the board read in minutes, and a song is
// long enough to have a beginning outside the band's last seconds.
const QString kLong = QStringLiteral("Lent - Longue histoire");
const QString kShort = QStringLiteral("Vif - Refrain court");
constexpr double kLongSeconds = 150;

PlayerOptions quietOptions()
{
    PlayerOptions options;
    options.videoOutput = QStringLiteral("null");
    options.audioOutput = QStringLiteral("null");
    options.spareEngine = false;
    return options;
}

QStringList field(const QVariantList &entries, const char *name)
{
    QStringList values;
    for (const QVariant &entry : entries)
        values << entry.toMap().value(QString::fromLatin1(name)).toString();
    return values;
}

} // namespace

class TestUpNext : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void whenText_data();
    void whenText();
    void board_data();
    void board();
    void boardAndBandFollowTheSong();
    void bandOverTheLastSecondsHeard_data();
    void bandOverTheLastSecondsHeard();
    void boardFollowsTheRemote();

private:
    // The long song playing, at that many seconds from its end.
    void playLongSongAt(double secondsLeft);
    void waitForSong(const QString &title);

    QTemporaryDir m_home;
    EnvGuard m_env;
    std::unique_ptr<KaraokeScreenState> m_karaoke;
    std::unique_ptr<RemoteState> m_remote;
    std::unique_ptr<UpNextState> m_upNext;
};

void TestUpNext::initTestCase()
{
    std::setlocale(LC_NUMERIC, "C");
    PlayerOptions::defaults() = quietOptions();
    useTemporarySettings();
    m_env.unset("USERPROFILE");
    m_env.set("HOME", QFile::encodeName(m_home.path()));
    m_env.set("VEXALO_REMOTE_ADDRESS", "127.0.0.1");
    m_env.set("VEXALO_REMOTE_PORT", "0");
    const QString library = m_home.path() + "/Documents/VexaloKaraokeVideos";
    QVERIFY(QDir().mkpath(library));
    const QString shortVideo = testVideo(4.0);
    QVERIFY(!shortVideo.isEmpty());
    QVERIFY(QFile::copy(shortVideo, library + u'/' + kShort + ".mp4"));
    // Small and slow: made in a moment.
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=navy:s=160x90:r=5", "-f", "lavfi", "-i",
                  "sine=frequency=440:sample_rate=44100", "-t", QString::number(kLongSeconds), "-c:v", "libx264",
                  "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                  library + u'/' + kLong + ".mp4"});
    QVERIFY(ffmpeg.waitForFinished(120'000) && ffmpeg.exitCode() == 0);
}

void TestUpNext::init()
{
    clearTemporarySettings();
    m_karaoke = std::make_unique<KaraokeScreenState>();
    m_karaoke->setSongs(SongList(QList<SongEntry>{{kLong, "1"}, {kShort, "1"}}));
    m_remote = std::make_unique<RemoteState>();
    m_remote->setParty(m_karaoke->party());
    m_upNext = std::make_unique<UpNextState>();
    m_upNext->setKaraoke(m_karaoke.get());
    m_upNext->setRemote(m_remote.get());
    QTRY_VERIFY_WITH_TIMEOUT(m_remote->ready() && m_karaoke->queue()->ready(), kPatience);
}

void TestUpNext::cleanup()
{
    m_upNext.reset();
    m_remote.reset();
    m_karaoke.reset();
    QTRY_COMPARE_WITH_TIMEOUT(MpvHandle::liveCount(), 0, kPatience);
}

void TestUpNext::waitForSong(const QString &title)
{
    QTRY_VERIFY_WITH_TIMEOUT(m_karaoke->player() && m_karaoke->currentTitle() == title && !m_karaoke->opening()
                                 && m_karaoke->player()->duration() > 0,
                             kPatience);
}

void TestUpNext::playLongSongAt(double secondsLeft)
{
    m_karaoke->playVideo(kLong);
    waitForSong(kLong);
    MpvPlayer *player = m_karaoke->player();
    const double target = player->duration() - secondsLeft;
    player->seek(target);
    QTRY_VERIFY_WITH_TIMEOUT(player->position() >= target && player->position() < target + 1.5, kPatience);
}

void TestUpNext::whenText_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<bool>("firstBetweenSongs");
    QTest::addColumn<QString>("text");
    QTest::newRow("the first, nothing playing") << 0.0 << true << "maintenant";
    QTest::newRow("a length being read") << -1.0 << false << "";
    QTest::newRow("the first, a song ending") << 0.0 << false << "dans moins d'une minute";
    QTest::newRow("59.6 s is not a minute") << 59.6 << false << "dans moins d'une minute";
    QTest::newRow("a minute") << 60.0 << false << "dans environ 1 min";
    QTest::newRow("89 s rounds down") << 89.0 << false << "dans environ 1 min";
    QTest::newRow("90 s rounds up") << 90.0 << false << "dans environ 2 min";
    QTest::newRow("6 min") << 389.0 << false << "dans environ 6 min";
    QTest::newRow("59 min") << 3569.0 << false << "dans environ 59 min";
    QTest::newRow("rounds up to the hour") << 3590.0 << false << "dans environ 1 h";
    QTest::newRow("an hour and five") << 3900.0 << false << "dans environ 1 h 05";
    QTest::newRow("two hours and a half") << 9000.0 << false << "dans environ 2 h 30";
}

void TestUpNext::whenText()
{
    QFETCH(double, seconds);
    QFETCH(bool, firstBetweenSongs);
    QFETCH(QString, text);
    QCOMPARE(UpNextState::whenText(seconds, firstBetweenSongs), text);
}

// Before any song: what the board lists, for queues of every size, with the
// remote on and off. Each song has its own singer, so they come in the order
// queued; names come as typed.
void TestUpNext::board_data()
{
    QTest::addColumn<QStringList>("queued");
    QTest::addColumn<bool>("remoteOn");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QStringList>("whens");
    QTest::addColumn<QString>("more");

    QTest::newRow("nothing queued, no remote") << QStringList() << false << false << QStringList() << "";
    QTest::newRow("nothing queued, the remote on") << QStringList() << true << true << QStringList() << "";
    QTest::newRow("one song") << QStringList{kShort} << false << true << QStringList{"maintenant"} << "";
    const QStringList five{"maintenant", "dans environ 3 min", "dans environ 5 min", "dans environ 5 min",
                           "dans environ 5 min"};
    QTest::newRow("six songs") << QStringList{kLong, kLong, kShort, kShort, kShort, kShort} << false << true << five
                               << "et 1 autre chanson";
    QTest::newRow("eight songs, the remote on")
        << QStringList{kLong, kLong, kShort, kShort, kShort, kShort, kShort, kShort} << true << true << five
        << "et 3 autres chansons";
}

void TestUpNext::board()
{
    QFETCH(QStringList, queued);
    QFETCH(bool, remoteOn);
    QFETCH(bool, shown);
    QFETCH(QStringList, whens);
    QFETCH(QString, more);

    m_remote->setEnabled(remoteOn);
    QCOMPARE(m_remote->listening(), remoteOn);
    QStringList singers;
    for (int i = 0; i < queued.size(); ++i) {
        singers << (i == 1 ? QStringLiteral("<b>Marc</b>") : QStringLiteral("Chanteur %1").arg(i + 1));
        QVERIFY(m_karaoke->party()->add(queued[i], singers.last(), QString()).added());
    }
    singers = singers.mid(0, UpNextState::kBoardEntries);

    QCOMPARE(m_upNext->boardShown(), shown);
    QCOMPARE(m_upNext->inviteShown(), remoteOn);
    QCOMPARE(m_upNext->link(), remoteOn ? m_remote->guestUrl() : QString());
    QCOMPARE(field(m_upNext->entries(), "singer"), singers);
    QStringList names;
    for (int i = 0; i < singers.size(); ++i)
        names << (queued[i] == kLong ? QStringLiteral("Longue histoire") : QStringLiteral("Refrain court"));
    QCOMPARE(field(m_upNext->entries(), "songName"), names);
    // The waits once the videos' lengths are read.
    QTRY_COMPARE_WITH_TIMEOUT(field(m_upNext->entries(), "when"), whens, kPatience);
    QCOMPARE(m_upNext->moreText(), more);
    QVERIFY(!m_upNext->bandShown());
}

// One evening's song: the board goes while a song opens and plays, the band
// comes for its last seconds when a song waits, and once the last song has
// played to its end the board comes back over its last picture as soon as
// a song is queued.
void TestUpNext::boardAndBandFollowTheSong()
{
    SongQueueModel *queue = m_karaoke->queue();
    QVERIFY(m_karaoke->party()->add(kLong, QStringLiteral("Léa"), QString()).added());
    QVERIFY(m_upNext->boardShown());
    QSignalSpy board(m_upNext.get(), &UpNextState::boardChanged);
    m_karaoke->playNext();
    QVERIFY(!m_upNext->boardShown()); // opening
    waitForSong(kLong);
    QVERIFY(!m_upNext->boardShown());
    QVERIFY(!m_upNext->bandShown()); // nothing waits

    QVERIFY(m_karaoke->party()->add(kShort, QStringLiteral("<i>Marc</i>"), QString()).added());
    QVERIFY(!m_upNext->boardShown());
    QVERIFY(!m_upNext->bandShown()); // far from the end
    // The song goes on: its position reports are no news (at 40 s, 110 s
    // before the next song: its wait reads 2 min for a while yet).
    MpvPlayer *player = m_karaoke->player();
    player->seek(40);
    QTRY_VERIFY_WITH_TIMEOUT(player->position() >= 40 && player->position() < 45, kPatience);
    QSignalSpy band(m_upNext.get(), &UpNextState::bandChanged);
    board.clear();
    QSignalSpy reports(player, &MpvPlayer::positionChanged);
    QTRY_VERIFY_WITH_TIMEOUT(reports.count() >= 5, kPatience);
    QCOMPARE(board.count(), 0);
    QCOMPARE(band.count(), 0);

    player->seek(kLongSeconds - 12);
    QTRY_VERIFY_WITH_TIMEOUT(m_upNext->bandShown(), kPatience);
    QCOMPARE(m_upNext->bandText(), QStringLiteral("Prochain : <i>Marc</i> — Refrain court"));
    QVERIFY(!m_upNext->boardShown());
    player->seek(60);
    QTRY_VERIFY_WITH_TIMEOUT(!m_upNext->bandShown(), kPatience);
    QCOMPARE(m_upNext->bandText(), QString());

    // No song left to come: no band.
    queue->remove(0);
    player->seek(kLongSeconds - 12);
    QTRY_VERIFY_WITH_TIMEOUT(player->position() >= kLongSeconds - 12, kPatience);
    QVERIFY(!m_upNext->bandShown());

    // The end, nothing queued, no remote: the last picture stays, alone.
    player->seek(kLongSeconds);
    QTRY_VERIFY_WITH_TIMEOUT(!m_karaoke->playing() && player->position() >= kLongSeconds - 0.5, kPatience);
    QCOMPARE(m_karaoke->player(), player);
    QVERIFY(!m_upNext->boardShown());
    QVERIFY(!m_upNext->bandShown());
    // A phone queues a song: the board shows it, the one to sing now.
    QVERIFY(m_karaoke->party()->add(kShort, QStringLiteral("Zoé"), QString()).added());
    QVERIFY(m_upNext->boardShown());
    QCOMPARE(field(m_upNext->entries(), "singer"), QStringList{"Zoé"});
    QCOMPARE(field(m_upNext->entries(), "when"), QStringList{"maintenant"});
    QVERIFY(!m_upNext->bandShown());
    // The host plays the last song again from further back: the board goes.
    m_karaoke->seekFromSlider(100);
    QTRY_VERIFY_WITH_TIMEOUT(!m_upNext->boardShown(), kPatience);
    QVERIFY(m_karaoke->player() == player);
}

// The band shows over the last 20 seconds as heard: at a slower tempo those
// seconds hold less of the video, at a faster one more.
void TestUpNext::bandOverTheLastSecondsHeard_data()
{
    QTest::addColumn<int>("tempoSteps"); // of 5 %
    QTest::addColumn<double>("videoSecondsLeft");
    QTest::addColumn<bool>("shown");
    QTest::newRow("100 %, 25 s left") << 0 << 25.0 << false;
    QTest::newRow("100 %, 16 s left") << 0 << 16.0 << true;
    QTest::newRow("80 %, 19 s left: 23.75 s heard") << -4 << 19.0 << false;
    QTest::newRow("125 %, 23 s left: 18.4 s heard") << 5 << 23.0 << true;
}

void TestUpNext::bandOverTheLastSecondsHeard()
{
    QFETCH(int, tempoSteps);
    QFETCH(double, videoSecondsLeft);
    QFETCH(bool, shown);
    QVERIFY(m_karaoke->party()->add(kShort, QStringLiteral("Léa"), QString()).added());
    playLongSongAt(videoSecondsLeft);
    m_karaoke->changeTempo(tempoSteps);
    QCOMPARE(m_karaoke->tempo(), 100 + 5 * tempoSteps);
    // A moment for the tempo to be in force, well within the margins of the rows.
    QTest::qWait(300);
    QCOMPARE(m_upNext->bandShown(), shown);
    QCOMPARE(m_upNext->bandText(), shown ? QStringLiteral("Prochain : Léa — Refrain court") : QString());
}

// The code shows while the remote listens, between songs only; turned off,
// it goes, and with nothing queued the board goes with it.
void TestUpNext::boardFollowsTheRemote()
{
    QVERIFY(!m_upNext->boardShown());
    QSignalSpy board(m_upNext.get(), &UpNextState::boardChanged);
    m_remote->setEnabled(true);
    QVERIFY(board.count() >= 1);
    QVERIFY(m_upNext->boardShown() && m_upNext->inviteShown());
    QCOMPARE(m_upNext->link(), m_remote->guestUrl());
    m_remote->newCode();
    QCOMPARE(m_upNext->link(), m_remote->guestUrl());

    m_karaoke->playVideo(kShort);
    waitForSong(kShort);
    QVERIFY(!m_upNext->boardShown());
    // Its end: the code over the last picture.
    QTRY_VERIFY_WITH_TIMEOUT(m_upNext->boardShown(), kPatience);
    QVERIFY(m_upNext->entries().isEmpty());

    m_remote->setEnabled(false);
    QVERIFY(!m_upNext->inviteShown());
    QCOMPARE(m_upNext->link(), QString());
    QVERIFY(!m_upNext->boardShown());
}

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TestUpNext test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_up_next.moc"
