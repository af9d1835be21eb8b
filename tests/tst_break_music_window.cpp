// "Musique d'attente" in the real window, under a virtual X display: the
// section of the settings, its folder picked with the mouse in the folder
// dialog, the music then heard (without a sound device: ao=null), and what
// the section says of folders that give no music.
#include "breakmusic/break_music.h"
#include "catalogue_builder.h"
#include "music_tracks.h"
#include "patience.h"
#include "player_window.h"
#include "playback/mpv_handle.h"
#include "window_items.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

// Drives the real player window with simulated clicks and checks what its settings show about the
// break music. The slots share one window and run in the order they are declared: initTestCase
// prepares the folders and opens the settings page, folderPickedInTheDialog switches the music on,
// and foldersThatGiveNoMusic then points the playing music at folders that yield nothing. The free
// functions scroll an item into view, find it by its text and check that it is wholly in sight.
// cleanupTestCase destroys the player and waits until no mpv handle is left.
Q_IMPORT_QML_PLUGIN(VexaloPlugin)

using namespace vexalo;

namespace {

// Scrolls the page the item is on until it shows, as the user would.
void bringIntoView(QQuickItem *item)
{
    // Stops at the nearest Flickable ancestor and leaves any outer ones alone. The position is
    // taken in the content's own coordinates, so the current scroll does not matter. With an item
    // at 500, a content 900 high and a view 600 high, the target 460 is clamped to 300.
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
        if (up->inherits("QQuickFlickable")) {
            auto *content = up->property("contentItem").value<QQuickItem *>();
            const qreal y = item->mapToItem(content, QPointF(0, 0)).y();
            // A content shorter than its view would make this negative, and std::clamp needs a
            // lower bound no greater than the upper one.
            const qreal most = std::max<qreal>(0, up->property("contentHeight").toReal() - up->height());
            up->setProperty("contentY", std::clamp<qreal>(y - 40, 0, most));
            return;
        }
    }
}

// A visible item below this one that shows exactly this text.
QQuickItem *shownText(QQuickItem *item, const QString &text)
{
    // Goes depth first and returns the first match. A hidden item is skipped with all that is
    // below it, even children whose text would match.
    for (QQuickItem *below : item->childItems()) {
        if (!below->isVisible())
            continue;
        if (below->property("text").toString() == text)
            return below;
        if (QQuickItem *found = shownText(below, text))
            return found;
    }
    return nullptr;
}

// Wholly inside the window, where the user sees it.
bool inWindow(QQuickWindow *window, QQuickItem *item)
{
    // The area is taken in scene coordinates, which the window's size can be compared with; an
    // item cut by an edge by even a pixel fails.
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return item->isVisible() && item->width() > 0 && QRectF(0, 0, window->width(), window->height()).contains(area);
}

void screenshot(QQuickWindow *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("VEXALO_SCREENSHOTS");
    if (!folder.isEmpty())
        window->grabWindow().save(folder + u'/' + name);
}

} // namespace

class TestBreakMusicWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<PlayerWindow> player;
    // This pointer and the two below are borrowed from the player, so they are of use only until
    // cleanupTestCase resets it.
    QQuickWindow *window = nullptr;
    QObject *page = nullptr;
    BreakMusic *music = nullptr;
    QString musicFolder; // the user's own

    QQuickItem *item(const char *name) const { return visualChild(window->contentItem(), QString::fromLatin1(name)); }

private slots:
    void initTestCase()
    {
        // Both defaults are set before the player is built, so that they are in place when its
        // engines start.
        PlayerOptions::defaults().audioOutput = QStringLiteral("null");
        BreakMusic::engineDefaults().audioOutput = QStringLiteral("null");
        const QString video = testVideo(3.0);
        QVERIFY(!video.isEmpty());
        player = std::make_unique<PlayerWindow>(video, QStringList{QStringLiteral("Artiste - Chanson")});
        // The user's music folder, where the dialog opens first.
        musicFolder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        // These two tracks are what the summary later counts as "2 morceaux"; the folder Vide
        // stays empty for the first row of foldersThatGiveNoMusic.
        QVERIFY(putMusicTrack(musicFolder + "/Soirée", "Premier morceau.mp3", "mp3", 20.0));
        QVERIFY(putMusicTrack(musicFolder + "/Soirée", "Second morceau.ogg", "ogg", 20.0, 660));
        QVERIFY(QDir().mkpath(musicFolder + "/Vide"));
        QVERIFY(player->open());
        window = player->window();
        music = player->karaoke()->property("breakMusic").value<BreakMusic *>();
        QVERIFY(music);
        QTRY_VERIFY_WITH_TIMEOUT(music->ready(), kPatience);
        page = player->screen()->findChild<QObject *>(QStringLiteral("settingsPage"));
        QVERIFY(page);
        QMetaObject::invokeMethod(page, "open");
        QTRY_VERIFY_WITH_TIMEOUT(page->property("opened").toBool(), kPatience);
    }

    void folderPickedInTheDialog()
    {
        QVERIFY(!music->enabled());
        QQuickItem *toggle = item("breakMusicSwitch");
        QVERIFY(toggle);
        bringIntoView(toggle);
        QTRY_VERIFY_WITH_TIMEOUT(inWindow(window, item("breakMusicVolume")), kPatience);
        QVERIFY(shownText(item("breakMusicSection"), QStringLiteral("Aucun dossier choisi")));
        screenshot(window, QStringLiteral("break-music-off.png"));

        // On without a folder: the dialog comes first, in the user's music folder.
        click(window, toggle);
        QObject *dialog = page->findChild<QObject *>(QStringLiteral("breakMusicFolderDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->property("visible").toBool(), kPatience);
        // Asking for music without a folder must not count as switching it on: that waits for the
        // choice.
        QVERIFY(!music->enabled());
        QQuickItem *folder = nullptr;
        // The assignment sits inside the polled condition, so the search is repeated until the
        // dialog has listed its folders.
        QTRY_VERIFY_WITH_TIMEOUT((folder = shownText(window->contentItem(), QStringLiteral("Soirée"))), kPatience);
        QVERIFY(shownText(window->contentItem(), QStringLiteral("Vide")));
        screenshot(window, QStringLiteral("break-music-dialog.png"));
        click(window, folder);
        click(window, shownText(window->contentItem(), QStringLiteral("Choisir ce dossier")));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->property("visible").toBool(), kPatience);

        // Chosen, on, remembered, and heard at once (no one sings).
        QCOMPARE(music->folder(), musicFolder + "/Soirée");
        // Checked without waiting: once the dialog has closed, the choice must already be in
        // force, while the sound and the summary are given time.
        QVERIFY(music->enabled());
        QVERIFY(toggle->property("checked").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(music->audible(), kPatience);
        QTRY_COMPARE_WITH_TIMEOUT(music->summary(), QStringLiteral("2 morceaux, joués dans un ordre au hasard."),
                                  kPatience);
        QVERIFY(inWindow(window, shownText(item("breakMusicSection"), music->summary())));
        QQuickItem *playing = item("breakMusicNowPlaying");
        QTRY_VERIFY_WITH_TIMEOUT(playing->isVisible(), kPatience);
        // Only the prefix is compared, since the random order lets either track come first.
        QVERIFY(playing->property("text").toString().startsWith("En cours : "));
        QVERIFY(inWindow(window, playing));
        QVERIFY(!item("breakMusicProblem")->isVisible());
        QVERIFY(shownText(item("breakMusicSection"), QDir::toNativeSeparators(musicFolder + "/Soirée")));
        QVERIFY(shownText(item("breakMusicSection"), QStringLiteral("Changer de dossier…")));
        screenshot(window, QStringLiteral("break-music-on.png"));
    }

    void foldersThatGiveNoMusic_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("problem");
        QTest::newRow("empty") << "/Vide" << "Le dossier « %1 » ne contient aucun morceau (MP3, FLAC, OGG, M4A ou WAV) : "
                                            "pas de musique d'attente pour l'instant.";
        // No step creates this folder, so its path leads nowhere.
        QTest::newRow("missing") << "/Clé USB retirée"
                                 << "Le dossier « %1 » est introuvable : pas de musique d'attente pour l'instant.";
    }

    void foldersThatGiveNoMusic()
    {
        QFETCH(QString, folder);
        QFETCH(QString, problem);
        const QString path = musicFolder + folder;
        // Goes straight to the BreakMusic object, without the dialog. The first row finds the
        // music still playing from folderPickedInTheDialog, so the silence awaited below is a real
        // change.
        music->chooseFolder(QUrl::fromLocalFile(path));
        QQuickItem *said = item("breakMusicProblem");
        QTRY_COMPARE_WITH_TIMEOUT(said->property("text").toString(), problem.arg(QDir::toNativeSeparators(path)),
                                  kPatience);
        QTRY_VERIFY_WITH_TIMEOUT(!music->audible(), kPatience);
        bringIntoView(said);
        QTRY_VERIFY_WITH_TIMEOUT(inWindow(window, said), kPatience);
        QVERIFY(!item("breakMusicNowPlaying")->isVisible());
        screenshot(window, QStringLiteral("break-music-%1.png").arg(QTest::currentDataTag()));
    }

    void cleanupTestCase()
    {
        // The player must go first, as the count of live handles can fall to zero only after that.
        player.reset();
        QTRY_COMPARE_WITH_TIMEOUT(MpvHandle::liveCount(), 0, kPatience);
    }
};

int main(int argc, char **argv)
{
    PlayerWindow::useOpenGL();
    QGuiApplication app(argc, argv);
    PlayerWindow::setUpApplication();
    // Declared after the application, so destroyed before it, along with any player a failed run
    // left behind.
    TestBreakMusicWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_break_music_window.moc"
