// TV mode in the real window, on a virtual X display of two monitors
// (tests/two_screens.sh): the video goes full screen on the second screen and
// comes back, by hand or when the TV is unplugged, while the song plays on.
#include "patience.h"
#include "catalogue_builder.h"
#include "player_window.h"
#include "playback/mpv_handle.h"
#include "playback/mpv_player.h"
#include "screens/karaoke_screen_state.h"
#include "screens/tv_mode_state.h"
#include "widgets/song_queue_model.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSet>
#include <QThread>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <dlfcn.h>
#include <memory>

Q_IMPORT_QML_PLUGIN(VexaloPlugin)

// Every render job the program posts comes through here first. Qt's threaded
// render loop looks the window up in a list that the interface thread
// changes as windows come and go, without a lock: a job may only be posted
// from the interface thread.
namespace {
std::atomic<int> s_renderJobs{0};
std::atomic<int> s_renderJobsOffInterfaceThread{0};
} // namespace

void QQuickWindow::scheduleRenderJob(QRunnable *job, RenderStage stage)
{
    ++s_renderJobs;
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        ++s_renderJobsOffInterfaceThread;
    using Original = void (*)(QQuickWindow *, QRunnable *, RenderStage);
    static const auto original = reinterpret_cast<Original>(
        dlsym(RTLD_NEXT, "_ZN12QQuickWindow17scheduleRenderJobEP9QRunnableNS_11RenderStageE"));
    original(this, job, stage);
}

namespace {

const QString kTv = QStringLiteral("TV");
bool xrandr(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xrandr"), arguments) == 0;
}

// A real key press, to whichever window the X server gives the keys.
bool typeKey(const QString &key)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), key}) == 0;
}

// Whether a window manager runs on the display (tests/two_screens.sh --window-manager).
bool windowManaged()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    return xprop.waitForFinished(10000) && xprop.readAllStandardOutput().contains("window id");
}

bool screenPresent(const QString &name)
{
    const auto screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(), [&](QScreen *s) { return s->name() == name; });
}

// The TV plugged in again, as the wrapper script first had it.
bool plugTv()
{
    if (screenPresent(kTv))
        return true;
    return xrandr({"--setmonitor", kTv, "1280/340x800/210+1280+0", "none"})
        && QTest::qWaitFor([] { return screenPresent(kTv); }, kPatience);
}

bool unplugTv()
{
    return xrandr({"--delmonitor", kTv}) && QTest::qWaitFor([] { return !screenPresent(kTv); }, kPatience);
}

QQuickWindow *tvWindow()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == QLatin1String("tvWindow"))
            return qobject_cast<QQuickWindow *>(window);
    }
    return nullptr;
}

// By object name, through both the object and the item trees: a menu's
// items hang under the window's overlay.
QQuickItem *item(QObject *root, const char *name)
{
    if (!root)
        return nullptr;
    const QString wanted = QString::fromLatin1(name);
    QList<QObject *> pending{root};
    QSet<QObject *> seen;
    while (!pending.isEmpty()) {
        QObject *object = pending.takeFirst();
        if (seen.contains(object))
            continue;
        seen.insert(object);
        auto *quick = qobject_cast<QQuickItem *>(object);
        if (quick && object != root && quick->objectName() == wanted)
            return quick;
        pending += object->children();
        if (quick) {
            const auto children = quick->childItems();
            for (QQuickItem *child : children)
                pending.append(child);
        }
    }
    return nullptr;
}

// Share of the pixels of a window's picture, sampled, that are not black.
double litShare(QQuickWindow *window, QRectF area = {})
{
    const QImage frame = window->grabWindow();
    const qreal ratio = frame.devicePixelRatio();
    if (area.isNull())
        area = QRectF(0, 0, window->width(), window->height());
    int lit = 0, sampled = 0;
    for (qreal y = area.top() + 4; y < area.bottom() - 4; y += 8) {
        for (qreal x = area.left() + 4; x < area.right() - 4; x += 8) {
            ++sampled;
            lit += frame.pixelColor(int(x * ratio), int(y * ratio)).value() > 40 ? 1 : 0;
        }
    }
    return double(lit) / std::max(1, sampled);
}

void click(QQuickWindow *window, QQuickItem *target)
{
    const QPoint centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QTest::mouseMove(window, centre);
    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
}

// Opens the TV menu as a user does: the pointer over the control bar brings
// it back if it had stepped aside, then a click on the TV button.
bool openTvMenu(QQuickWindow *window, QObject *screen)
{
    QQuickItem *button = item(screen, "tvModeButton");
    QObject *menu = screen->findChild<QObject *>(QStringLiteral("tvModeMenu"));
    if (!button || !menu)
        return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        QTest::mouseMove(window, centre - QPoint(0, 30));
        QTest::mouseMove(window, centre);
        if (!QTest::qWaitFor([button] { return button->property("hovered").toBool(); }, 10000))
            continue;
        QTest::mouseClick(window, Qt::LeftButton, {}, centre);
        if (QTest::qWaitFor([menu] { return menu->property("opened").toBool(); }, 10000))
            return true;
    }
    return false;
}

QObject *tvMode(QObject *screen)
{
    return screen->findChild<QObject *>(QStringLiteral("tvMode"));
}

const QString kSong = QStringLiteral("Traditionnel - Frère Jacques");

// The real window with one song of that length playing; null if it did not come.
std::unique_ptr<PlayerWindow> windowPlaying(double seconds)
{
    const QString video = testVideo(seconds);
    if (video.isEmpty())
        return nullptr;
    auto app = std::make_unique<PlayerWindow>(video, QStringList{kSong});
    if (!app->open())
        return nullptr;
    app->play(kSong);
    QObject *karaoke = app->karaoke();
    if (!QTest::qWaitFor([karaoke] { return karaoke->property("playing").toBool(); }, kPatience))
        return nullptr;
    return app;
}

} // namespace

class TestTvMode : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(plugTv()); }
    void videoMovesToTheTvAndBack();
    void nextSongOnTheTvBetweenSongs();
    void tvLeavesTheKeysToTheMainWindow();
    void minimisedMainWindowKeepsTheTvPlaying();
    void minimisedAtOnceTheTvStillTakesThePicture_data();
    void minimisedAtOnceTheTvStillTakesThePicture();
    void tvOnAndOffManyTimesWhilePlaying();
    void singleScreenOffersNoTv();
    void screensShownByModelOrNumber_data();
    void screensShownByModelOrNumber();
};

// The whole path a user takes: the menu lists the TV by name and size, the
// video goes full screen there, comes back by hand, goes again, and comes
// back when the TV is unplugged; the same player plays throughout, its
// position never going back.
void TestTvMode::videoMovesToTheTvAndBack()
{
    const QString video = testVideo(30.0);
    QVERIFY(!video.isEmpty());
    PlayerWindow app(video, {"Traditionnel - Frère Jacques", "Traditionnel - Alouette"});
    QVERIFY(app.open());
    QQuickWindow *window = app.window();
    QObject *screen = app.screen();
    QObject *karaoke = app.karaoke();
    QObject *tv = tvMode(screen);
    QVERIFY(tv);
    // A song waits: moving the picture must not pass for the end of the song.
    QVERIFY(QMetaObject::invokeMethod(karaoke, "enqueue", Q_ARG(QString, "Traditionnel - Alouette")));
    QVERIFY(window->screen()->name() != kTv);

    app.play("Traditionnel - Frère Jacques");
    QTRY_VERIFY_WITH_TIMEOUT(karaoke->property("playing").toBool(), kPatience);
    auto *player = karaoke->property("player").value<vexalo::MpvPlayer *>();
    QVERIFY(player);
    // A reload would start the song again: the position must never go back.
    double lastPosition = 0, worstStepBack = 0;
    QObject tracking;
    QStringList reports;
    connect(player, &vexalo::MpvPlayer::positionChanged, &tracking, [&](double now) {
        worstStepBack = std::max(worstStepBack, lastPosition - now);
        lastPosition = now;
        reports << QString::number(now, 'f', 2);
    });
    auto position = [player] { return player->position(); };
    auto *mainVideo = item(screen, "video");
    QVERIFY(mainVideo);
    QTRY_VERIFY_WITH_TIMEOUT(mainVideo->property("hasPicture").toBool(), kPatience);

    // The menu offers the other screen only, by name and size.
    QTRY_VERIFY_WITH_TIMEOUT(item(screen, "controlBar")->isVisible(), kPatience);
    QVERIFY(openTvMenu(window, screen));
    QQuickItem *tvItem = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((tvItem = item(window->contentItem(), "tvScreen_TV")) && tvItem->isVisible(), kPatience);
    QCOMPARE(tvItem->property("text").toString(), QStringLiteral("TV (1280 × 800)"));
    QVERIFY(!item(window->contentItem(), "tvScreen_PORTABLE"));
    QVERIFY(!item(window->contentItem(), "noOtherScreen")->isVisible());
    const double beforeTv = position();
    click(window, tvItem);

    // Full screen on the TV, the picture there, the main window saying so.
    QTRY_VERIFY_WITH_TIMEOUT(tv->property("on").toBool(), kPatience);
    QQuickWindow *onTv = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((onTv = tvWindow()) && onTv->isExposed(), kPatience);
    QCOMPARE(onTv->screen()->name(), kTv);
    QCOMPARE(onTv->geometry(), onTv->screen()->geometry());
    QCOMPARE(onTv->visibility(), QWindow::FullScreen);
    QCOMPARE(onTv->cursor().shape(), Qt::BlankCursor);
    QQuickItem *tvVideo = item(onTv->contentItem(), "tvVideo");
    QVERIFY(tvVideo);
    QTRY_VERIFY_WITH_TIMEOUT(tvVideo->property("hasPicture").toBool(), kPatience);
    QVERIFY2(litShare(onTv) > 0.6, "no picture on the TV");
    QCOMPARE(item(screen, "tvPlaceholder")->property("text").toString(), QStringLiteral("Vidéo sur l'écran TV"));
    QVERIFY(!mainVideo->property("hasPicture").toBool());
    QCOMPARE(karaoke->property("player").value<vexalo::MpvPlayer *>(), player);
    QTRY_VERIFY_WITH_TIMEOUT(position() > beforeTv + 0.5, kPatience);

    // Back by hand, from the same menu.
    QVERIFY(openTvMenu(window, screen));
    QQuickItem *stop = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((stop = item(window->contentItem(), "tvModeStop")) && stop->isVisible(), kPatience);
    click(window, stop);
    QTRY_VERIFY_WITH_TIMEOUT(!tv->property("on").toBool(), kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(mainVideo->property("hasPicture").toBool(), kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(!tvWindow(), kPatience);
    const double backHome = position();
    QTRY_VERIFY_WITH_TIMEOUT(position() > backHome + 0.5, kPatience);
    QCOMPARE(karaoke->property("player").value<vexalo::MpvPlayer *>(), player);

    // On the TV again, then the TV is unplugged: the picture comes back and the song goes on.
    QVERIFY(QMetaObject::invokeMethod(tv, "start", Q_ARG(QString, kTv)));
    QTRY_VERIFY_WITH_TIMEOUT((onTv = tvWindow()) && onTv->isExposed(), kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(item(onTv->contentItem(), "tvVideo")->property("hasPicture").toBool(), kPatience);
    const double beforeUnplug = position();
    QVERIFY(unplugTv());
    QTRY_VERIFY_WITH_TIMEOUT(!tv->property("on").toBool(), kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(mainVideo->property("hasPicture").toBool(), kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(!tvWindow(), kPatience);
    QVERIFY(position() >= beforeUnplug);
    const double afterUnplug = position();
    QTRY_VERIFY_WITH_TIMEOUT(position() > afterUnplug + 0.5, kPatience);
    QVERIFY(karaoke->property("playing").toBool());
    QCOMPARE(karaoke->property("player").value<vexalo::MpvPlayer *>(), player);
    QQuickItem *area = item(screen, "videoArea");
    QVERIFY2(litShare(window, area->mapRectToScene(QRectF(0, 0, area->width(), area->height()))) > 0.5,
             "no picture back in the main window");
    QCOMPARE(karaoke->property("currentTitle").toString(), QStringLiteral("Traditionnel - Frère Jacques"));
    QVERIFY2(worstStepBack == 0.0, qPrintable("the position went back: " + reports.join(' ')));
}

// Before the first song, with a song waiting: the TV shows who comes next.
// Then a song plays there, and over its last seconds the next singer shows
// at the top of the TV's picture. The main window shows neither.
void TestTvMode::nextSongOnTheTvBetweenSongs()
{
    const QString video = testVideo(30.0);
    QVERIFY(!video.isEmpty());
    PlayerWindow app(video, {"Traditionnel - Alouette", "Traditionnel - Frère Jacques"});
    QVERIFY(app.open());
    QObject *karaoke = app.karaoke();
    QObject *tv = tvMode(app.screen());
    // Without what the tests before left in the queue remembered.
    auto *queue = karaoke->property("queue").value<vexalo::SongQueueModel *>();
    QTRY_VERIFY_WITH_TIMEOUT(queue->ready(), kPatience);
    while (queue->count() > 0)
        queue->remove(0);
    QVERIFY(QMetaObject::invokeMethod(karaoke, "enqueue", Q_ARG(QString, "Traditionnel - Alouette")));
    bool started = false;
    QVERIFY(QMetaObject::invokeMethod(tv, "start", Q_RETURN_ARG(bool, started), Q_ARG(QString, kTv)));
    QVERIFY(started);
    QQuickWindow *onTv = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((onTv = tvWindow()) && onTv->isExposed(), kPatience);
    QQuickItem *board = item(onTv->contentItem(), "tvBoard");
    QVERIFY(board);
    QVERIFY(board->isVisible());
    QQuickItem *song = item(board, "boardSong");
    QVERIFY(song);
    QCOMPARE(song->property("text").toString(), QStringLiteral("Alouette — Traditionnel"));
    QCOMPARE(item(board, "boardSinger")->property("text").toString(), QStringLiteral("Hôte"));
    QVERIFY(!item(app.screen(), "upNextBoard")->isVisible());
    QVERIFY2(litShare(onTv) > 0.005, "the next song is not drawn");

    // A song on the TV: the board goes, the picture shows.
    QVERIFY(QMetaObject::invokeMethod(karaoke, "playNext"));
    QTRY_VERIFY_WITH_TIMEOUT(item(onTv->contentItem(), "tvVideo")->property("hasPicture").toBool(), kPatience);
    QVERIFY(!board->isVisible());

    // Its last seconds, a song waiting: the band, on the TV only.
    QVERIFY(QMetaObject::invokeMethod(karaoke, "enqueue", Q_ARG(QString, "Traditionnel - Frère Jacques")));
    QQuickItem *band = item(onTv->contentItem(), "tvBand");
    QVERIFY(band);
    QVERIFY(!band->isVisible());
    QVERIFY(QMetaObject::invokeMethod(karaoke, "seekFromSlider", Q_ARG(double, 18.0)));
    QTRY_VERIFY_WITH_TIMEOUT(band->isVisible() && band->opacity() == 1.0, kPatience);
    QCOMPARE(item(band, "nextSingerText")->property("text").toString(),
             QStringLiteral("Prochain : Hôte — Frère Jacques"));
    QVERIFY(!item(app.screen(), "nextSingerBand")->isVisible());
}

// The keys stay with the main window once the TV shows: real key presses, to
// whichever window the window manager (or, without one, Qt) focused.
void TestTvMode::tvLeavesTheKeysToTheMainWindow()
{
    const std::unique_ptr<PlayerWindow> app = windowPlaying(30.0);
    QVERIFY(app);
    QQuickWindow *window = app->window();
    QObject *karaoke = app->karaoke();
    window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window));

    QVERIFY(QMetaObject::invokeMethod(tvMode(app->screen()), "start", Q_ARG(QString, kTv)));
    QQuickWindow *onTv = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((onTv = tvWindow()) && onTv->isExposed(), kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(item(onTv->contentItem(), "tvVideo")->property("hasPicture").toBool(), kPatience);

    QVERIFY(typeKey("space"));
    QTRY_VERIFY_WITH_TIMEOUT(!karaoke->property("playing").toBool(), kPatience);
    QCOMPARE(QGuiApplication::focusWindow(), window);
    QVERIFY(typeKey("space"));
    QTRY_VERIFY_WITH_TIMEOUT(karaoke->property("playing").toBool(), kPatience);
    // "/" goes to the search field, in the main window.
    QVERIFY(typeKey("slash"));
    QTRY_COMPARE_WITH_TIMEOUT(window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString(),
                              QStringLiteral("search"), kPatience);
}

// With the video on the TV, minimising the main window (the controls) does
// not pause the song.
void TestTvMode::minimisedMainWindowKeepsTheTvPlaying()
{
    if (!windowManaged())
        QSKIP("minimising needs a window manager (tests/two_screens.sh --window-manager)");
    const std::unique_ptr<PlayerWindow> app = windowPlaying(30.0);
    QVERIFY(app);
    QQuickWindow *window = app->window();
    QObject *karaoke = app->karaoke();
    QVERIFY(QMetaObject::invokeMethod(tvMode(app->screen()), "start", Q_ARG(QString, kTv)));
    QQuickWindow *onTv = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((onTv = tvWindow()) && onTv->isExposed(), kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(item(onTv->contentItem(), "tvVideo")->property("hasPicture").toBool(), kPatience);

    window->showMinimized();
    QTRY_COMPARE_WITH_TIMEOUT(window->visibility(), QWindow::Minimized, kPatience);
    auto *player = karaoke->property("player").value<vexalo::MpvPlayer *>();
    const double minimisedAt = player->position();
    QTRY_VERIFY_WITH_TIMEOUT(player->position() > minimisedAt + 1.0, kPatience);
    QVERIFY(karaoke->property("playing").toBool());
    QVERIFY(onTv->isExposed());
    window->showNormal();
}

// TV mode turned on and the main window minimised at once, before the
// picture has left it: the main window draws no more frames, yet the
// picture reaches the TV and the song plays on. Minimised first is the order
// that always leaves the main window no frame to let go of the picture in
// (the song pauses on minimise then, and is played again from the remote
// or a media key); the other is the user's, where the main window has a
// frame or none depending on the moment.
void TestTvMode::minimisedAtOnceTheTvStillTakesThePicture_data()
{
    QTest::addColumn<bool>("minimisedFirst");
    QTest::newRow("minimised, then TV mode") << true;
    QTest::newRow("TV mode, then minimised at once") << false;
}

void TestTvMode::minimisedAtOnceTheTvStillTakesThePicture()
{
    QFETCH(bool, minimisedFirst);
    if (!windowManaged())
        QSKIP("minimising needs a window manager (tests/two_screens.sh --window-manager)");
    const std::unique_ptr<PlayerWindow> app = windowPlaying(30.0);
    QVERIFY(app);
    QQuickWindow *window = app->window();
    QObject *karaoke = app->karaoke();
    QObject *tv = tvMode(app->screen());
    auto *player = karaoke->property("player").value<vexalo::MpvPlayer *>();
    QTRY_VERIFY_WITH_TIMEOUT(item(app->screen(), "video")->property("hasPicture").toBool(), kPatience);

    if (minimisedFirst) {
        window->showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(!window->isExposed(), kPatience);
        QVERIFY(QMetaObject::invokeMethod(tv, "start", Q_ARG(QString, kTv)));
        QTRY_VERIFY_WITH_TIMEOUT(!karaoke->property("playing").toBool(), kPatience);
        QVERIFY(QMetaObject::invokeMethod(karaoke, "togglePlayPause"));
    } else {
        QVERIFY(QMetaObject::invokeMethod(tv, "start", Q_ARG(QString, kTv)));
        window->showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(!window->isExposed(), kPatience);
    }
    QQuickWindow *onTv = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((onTv = tvWindow()) && onTv->isExposed(), kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(item(onTv->contentItem(), "tvVideo")->property("hasPicture").toBool(), kPatience);
    QVERIFY2(litShare(onTv) > 0.6, "no picture on the TV");
    QTRY_VERIFY_WITH_TIMEOUT(karaoke->property("playing").toBool(), kPatience);
    const double shownAt = player->position();
    QTRY_VERIFY_WITH_TIMEOUT(player->position() > shownAt + 1.0, kPatience);
    QCOMPARE(karaoke->property("player").value<vexalo::MpvPlayer *>(), player);

    // Back: the main window draws again, the picture stays on the TV.
    window->showNormal();
    QTRY_VERIFY_WITH_TIMEOUT(window->isExposed(), kPatience);
    const double restoredAt = player->position();
    QTRY_VERIFY_WITH_TIMEOUT(player->position() > restoredAt + 0.5, kPatience);
    QVERIFY(item(onTv->contentItem(), "tvVideo")->property("hasPicture").toBool());
    QVERIFY(litShare(onTv) > 0.6);
}

// TV mode on and off, quickly or once the TV shows, and the TV unplugged,
// again and again while a song plays: the song plays on, and every render
// job is posted from the interface thread.
void TestTvMode::tvOnAndOffManyTimesWhilePlaying()
{
    const std::unique_ptr<PlayerWindow> app = windowPlaying(60.0);
    QVERIFY(app);
    QObject *karaoke = app->karaoke();
    QObject *tv = tvMode(app->screen());
    QQuickItem *mainVideo = item(app->screen(), "video");
    auto *player = karaoke->property("player").value<vexalo::MpvPlayer *>();
    s_renderJobs = 0;
    s_renderJobsOffInterfaceThread = 0;
    auto postedOffTheInterfaceThread = [] {
        return QStringLiteral("%1 of %2 render jobs posted off the interface thread")
            .arg(s_renderJobsOffInterfaceThread.load())
            .arg(s_renderJobs.load());
    };

    for (int round = 0; round < 12; ++round) {
        const QByteArray where = "round " + QByteArray::number(round);
        QVERIFY2(s_renderJobsOffInterfaceThread == 0, qPrintable(where + ": " + postedOffTheInterfaceThread()));
        QVERIFY2(QMetaObject::invokeMethod(tv, "start", Q_ARG(QString, kTv)), where);
        if (round % 3 == 0) {
            // Off again at once, while the TV window is being made.
            QCoreApplication::processEvents();
        } else {
            QQuickWindow *onTv = nullptr;
            QTRY_VERIFY2_WITH_TIMEOUT((onTv = tvWindow()) && onTv->isExposed(), where, kPatience);
            QTRY_VERIFY2_WITH_TIMEOUT(item(onTv->contentItem(), "tvVideo")->property("hasPicture").toBool(), where, kPatience);
            // The song's picture, not the last frame drawn before it left:
            // its video track is on again.
            QTRY_VERIFY2_WITH_TIMEOUT(player->handle()->videoWanted(), where, kPatience);
        }
        if (round % 4 == 3) {
            QVERIFY2(unplugTv(), where);
            QTRY_VERIFY2_WITH_TIMEOUT(!tv->property("on").toBool(), where, kPatience);
            QVERIFY2(plugTv(), where);
        } else {
            QVERIFY2(QMetaObject::invokeMethod(tv, "stop"), where);
        }
        // After a quick on and off, the next round starts once the TV window has gone.
        if (round % 2 == 1 || round % 3 == 0) {
            QTRY_VERIFY2_WITH_TIMEOUT(!tvWindow(), where, kPatience);
            QTRY_VERIFY2_WITH_TIMEOUT(mainVideo->property("hasPicture").toBool(), where, kPatience);
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(!tvWindow(), kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(mainVideo->property("hasPicture").toBool(), kPatience);
    QCOMPARE(karaoke->property("player").value<vexalo::MpvPlayer *>(), player);
    const double at = player->position();
    QTRY_VERIFY_WITH_TIMEOUT(player->position() > at + 0.5, kPatience);
    QVERIFY(karaoke->property("playing").toBool());
    QVERIFY2(s_renderJobsOffInterfaceThread == 0, qPrintable(postedOffTheInterfaceThread()));
}

// With the TV unplugged the menu says there is no other screen.
void TestTvMode::singleScreenOffersNoTv()
{
    QVERIFY(unplugTv());
    const QString video = testVideo(30.0);
    QVERIFY(!video.isEmpty());
    PlayerWindow app(video, {"Traditionnel - Frère Jacques"});
    QVERIFY(app.open());
    QQuickWindow *window = app.window();
    QObject *tv = tvMode(app.screen());
    app.play("Traditionnel - Frère Jacques");
    QTRY_VERIFY_WITH_TIMEOUT(app.karaoke()->property("playing").toBool(), kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(item(app.screen(), "controlBar")->isVisible(), kPatience);
    QVERIFY(openTvMenu(window, app.screen()));
    QQuickItem *none = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((none = item(window->contentItem(), "noOtherScreen")) && none->isVisible(), kPatience);
    QCOMPARE(none->property("text").toString(), QStringLiteral("Aucun autre écran n'est branché."));
    QVERIFY(!item(window->contentItem(), "tvScreen_TV"));
    QCOMPARE(tv->property("screens").toList().size(), 0);
    bool started = true;
    QVERIFY(QMetaObject::invokeMethod(tv, "start", Q_RETURN_ARG(bool, started), Q_ARG(QString, kTv)));
    QVERIFY(!started);
    QVERIFY(!tvWindow());
}

// What the menu and the placeholder call a screen: Windows names its screens
// "\\.\DISPLAY2", which tells a user nothing.
void TestTvMode::screensShownByModelOrNumber_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("shown");

    QTest::newRow("model known") << R"(\\.\DISPLAY2)" << "LG TV SSCR2" << "LG TV SSCR2";
    QTest::newRow("Windows device, no model") << R"(\\.\DISPLAY2)" << "" << "Écran 2";
    QTest::newRow("Windows device, blank model") << R"(\\.\DISPLAY12)" << " " << "Écran 12";
    QTest::newRow("an X output") << "HDMI-1" << "" << "HDMI-1";
    QTest::newRow("not quite a device") << R"(\\.\DISPLAY)" << "" << R"(\\.\DISPLAY)";
}

void TestTvMode::screensShownByModelOrNumber()
{
    QFETCH(QString, name);
    QFETCH(QString, model);
    QFETCH(QString, shown);
    QCOMPARE(vexalo::TvModeState::shownName(name, model), shown);
}

int main(int argc, char *argv[])
{
    PlayerWindow::useOpenGL();
    QGuiApplication app(argc, argv);
    PlayerWindow::setUpApplication();
    TestTvMode test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tv_mode.moc"
