// Plays generated videos in the real window, with OpenGL under a virtual X
// display: their picture reaches the screen, and the controls over it work
// and step aside.
#include "patience.h"
#include "catalogue_builder.h"
#include "player_window.h"
#include "playback/frame_pacer.h"
#include "playback/mpv_player.h"

#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRunnable>
#include <QSemaphore>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <functional>


Q_IMPORT_QML_PLUGIN(VexaloPlugin)

class TestVideoDrawing : public QObject
{
    Q_OBJECT

private slots:
    void videoIsDrawnInTheWindow();
    void controlsOverTheVideo();
    void keysAfterASearch();
    void songsGoOnWhileTheWindowCannotDraw();
    void updatesWaitForTheFrameInProgress_data();
    void updatesWaitForTheFrameInProgress();
    void updatesAreNotHeldForAFrameThatNeverComes();
    void anItemMovedToAnotherWindowIsPacedThere();
};

void TestVideoDrawing::videoIsDrawnInTheWindow()
{
    const QString video = twoToneVideo();
    QVERIFY(!video.isEmpty());
    PlayerWindow app(video, {"Mire - Couleurs", "Artiste - Chanson"});
    QVERIFY(app.open());
    QQuickWindow *window = app.window();
    QCOMPARE(window->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    QObject *screen = app.screen();
    QObject *karaoke = app.karaoke();
    app.play("Mire - Couleurs");
    QTRY_VERIFY_WITH_TIMEOUT(karaoke->property("playing").toBool(), kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(karaoke->property("sliderValue").toInt() >= 1, kPatience);

    auto *area = screen->findChild<QQuickItem *>("videoArea");
    QVERIFY(area);
    const QRectF rect = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
    const QImage frame = window->grabWindow();
    const QString shot = QDir::currentPath() + "/player-drawing.png";
    frame.save(shot);

    // The 16:9 picture fits the area's width, centred on black: red above, blue below.
    const qreal ratio = frame.devicePixelRatio();
    const qreal pictureHeight = rect.width() * 9 / 16;
    const qreal pictureTop = rect.top() + (rect.height() - pictureHeight) / 2;
    auto colourAt = [&](qreal x, qreal y) { return frame.pixelColor(int(x * ratio), int(y * ratio)); };
    auto share = [&](qreal fromY, qreal toY, auto matches) {
        int hits = 0, sampled = 0;
        for (qreal y = fromY; y < toY; y += 4) {
            for (qreal x = rect.left() + 10; x < rect.right() - 10; x += 8) {
                ++sampled;
                hits += matches(colourAt(x, y)) ? 1 : 0;
            }
        }
        return double(hits) / std::max(1, sampled);
    };
    auto red = [](const QColor &c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; };
    auto blue = [](const QColor &c) { return c.blue() > 150 && c.red() < 90 && c.green() < 90; };
    auto black = [](const QColor &c) { return c.value() < 40; };
    const QString where = QStringLiteral(" (see %1)").arg(shot);
    QVERIFY2(share(pictureTop + pictureHeight * 0.1, pictureTop + pictureHeight * 0.4, red) > 0.9, qPrintable("top not red" + where));
    QVERIFY2(share(pictureTop + pictureHeight * 0.6, pictureTop + pictureHeight * 0.7, blue) > 0.9, qPrintable("bottom not blue" + where));
    if (pictureTop - rect.top() > 12)
        QVERIFY2(share(rect.top() + 60, pictureTop - 4, black) > 0.9, qPrintable("no black band above" + where));
}

namespace {

QQuickItem *item(QObject *root, const char *name)
{
    auto *found = root->findChild<QQuickItem *>(QString::fromLatin1(name));
    if (!found)
        qWarning("no item %s", name);
    return found;
}

// As a user does: the pointer goes to the control first, which brings the
// controls back if they had stepped aside, then clicks it.
bool click(QQuickWindow *window, QQuickItem *target)
{
    const auto centre = [target] {
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    };
    const auto shown = [target] {
        for (QQuickItem *item = target; item; item = item->parentItem())
            if (!item->isVisible() || item->opacity() < 0.99)
                return false;
        return true;
    };
    QTest::mouseMove(window, centre());
    if (!QTest::qWaitFor(shown, kPatience))
        return false;
    if (!QQuickTest::qWaitForPolish(window)) // a row that just changed is laid out again
        return false;
    QTest::mouseMove(window, centre());
    // The window has taken the pointer over the control: the press goes there.
    if (!QTest::qWaitFor([target] { return target->property("hovered").toBool(); }, kPatience))
        return false;
    QTest::mouseClick(window, Qt::LeftButton, {}, centre());
    return true;
}

} // namespace

void TestVideoDrawing::controlsOverTheVideo()
{
    const QString oneTrack = testVideo(8.0);
    const QString twoTracks = twoTrackVideo(8.0);
    QVERIFY(!oneTrack.isEmpty() && !twoTracks.isEmpty());
    PlayerWindow app(oneTrack, {"Traditionnel - Frère Jacques"});
    app.addSong(twoTracks, "Traditionnel - Au clair de la lune");
    QVERIFY(app.open());
    QQuickWindow *window = app.window();
    QObject *screen = app.screen();
    QObject *karaoke = app.karaoke();

    app.play("Traditionnel - Frère Jacques");
    QTRY_VERIFY_WITH_TIMEOUT(karaoke->property("playing").toBool(), kPatience);
    QQuickItem *bar = item(screen, "controlBar");
    QQuickItem *keyLabel = item(screen, "keyLabel");
    QQuickItem *tempoLabel = item(screen, "tempoLabel");
    QQuickItem *guide = item(screen, "guideSwitch");
    QVERIFY(bar && keyLabel && tempoLabel && guide);
    QVERIFY(bar->isVisible());
    QVERIFY(!guide->isVisible()); // one audio track: no guide to offer
    QCOMPARE(keyLabel->property("text").toString(), "0");

    // Key and tempo from the bar, shown as the singer reads them.
    QVERIFY(click(window, item(screen, "keyUpButton")));
    QVERIFY(click(window, item(screen, "keyUpButton")));
    QVERIFY(click(window, item(screen, "tempoDownButton")));
    QTRY_COMPARE_WITH_TIMEOUT(keyLabel->property("text").toString(), "+2", kPatience);
    QCOMPARE(tempoLabel->property("text").toString(), QStringLiteral("95\u00a0%"));
    QVERIFY(click(window, item(screen, "keyDownButton")));
    QVERIFY(click(window, item(screen, "keyDownButton")));
    QVERIFY(click(window, item(screen, "keyDownButton")));
    QTRY_COMPARE_WITH_TIMEOUT(keyLabel->property("text").toString(), QStringLiteral("\u22121"), kPatience);
    QVERIFY(click(window, item(screen, "tuningResetButton")));
    QTRY_COMPARE_WITH_TIMEOUT(keyLabel->property("text").toString(), "0", kPatience);
    QCOMPARE(tempoLabel->property("text").toString(), QStringLiteral("100\u00a0%"));

    // Left alone over the picture, the controls and the pointer go; a move brings them back.
    QQuickItem *area = item(screen, "videoArea");
    const QPoint overPicture = area->mapToScene(QPointF(area->width() / 2, area->height() / 3)).toPoint();
    QTest::mouseMove(window, overPicture);
    QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), kPatience);
    QObject *pointer = screen->findChild<QObject *>("videoPointer");
    QVERIFY(pointer);
    QCOMPARE(pointer->property("cursorShape").toInt(), int(Qt::BlankCursor));
    QTest::mouseMove(window, overPicture + QPoint(20, 10));
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), kPatience);
    QCOMPARE(pointer->property("cursorShape").toInt(), int(Qt::ArrowCursor));

    // Two audio tracks: the guide is offered, and the switch chooses it.
    app.play("Traditionnel - Au clair de la lune");
    QTRY_VERIFY_WITH_TIMEOUT(karaoke->property("guideAvailable").toBool(), kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(guide->isVisible(), kPatience);
    QVERIFY(!karaoke->property("vocalGuide").toBool());
    QVERIFY(click(window, guide));
    QTRY_VERIFY_WITH_TIMEOUT(karaoke->property("vocalGuide").toBool(), kPatience);
}

namespace {

void typeText(QQuickWindow *window, const char *text)
{
    for (; *text; ++text)
        QTest::keyClick(window, *text);
}

QString focusName(QQuickWindow *window)
{
    QQuickItem *focused = window->activeFocusItem();
    return focused ? focused->objectName() : QStringLiteral("(none)");
}

} // namespace

// The singer's most common path: type a few letters, Enter, then the
// player's keys act on the song and the search stays as typed. In the field,
// Up and Down move through the songs listed; Escape, Ctrl+F and "/" move the
// keys between field and player; Tab goes through every control in order.
void TestVideoDrawing::keysAfterASearch()
{
    const QString video = testVideo(30.0);
    QVERIFY(!video.isEmpty());
    PlayerWindow app(video, {"Traditionnel - Frère Jacques", "Traditionnel - Au clair de la lune",
                             "Traditionnel - Alouette", "Traditionnel - À la claire fontaine"});
    QVERIFY(app.open());
    QQuickWindow *window = app.window();
    window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QObject *screen = app.screen();
    QObject *karaoke = app.karaoke();
    QQuickItem *search = item(screen, "search");
    QQuickItem *list = item(screen, "songList");
    QQuickItem *hint = item(screen, "searchHint");
    QVERIFY(search && list && hint);
    QTRY_COMPARE_WITH_TIMEOUT(focusName(window), "videoArea", kPatience); // the player has the keys from the start
    // The library lists in the folder's order: titles are read from the list.
    QObject *sideBar = screen->findChild<QObject *>("sideBarLoader")->property("item").value<QObject *>()
                           ->property("sideBar").value<QObject *>();
    QObject *listed = sideBar->property("filteredSongs").value<QObject *>();
    const auto selectedTitle = [sideBar] {
        QString title;
        QMetaObject::invokeMethod(sideBar, "selectedTitle", Q_RETURN_ARG(QString, title));
        return title;
    };
    const auto listedTitle = [listed](int row) {
        QString title;
        QMetaObject::invokeMethod(listed, "titleAt", Q_RETURN_ARG(QString, title), Q_ARG(int, row));
        return title;
    };

    // A click in the field, a few letters, Enter: the song plays, the keys are the player's.
    QVERIFY(click(window, search));
    QTRY_VERIFY_WITH_TIMEOUT(search->hasActiveFocus(), kPatience);
    QVERIFY2(hint->property("text").toString().contains("Échap : revenir au lecteur"),
             qPrintable(hint->property("text").toString()));
    typeText(window, "cla");
    QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), 2, kPatience);
    const QString first = listedTitle(0);
    QVERIFY(first.contains("clai"));
    QCOMPARE(selectedTitle(), first); // the first listed
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(karaoke->property("playing").toBool(), kPatience);
    QCOMPARE(karaoke->property("currentTitle").toString(), first);
    QCOMPARE(focusName(window), "videoArea");

    // K and Space pause and play; the search stays as typed.
    QTest::keyClick(window, Qt::Key_K);
    QTRY_VERIFY_WITH_TIMEOUT(!karaoke->property("playing").toBool(), kPatience);
    QTest::keyClick(window, Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(karaoke->property("playing").toBool(), kPatience);
    QTest::keyClick(window, Qt::Key_M);
    QTRY_COMPARE_WITH_TIMEOUT(karaoke->property("volume").toDouble(), 0.0, kPatience);
    QTest::keyClick(window, Qt::Key_M);
    QCOMPARE(search->property("text").toString(), "cla");
    QCOMPARE(list->property("count").toInt(), 2);

    // Ctrl+F: back in the field, its text ready to be typed over. Up and
    // Down move through the songs listed, and leave volume and key alone.
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(search->hasActiveFocus(), kPatience);
    QCOMPARE(search->property("selectedText").toString(), "cla");
    QTest::keyClick(window, Qt::Key_Backspace);
    QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), 4, kPatience);
    QCOMPARE(selectedTitle(), listedTitle(0));
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Down);
    QCOMPARE(selectedTitle(), listedTitle(2));
    QTest::keyClick(window, Qt::Key_Up);
    QCOMPARE(selectedTitle(), listedTitle(1));
    QTest::keyClick(window, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_Right); // at the end of an empty text
    QCOMPARE(karaoke->property("volume").toDouble(), 1.0);
    QCOMPARE(karaoke->property("keyShift").toInt(), 0);
    QVERIFY(search->hasActiveFocus());
    typeText(window, "k m");
    QCOMPARE(search->property("text").toString(), "k m"); // typed, not played
    QVERIFY(karaoke->property("playing").toBool());
    // Ctrl+D is the song's star, not the field's "delete the next character".
    QTest::keyClick(window, Qt::Key_Home);
    QTest::keyClick(window, Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(search->property("text").toString(), "k m");
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_Backspace);
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Down);
    QTest::keyClick(window, Qt::Key_Down); // held at the last
    const QString last = listedTitle(3);
    QCOMPARE(selectedTitle(), last);
    auto *model = qobject_cast<QAbstractItemModel *>(listed);
    QVERIFY(model);
    const int favouriteRole = model->roleNames().key("favourite");
    QVERIFY(!model->data(model->index(3, 0), favouriteRole).toBool());
    QTest::keyClick(window, Qt::Key_D, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(model->data(model->index(3, 0), favouriteRole).toBool(), kPatience);
    QTest::keyClick(window, Qt::Key_D, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!model->data(model->index(3, 0), favouriteRole).toBool(), kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(QQuickTest::qWaitForPolish(window), kPatience);
    QTest::qWait(300);
    window->grabWindow().save(QDir::currentPath() + "/search-keys.png");

    // Escape gives the keys back; the field keeps its text, the list its choice.
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(focusName(window), "videoArea", kPatience);
    QVERIFY2(hint->property("text").toString().contains("Ctrl+F"), qPrintable(hint->property("text").toString()));
    QTest::keyClick(window, Qt::Key_K);
    QTRY_VERIFY_WITH_TIMEOUT(!karaoke->property("playing").toBool(), kPatience);
    QTest::keyClick(window, Qt::Key_Up);
    QTRY_COMPARE_WITH_TIMEOUT(karaoke->property("volume").toDouble(), 1.0, kPatience); // already full
    QTest::keyClick(window, Qt::Key_Down);
    QTRY_VERIFY_WITH_TIMEOUT(karaoke->property("volume").toDouble() < 0.99, kPatience);

    // "/" too; Ctrl+Enter queues the chosen song and gives the keys back.
    QTest::keyClick(window, Qt::Key_Slash);
    QTRY_VERIFY_WITH_TIMEOUT(search->hasActiveFocus(), kPatience);
    QCOMPARE(selectedTitle(), last);
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(focusName(window), "videoArea", kPatience);
    QObject *queue = karaoke->property("queue").value<QObject *>();
    QCOMPARE(queue->property("count").toInt(), 1);

    // Tab goes through every control, side bar first, then over the video
    // from top to bottom and left to right.
    QTest::keyClick(window, Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(karaoke->property("playing").toBool(), kPatience);
    // The queue's row is made by its list in a later frame.
    const std::function<bool(QQuickItem *)> shown = [&shown](QQuickItem *item) {
        if (item->objectName() == "queueRow")
            return item->isVisible() && item->width() > 0;
        const auto children = item->childItems();
        return std::any_of(children.begin(), children.end(), shown);
    };
    QTRY_VERIFY_WITH_TIMEOUT(shown(window->contentItem()), kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(QQuickTest::qWaitForPolish(window), kPatience);
    QStringList stops;
    for (int i = 0; i < 40 && (stops.isEmpty() || stops.count(stops.first()) < 2); ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        stops << focusName(window);
    }
    // In the queue's panel: "Passer ce chanteur" (a song plays), the row's
    // button, the name the laptop's songs are sung under.
    const QStringList expected{"search", "playNextButton", "skipSingerButton", "queueRemoveButton", "hostNameField",
                               "chipAll", "chipFavourites",
                               "chipRecent", "songCard", "starButton", "queueButton", "updateButton", "settingsButton",
                               "sideBarEdge", "sideBarToggle", "positionSlider", "keyDownButton", "keyUpButton",
                               "tempoDownButton", "tempoUpButton", "replayButton", "playPauseButton", "muteButton",
                               "volumeSlider", "tvModeButton", "fullScreenButton", "search"};
    QCOMPARE(stops.join(", "), expected.join(", "));
    // A control that Tab reached shows it, and keeps the controls on screen.
    for (qsizetype i = 0; i < expected.indexOf("playPauseButton"); ++i)
        QTest::keyClick(window, Qt::Key_Tab);
    QCOMPARE(focusName(window), "playPauseButton");
    QQuickItem *ring = item(item(screen, "playPauseButton"), "focusRing");
    QVERIFY(ring && ring->isVisible());
    QTest::qWait(3500);
    QVERIFY(item(screen, "controlBar")->isVisible());
    QTest::keyClick(window, Qt::Key_Space); // the focused button
    QTRY_VERIFY_WITH_TIMEOUT(!karaoke->property("playing").toBool(), kPatience);
    // A click on the video gives the keys back to the player.
    QQuickItem *area = item(screen, "videoArea");
    QTest::mouseClick(window, Qt::LeftButton, {}, area->mapToScene(QPointF(area->width() / 2, 80)).toPoint());
    QTRY_COMPARE_WITH_TIMEOUT(focusName(window), "videoArea", kPatience);
    QTRY_VERIFY_WITH_TIMEOUT(karaoke->property("playing").toBool(), kPatience); // the click played, too
}

// The window cannot draw for a while (unmapped, as on another workspace, or
// minimised without the system saying so): the song playing goes on, the
// next of the queue opens and is heard, and its picture shows once the
// window is back. The queue keeps the songs to come.
void TestVideoDrawing::songsGoOnWhileTheWindowCannotDraw()
{
    // Without an engine started ahead, which the item would have readied to
    // draw before the window went.
    vexalo::PlayerOptions::defaults().surfaceWaitMs = 500;
    vexalo::PlayerOptions::defaults().spareEngine = false;
    // This machine has no sound device; with its picture off, a song must
    // still have its sound to play.
    vexalo::PlayerOptions::defaults().audioOutput = QStringLiteral("null");
    const QString shortSong = testVideo(4.0);
    const QString longSong = testVideo(60.0);
    QVERIFY(!shortSong.isEmpty() && !longSong.isEmpty());
    PlayerWindow app(shortSong, {"Un - Premier", "Trois - Troisième"});
    app.addSong(longSong, "Deux - Deuxième");
    QVERIFY(app.open());
    QQuickWindow *window = app.window();
    QObject *karaoke = app.karaoke();
    QQuickItem *videoItem = item(app.screen(), "video");
    QVERIFY(QMetaObject::invokeMethod(karaoke, "enqueue", Q_ARG(QString, "Deux - Deuxième")));
    QVERIFY(QMetaObject::invokeMethod(karaoke, "enqueue", Q_ARG(QString, "Trois - Troisième")));
    app.play("Un - Premier");
    QTRY_VERIFY_WITH_TIMEOUT(videoItem->property("hasPicture").toBool(), 30000);

    window->hide();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isExposed(), 30000);
    // The first song ends; the second opens while nothing can draw.
    QTRY_COMPARE_WITH_TIMEOUT(karaoke->property("currentTitle").toString(), QStringLiteral("Deux - Deuxième"), 30000);
    QPointer<vexalo::MpvPlayer> player = karaoke->property("player").value<vexalo::MpvPlayer *>();
    QVERIFY(player);
    QTRY_VERIFY_WITH_TIMEOUT(player->position() >= 1.0, 30000);
    QCOMPARE(karaoke->property("queue").value<QObject *>()->property("count").toInt(), 1);

    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The picture of the same song, which plays on.
    QTRY_VERIFY_WITH_TIMEOUT(videoItem->property("hasPicture").toBool(), 30000);
    QVERIFY(player);
    QCOMPARE(karaoke->property("player").value<vexalo::MpvPlayer *>(), player.data());
    vexalo::PlayerOptions::defaults() = vexalo::PlayerOptions();
}

namespace {

// A plain window of one rectangle, with its pacer, that can hold one of its
// frames on the render thread until told to let it go, and counts the
// synchronisations with the render thread.
struct PacedWindow
{
    PacedWindow()
    {
        pacer = vexalo::FramePacer::of(&window);
        component.setData("import QtQuick\nRectangle { width: 320; height: 240; color: \"red\" }", QUrl());
        rectangle.reset(qobject_cast<QQuickItem *>(component.create()));
        rectangle->setParentItem(window.contentItem());
        QObject::connect(&window, &QQuickWindow::beforeRendering, &window, [this] {
            if (holdNext.exchange(false)) {
                held.release();
                letGo.tryAcquire(1, kPatience);
            }
        }, Qt::DirectConnection);
        QObject::connect(&window, &QQuickWindow::afterSynchronizing, &window, [this] { ++syncs; }, Qt::DirectConnection);
        window.resize(320, 240);
    }
    ~PacedWindow() { letGo.release(); }

    bool rendersOnThisThread() const { return qEnvironmentVariable("QSG_RENDER_LOOP") == QLatin1String("basic"); }
    void recolour(const char *colour) { rectangle->setProperty("color", QColor(colour)); }

    QQuickWindow window;
    QQmlEngine engine;
    QQmlComponent component{&engine};
    std::unique_ptr<QQuickItem> rectangle;
    vexalo::FramePacer *pacer = nullptr;
    std::atomic<bool> holdNext{false};
    QSemaphore held, letGo;
    std::atomic<int> syncs{0};
};

} // namespace

// A change to the scene while the render thread draws a frame (a video
// frame, as a rule) waits for that frame to end without holding the
// interface thread; so does a video frame asked for meanwhile, which is then
// drawn in the synchronisation's pass if one is due.
void TestVideoDrawing::updatesWaitForTheFrameInProgress_data()
{
    QTest::addColumn<bool>("sceneChanges");
    QTest::newRow("the scene changes and a video frame is wanted") << true;
    QTest::newRow("only a video frame is wanted") << false;
}

void TestVideoDrawing::updatesWaitForTheFrameInProgress()
{
    QFETCH(bool, sceneChanges);
    PacedWindow paced;
    paced.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&paced.window));
    QTRY_VERIFY_WITH_TIMEOUT(paced.syncs > 0, kPatience);
    int calls = 0;
    bool withSync = false;
    auto draw = [&](bool sync) {
        ++calls;
        withSync = sync;
    };
    if (paced.rendersOnThisThread()) {
        // Frames are drawn on this thread: nothing is ever in progress here.
        paced.recolour("blue");
        paced.pacer->whenIdle(&calls, draw);
        QCOMPARE(calls, 1);
        QTRY_VERIFY_WITH_TIMEOUT(paced.syncs > 1, kPatience);
        QVERIFY(!paced.pacer->holdsUpdate());
        return;
    }

    // A frame of the render thread's own, as a video frame is drawn: a
    // render job asks for it, and nothing waits for it here.
    QTest::qWait(200); // the window's first frames are over
    paced.holdNext = true;
    paced.pacer->frameAsked();
    paced.window.scheduleRenderJob(QRunnable::create([window = &paced.window] { window->update(); }),
                                   QQuickWindow::NoStage);
    QTRY_VERIFY_WITH_TIMEOUT(paced.held.available() > 0, kPatience);
    // The render thread is in the middle of a frame.
    const int syncsBefore = paced.syncs;
    if (sceneChanges) {
        paced.recolour("blue");
        // Seen only if this thread runs on: else it waits in the
        // synchronisation until the frame ends.
        QTRY_VERIFY_WITH_TIMEOUT(paced.pacer->holdsUpdate(), kPatience);
    }
    paced.pacer->whenIdle(&calls, draw);
    paced.pacer->whenIdle(&calls, draw); // the same frame asked for again
    QTest::qWait(50);
    QCOMPARE(calls, 0);
    QCOMPARE(paced.syncs, syncsBefore);

    paced.letGo.release();
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, kPatience);
    QCOMPARE(withSync, sceneChanges);
    if (sceneChanges) {
        QTRY_VERIFY_WITH_TIMEOUT(paced.syncs > syncsBefore, kPatience);
        QVERIFY(!paced.pacer->holdsUpdate());
    }
    QTest::qWait(50);
    QCOMPARE(calls, 1);
}

// A render pass asked for that never draws (a window hidden meanwhile) holds
// the scene's changes for a moment only: a tenth of a second, and here no
// more than two seconds whatever the machine's load, far less than the
// patience that lets other waits run their course, and than the hold a
// singer would take for a frozen screen.
void TestVideoDrawing::updatesAreNotHeldForAFrameThatNeverComes()
{
    PacedWindow paced;
    paced.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&paced.window));
    QTRY_VERIFY_WITH_TIMEOUT(paced.syncs > 0, kPatience);
    QTest::qWait(100);
    const int syncsBefore = paced.syncs;
    paced.pacer->frameAsked();
    paced.recolour("blue");
    QTRY_VERIFY_WITH_TIMEOUT(paced.syncs > syncsBefore, 2000);
}

// A video item's frame wanted while its window draws waits for that frame's
// end; if the item has moved to another window meanwhile, that window's
// pacer takes the frame, and marks its own window as drawing, never the one
// the item has left; in no window by then, nothing is drawn.
void TestVideoDrawing::anItemMovedToAnotherWindowIsPacedThere()
{
    PacedWindow left, reached;
    for (PacedWindow *paced : {&left, &reached}) {
        paced->window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&paced->window));
        QTRY_VERIFY_WITH_TIMEOUT(paced->syncs > 0, kPatience);
    }
    if (left.rendersOnThisThread())
        QSKIP("Frames are drawn on this thread: no frame is ever in progress here.");
    QTest::qWait(200); // the windows' first frames are over
    QQuickItem item;
    QList<vexalo::FramePacer *> drawnBy;
    // The item asks for a frame while the window it is in draws one, then moves.
    auto wantedWhileDrawn = [&](QQuickItem *goesTo) {
        item.setParentItem(left.rectangle.get());
        left.holdNext = true;
        left.pacer->frameAsked();
        left.window.scheduleRenderJob(QRunnable::create([window = &left.window] { window->update(); }),
                                      QQuickWindow::NoStage);
        QTRY_VERIFY_WITH_TIMEOUT(left.held.available() > 0, kPatience);
        left.held.acquire();
        vexalo::FramePacer::whenIdle(&item, &drawnBy, [&](vexalo::FramePacer *pacer, bool) { drawnBy << pacer; });
        QVERIFY(drawnBy.isEmpty()); // held: the window it is in draws
        item.setParentItem(goesTo);
        left.letGo.release();
    };

    wantedWhileDrawn(reached.rectangle.get());
    QTRY_COMPARE_WITH_TIMEOUT(drawnBy.size(), 1, kPatience);
    QCOMPARE(drawnBy.first(), reached.pacer);

    drawnBy.clear();
    wantedWhileDrawn(nullptr);
    QTest::qWait(200);
    QCOMPARE(drawnBy, {});
}

int main(int argc, char *argv[])
{
    PlayerWindow::useOpenGL();
    QGuiApplication app(argc, argv);
    PlayerWindow::setUpApplication();
    TestVideoDrawing test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_video_drawing.moc"
