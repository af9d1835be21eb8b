// TV mode in the real window, on a virtual X display of two monitors
// (tests/two_screens.sh): the video goes full screen on the second screen and
// comes back, by hand or when the TV is unplugged, while the song plays on.
#include "catalogue_builder.h"
#include "player_window.h"
#include "playback/mpv_player.h"
#include "screens/karaoke_screen_state.h"
#include "screens/tv_mode_state.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSet>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include <algorithm>

Q_IMPORT_QML_PLUGIN(VexaloPlugin)

namespace {

const QString kTv = QStringLiteral("TV");

bool xrandr(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xrandr"), arguments) == 0;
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
        && QTest::qWaitFor([] { return screenPresent(kTv); }, 5000);
}

bool unplugTv()
{
    return xrandr({"--delmonitor", kTv}) && QTest::qWaitFor([] { return !screenPresent(kTv); }, 5000);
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
        if (!QTest::qWaitFor([button] { return button->property("hovered").toBool(); }, 3000))
            continue;
        QTest::mouseClick(window, Qt::LeftButton, {}, centre);
        if (QTest::qWaitFor([menu] { return menu->property("opened").toBool(); }, 2000))
            return true;
    }
    return false;
}

QObject *tvMode(QObject *screen)
{
    return screen->findChild<QObject *>(QStringLiteral("tvMode"));
}

} // namespace

class TestTvMode : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(plugTv()); }
    void videoMovesToTheTvAndBack();
    void nextSongOnTheTvBetweenSongs();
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
    QTRY_VERIFY_WITH_TIMEOUT(karaoke->property("playing").toBool(), 15000);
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
    QTRY_VERIFY_WITH_TIMEOUT(mainVideo->property("hasPicture").toBool(), 15000);

    // The menu offers the other screen only, by name and size.
    QTRY_VERIFY(item(screen, "controlBar")->isVisible());
    QVERIFY(openTvMenu(window, screen));
    QQuickItem *tvItem = nullptr;
    QTRY_VERIFY((tvItem = item(window->contentItem(), "tvScreen_TV")) && tvItem->isVisible());
    QCOMPARE(tvItem->property("text").toString(), QStringLiteral("TV (1280 × 800)"));
    QVERIFY(!item(window->contentItem(), "tvScreen_PORTABLE"));
    QVERIFY(!item(window->contentItem(), "noOtherScreen")->isVisible());
    const double beforeTv = position();
    click(window, tvItem);

    // Full screen on the TV, the picture there, the main window saying so.
    QTRY_VERIFY(tv->property("on").toBool());
    QQuickWindow *onTv = nullptr;
    QTRY_VERIFY((onTv = tvWindow()) && onTv->isExposed());
    QCOMPARE(onTv->screen()->name(), kTv);
    QCOMPARE(onTv->geometry(), onTv->screen()->geometry());
    QCOMPARE(onTv->visibility(), QWindow::FullScreen);
    QCOMPARE(onTv->cursor().shape(), Qt::BlankCursor);
    QQuickItem *tvVideo = item(onTv->contentItem(), "tvVideo");
    QVERIFY(tvVideo);
    QTRY_VERIFY_WITH_TIMEOUT(tvVideo->property("hasPicture").toBool(), 10000);
    QVERIFY2(litShare(onTv) > 0.6, "no picture on the TV");
    QCOMPARE(item(screen, "tvPlaceholder")->property("text").toString(), QStringLiteral("Vidéo sur l'écran TV"));
    QVERIFY(!mainVideo->property("hasPicture").toBool());
    QCOMPARE(karaoke->property("player").value<vexalo::MpvPlayer *>(), player);
    QTRY_VERIFY(position() > beforeTv + 0.5);

    // Back by hand, from the same menu.
    QVERIFY(openTvMenu(window, screen));
    QQuickItem *stop = nullptr;
    QTRY_VERIFY((stop = item(window->contentItem(), "tvModeStop")) && stop->isVisible());
    click(window, stop);
    QTRY_VERIFY(!tv->property("on").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(mainVideo->property("hasPicture").toBool(), 10000);
    QTRY_VERIFY(!tvWindow());
    const double backHome = position();
    QTRY_VERIFY(position() > backHome + 0.5);
    QCOMPARE(karaoke->property("player").value<vexalo::MpvPlayer *>(), player);

    // On the TV again, then the TV is unplugged: the picture comes back and the song goes on.
    QVERIFY(QMetaObject::invokeMethod(tv, "start", Q_ARG(QString, kTv)));
    QTRY_VERIFY((onTv = tvWindow()) && onTv->isExposed());
    QTRY_VERIFY_WITH_TIMEOUT(item(onTv->contentItem(), "tvVideo")->property("hasPicture").toBool(), 10000);
    const double beforeUnplug = position();
    QVERIFY(unplugTv());
    QTRY_VERIFY(!tv->property("on").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(mainVideo->property("hasPicture").toBool(), 10000);
    QTRY_VERIFY(!tvWindow());
    QVERIFY(position() >= beforeUnplug);
    const double afterUnplug = position();
    QTRY_VERIFY(position() > afterUnplug + 0.5);
    QVERIFY(karaoke->property("playing").toBool());
    QCOMPARE(karaoke->property("player").value<vexalo::MpvPlayer *>(), player);
    QQuickItem *area = item(screen, "videoArea");
    QVERIFY2(litShare(window, area->mapRectToScene(QRectF(0, 0, area->width(), area->height()))) > 0.5,
             "no picture back in the main window");
    QCOMPARE(karaoke->property("currentTitle").toString(), QStringLiteral("Traditionnel - Frère Jacques"));
    QVERIFY2(worstStepBack == 0.0, qPrintable("the position went back: " + reports.join(' ')));
}

// Before the first song, with a song waiting: the TV shows it in large letters.
void TestTvMode::nextSongOnTheTvBetweenSongs()
{
    const QString video = testVideo(30.0);
    QVERIFY(!video.isEmpty());
    PlayerWindow app(video, {"Traditionnel - Alouette", "Traditionnel - Frère Jacques"});
    QVERIFY(app.open());
    QObject *karaoke = app.karaoke();
    QObject *tv = tvMode(app.screen());
    QVERIFY(QMetaObject::invokeMethod(karaoke, "enqueue", Q_ARG(QString, "Traditionnel - Alouette")));
    bool started = false;
    QVERIFY(QMetaObject::invokeMethod(tv, "start", Q_RETURN_ARG(bool, started), Q_ARG(QString, kTv)));
    QVERIFY(started);
    QQuickWindow *onTv = nullptr;
    QTRY_VERIFY((onTv = tvWindow()) && onTv->isExposed());
    QQuickItem *upNext = item(onTv->contentItem(), "upNext");
    QVERIFY(upNext);
    QVERIFY(upNext->isVisible());
    QCOMPARE(upNext->property("text").toString(), QStringLiteral("À suivre : Traditionnel - Alouette"));
    QVERIFY2(litShare(onTv) > 0.005, "the next song is not drawn");

    // A song on the TV: the words go, the picture shows.
    QVERIFY(QMetaObject::invokeMethod(karaoke, "playNext"));
    QTRY_VERIFY_WITH_TIMEOUT(item(onTv->contentItem(), "tvVideo")->property("hasPicture").toBool(), 15000);
    QVERIFY(!upNext->isVisible());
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
    QTRY_VERIFY_WITH_TIMEOUT(app.karaoke()->property("playing").toBool(), 15000);
    QTRY_VERIFY(item(app.screen(), "controlBar")->isVisible());
    QVERIFY(openTvMenu(window, app.screen()));
    QQuickItem *none = nullptr;
    QTRY_VERIFY((none = item(window->contentItem(), "noOtherScreen")) && none->isVisible());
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
