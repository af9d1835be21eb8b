// Who comes next, as the real window draws it under a virtual X display, in
// a laptop's window (1280 × 800, the side bar shown) and full screen on a
// TV's size (1920 × 1080): the board between songs with the next five songs
// and the phones' code (read back by zbar), long names and titles elided
// within it; and the band over the end of a song, read in the screenshot:
// it is drawn at the top, and the bottom third of the picture, where the
// lyrics are, keeps the video's own colour.
#include "env_guard.h"
#include "party/party_queue.h"
#include "patience.h"
#include "player_window.h"
#include "playback/mpv_handle.h"
#include "playback/mpv_player.h"
#include "remote/remote_state.h"
#include "widgets/song_queue_model.h"
#include "window_items.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <algorithm>
#include <memory>

Q_IMPORT_QML_PLUGIN(VexaloPlugin)

using namespace vexalo;

namespace {

// The video's one colour, as mpv draws it (BT.601 limited range of this blue).
const QColor kVideoColour(40, 80, 200);
const QString kSong = QStringLiteral("Abba - Waterloo");
const QString kLongTitle = QStringLiteral("Orchestre des Amis de la Chanson Française - Une chanson dont le titre "
                                          "n'en finit pas de s'étirer sur tout l'écran");
const QString kMarkup = QStringLiteral("<b>Gras - <i>Penché");
const QString kLongName = QStringLiteral("Marie-Christine Dupont-Aignan de Laroche"); // 40 characters

bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The picture's place in the video area: the video's 16:9 fitted in, centred.
QRectF pictureIn(const QRectF &area)
{
    const qreal width = std::min(area.width(), area.height() * 16 / 9);
    const qreal height = width * 9 / 16;
    return {area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2, width, height};
}

QRectF sceneRect(QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The visible items below this one with that name.
QList<QQuickItem *> visibleNamed(QQuickItem *item, const QString &name)
{
    QList<QQuickItem *> found;
    for (QQuickItem *below : item->childItems()) {
        if (!below->isVisible())
            continue;
        if (below->objectName() == name)
            found.append(below);
        found += visibleNamed(below, name);
    }
    return found;
}

// Where a text's characters are drawn (a text elided is as wide as its item).
QRectF inkOf(QQuickItem *text)
{
    const QSizeF ink(std::min(text->width(), text->property("contentWidth").toReal()),
                     std::min(text->height(), text->property("contentHeight").toReal()));
    return text->mapRectToScene(QRectF(QPointF(0, 0), ink));
}

// Every visible text below the item: what each reads, and where it is drawn.
void texts(QQuickItem *item, QList<QQuickItem *> &into)
{
    for (QQuickItem *below : item->childItems()) {
        if (!below->isVisible())
            continue;
        if (below->inherits("QQuickText"))
            into.append(below);
        texts(below, into);
    }
}

} // namespace

class TestUpNextWindow : public QObject
{
    Q_OBJECT

    EnvGuard env;
    QTemporaryDir folder;
    std::unique_ptr<PlayerWindow> player;
    QQuickWindow *window = nullptr;
    RemoteState *remote = nullptr;
    SongQueueModel *queue = nullptr;
    PartyQueue *party = nullptr;

    QQuickItem *item(const char *name) const { return visualChild(window->contentItem(), QString::fromLatin1(name)); }

    void resize(QSize size, bool sideBar)
    {
        window->setGeometry(QRect(QPoint(0, 0), size));
        if (player->karaoke()->property("sideBarVisible").toBool() != sideBar)
            QMetaObject::invokeMethod(player->karaoke(), "toggleSideBar");
        QTRY_VERIFY_WITH_TIMEOUT(window->width() == size.width() && window->height() == size.height(), kPatience);
        QQuickItem *area = item("videoArea");
        QTRY_COMPARE_WITH_TIMEOUT(area->width(), size.width() - (sideBar ? item("sideBarLoader")->width() + 1 : 0.0),
                                  kPatience);
        QTRY_COMPARE_WITH_TIMEOUT(area->height(), qreal(size.height()), kPatience);
    }

    void emptyQueue()
    {
        while (queue->count() > 0)
            queue->remove(0);
    }

    static void screenshot(const QImage &shot, const QString &name)
    {
        const QString shots = qEnvironmentVariable("VEXALO_SCREENSHOTS");
        if (!shots.isEmpty())
            shot.save(shots + u'/' + name);
    }

private slots:
    void initTestCase()
    {
        env.set("VEXALO_REMOTE_ADDRESS", "127.0.0.1");
        env.set("VEXALO_REMOTE_PORT", "0");
        PlayerOptions::defaults().audioOutput = QStringLiteral("null");
        const QString video = folder.filePath(QStringLiteral("song.mp4"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x2850C8:s=640x360:r=10", "-f", "lavfi",
                      "-i", "sine=frequency=440:sample_rate=44100", "-t", "40", "-c:v", "libx264", "-preset",
                      "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", video});
        QVERIFY(ffmpeg.waitForFinished(120'000) && ffmpeg.exitCode() == 0);
        player = std::make_unique<PlayerWindow>(
            video, QStringList{kSong, QStringLiteral("Zaz - Je veux"), QStringLiteral("Téléphone - Un autre monde"),
                               kLongTitle, kMarkup, QStringLiteral("Indochine - L'aventurier")});
        QVERIFY(player->open());
        window = player->window();
        // The loading screen gone: the player screen alone.
        QObject *stack = window->property("stack").value<QObject *>();
        QTRY_VERIFY_WITH_TIMEOUT(!stack->property("busy").toBool(), kPatience);
        remote = player->screen()->findChild<RemoteState *>(QStringLiteral("remote"));
        QVERIFY(remote);
        QTRY_VERIFY_WITH_TIMEOUT(remote->ready(), kPatience);
        queue = player->karaoke()->property("queue").value<SongQueueModel *>();
        party = qobject_cast<PartyQueue *>(remote->partyObject());
        QVERIFY(queue && party);
        QTRY_VERIFY_WITH_TIMEOUT(queue->ready(), kPatience);
    }

    // Each case from an empty queue, whatever the one before left.
    void init() { emptyQueue(); }

    void fiveSongsBetweenSongs_data();
    void fiveSongsBetweenSongs();
    void bandClearOfTheLyrics_data();
    void bandClearOfTheLyrics();
};

void TestUpNextWindow::fiveSongsBetweenSongs_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("sideBar");
    QTest::addColumn<bool>("remoteOn");
    QTest::addColumn<int>("queued");
    QTest::addColumn<QString>("more");
    const QSize laptop(1280, 800);
    const QSize tv(1920, 1080);
    QTest::newRow("laptop, nothing queued") << laptop << true << true << 0 << "";
    QTest::newRow("laptop, one song") << laptop << true << true << 1 << "";
    QTest::newRow("laptop, seven songs") << laptop << true << true << 7 << "et 2 autres chansons";
    QTest::newRow("laptop, seven songs, no remote") << laptop << true << false << 7 << "et 2 autres chansons";
    QTest::newRow("TV, seven songs") << tv << false << true << 7 << "et 2 autres chansons";
    QTest::newRow("TV, one song, no remote") << tv << false << false << 1 << "";
}

// Before any song: the board over the video area, as the room reads it.
void TestUpNextWindow::fiveSongsBetweenSongs()
{
    QFETCH(QSize, size);
    QFETCH(bool, sideBar);
    QFETCH(bool, remoteOn);
    QFETCH(int, queued);
    QFETCH(QString, more);

    resize(size, sideBar);
    remote->setEnabled(remoteOn);
    QCOMPARE(remote->listening(), remoteOn);
    emptyQueue();
    // Long names and titles, markup typed as a name, each singer once.
    const QStringList titles{kLongTitle, kSong, kMarkup, QStringLiteral("Zaz - Je veux"),
                             QStringLiteral("Téléphone - Un autre monde"), QStringLiteral("Indochine - L'aventurier"),
                             kSong};
    const QStringList singers{kLongName, QStringLiteral("<b>x</b>"), QStringLiteral("Léa"), QStringLiteral("Karim"),
                              QStringLiteral("Chloé"), QStringLiteral("Maxime"), QStringLiteral("Inès")};
    for (int i = 0; i < queued; ++i) {
        const AddResult added = party->add(titles[i], singers[i], QString());
        QVERIFY2(added.added(), qPrintable(added.error));
    }

    QQuickItem *board = item("upNextBoard");
    QVERIFY(board);
    QTRY_VERIFY_WITH_TIMEOUT(board->isVisible(), kPatience);
    QCOMPARE(sceneRect(board), sceneRect(item("videoArea")));
    // Once the videos' lengths are read, each row says when (the rows are
    // made again at each change).
    QList<QQuickItem *> rows;
    const auto saysWhen = [](QQuickItem *row) {
        return !visibleNamed(row, QStringLiteral("boardWhen")).value(0)->property("text").toString().isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(std::ranges::all_of(rows = visibleNamed(board, QStringLiteral("boardRow")), saysWhen),
                             kPatience);
    QCOMPARE(rows.size(), std::min(queued, 5));
    QCOMPARE(visibleNamed(board, QStringLiteral("boardEmpty")).size(), queued == 0 ? 1 : 0);
    const QList<QQuickItem *> moreLine = visibleNamed(board, QStringLiteral("boardMore"));
    QCOMPARE(moreLine.isEmpty() ? QString() : moreLine.first()->property("text").toString(), more);
    for (int i = 0; i < rows.size(); ++i) {
        QQuickItem *singer = visibleNamed(rows[i], QStringLiteral("boardSinger")).value(0);
        QVERIFY(singer);
        QCOMPARE(singer->property("text").toString(), singers[i]);
    }
    if (queued > 1) {
        // The name typed as markup shows as typed; the longest is cut, not spilt.
        QQuickItem *markup = visibleNamed(rows[1], QStringLiteral("boardSinger")).value(0);
        QCOMPARE(markup->property("textFormat").toInt(), int(Qt::PlainText));
        QQuickItem *longTitle = visibleNamed(rows[0], QStringLiteral("boardSong")).value(0);
        QVERIFY(longTitle->property("truncated").toBool());
    }

    // Drawn as it stands: the rows laid out, the screenshot looked at before
    // it is judged.
    const QImage shot = window->grabWindow();
    QVERIFY(!shot.isNull());
    screenshot(shot, QStringLiteral("up-next-%1x%2-%3%4.png")
                         .arg(size.width())
                         .arg(size.height())
                         .arg(queued)
                         .arg(remoteOn ? "" : "-no-remote"));

    // Every text drawn within the area, none over another, none over the code.
    const QRectF area = sceneRect(board);
    QList<QQuickItem *> drawn;
    texts(board, drawn);
    QVERIFY(!drawn.isEmpty());
    QList<QRectF> inked;
    for (QQuickItem *text : drawn) {
        const QRectF box = inkOf(text);
        QVERIFY2(area.contains(box), qPrintable(text->property("text").toString() + u' ' + QDebug::toString(box)
                                                + QStringLiteral(" outside ") + QDebug::toString(area)));
        inked.append(box);
    }
    for (int a = 0; a < inked.size(); ++a) {
        for (int b = a + 1; b < inked.size(); ++b)
            QVERIFY2(!inked[a].intersects(inked[b]),
                     qPrintable(QStringLiteral("%1 %2 over %3 %4")
                                    .arg(drawn[a]->property("text").toString(), QDebug::toString(inked[a]),
                                         drawn[b]->property("text").toString(), QDebug::toString(inked[b]))));
    }
    QQuickItem *code = visibleNamed(board, QStringLiteral("boardQrCode")).value(0);
    QCOMPARE(code != nullptr, remoteOn);
    if (code) {
        for (const QRectF &box : std::as_const(inked))
            QVERIFY(!sceneRect(code).intersects(box));
    }

    // What a phone reads from across the room.
    QTemporaryDir shots;
    const QString file = shots.filePath(QStringLiteral("board.png"));
    QVERIFY(shot.save(file));
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
    QVERIFY(zbar.waitForFinished(kPatience));
    QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), remoteOn ? remote->guestUrl() : QString());
}

void TestUpNextWindow::bandClearOfTheLyrics_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("sideBar");
    // The laptop's window: the picture letterboxed, the band above it. The
    // TV's size: the picture fills the area, the band lies on its top.
    QTest::newRow("laptop") << QSize(1280, 800) << true;
    QTest::newRow("TV") << QSize(1920, 1080) << false;
}

// The last seconds of a song, a song waiting: the band at the top, the
// lyrics' third of the picture left as the video draws it.
void TestUpNextWindow::bandClearOfTheLyrics()
{
    QFETCH(QSize, size);
    QFETCH(bool, sideBar);
    resize(size, sideBar);
    remote->setEnabled(false);
    emptyQueue();
    QVERIFY(party->add(kLongTitle, kLongName, QString()).added());
    player->play(kSong);
    QObject *karaoke = player->karaoke();
    QTRY_VERIFY_WITH_TIMEOUT(karaoke->property("playing").toBool(), kPatience);
    auto *song = karaoke->property("player").value<MpvPlayer *>();
    QVERIFY(song);
    QQuickItem *band = item("nextSingerBand");
    QVERIFY(band);
    QTRY_VERIFY_WITH_TIMEOUT(!band->isVisible(), kPatience);
    song->seek(song->duration() - 14);
    QTRY_VERIFY_WITH_TIMEOUT(band->isVisible() && band->opacity() == 1.0, kPatience);
    QQuickItem *text = item("nextSingerText");
    QCOMPARE(text->property("text").toString(),
             QStringLiteral("Prochain : %1 — Une chanson dont le titre n'en finit pas de s'étirer sur tout l'écran")
                 .arg(kLongName));
    QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
    QVERIFY(text->property("truncated").toBool());
    // Left alone, the controls step aside and the lyrics show.
    QQuickItem *bar = item("controlBar");
    QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), kPatience);

    const QImage shot = window->grabWindow();
    screenshot(shot, QStringLiteral("band-%1x%2.png").arg(size.width()).arg(size.height()));
    const qreal ratio = shot.devicePixelRatio();
    const QRectF area = sceneRect(item("videoArea"));
    const QRectF picture = pictureIn(area);
    // The bottom third of the picture, away from its edges: the video's colour only.
    int other = 0;
    int seen = 0;
    const int lyricsTop = int((picture.top() + picture.height() * 2 / 3) * ratio) + 2;
    for (int y = lyricsTop; y < int(picture.bottom() * ratio) - 2; ++y) {
        for (int x = int(picture.left() * ratio) + 2; x < int(picture.right() * ratio) - 2; ++x) {
            ++seen;
            other += near(shot.pixelColor(x, y), kVideoColour, 24) ? 0 : 1;
        }
    }
    QVERIFY(seen > 10000);
    QVERIFY2(other == 0, qPrintable(QStringLiteral("%1 of %2 pixels of the lyrics' third covered; one reads %3")
                                        .arg(other)
                                        .arg(seen)
                                        .arg(shot.pixelColor(int(picture.center().x() * ratio),
                                                             int((picture.bottom() - picture.height() / 6) * ratio))
                                                 .name())));
    // The band is drawn: its white text on its dark ground, in the area's top eighth.
    int white = 0;
    for (int y = int(area.top() * ratio); y < int((area.top() + area.height() / 8) * ratio); ++y) {
        for (int x = int(area.left() * ratio); x < int(area.right() * ratio); ++x)
            white += near(shot.pixelColor(x, y), Qt::white, 40) ? 1 : 0;
    }
    QVERIFY2(white > 200, qPrintable(QStringLiteral("%1 white pixels at the top").arg(white)));
    emptyQueue();
    QTRY_VERIFY_WITH_TIMEOUT(!band->isVisible(), kPatience);
}

int main(int argc, char *argv[])
{
    PlayerWindow::useOpenGL();
    QGuiApplication app(argc, argv);
    PlayerWindow::setUpApplication();
    TestUpNextWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_up_next_window.moc"
