// The whole program in its real window, under a virtual X display, against
// nginx as the content server: a first start that fills an empty library and
// plays a song, then an update that brings new songs into the side bar.
#include "catalogue_builder.h"
#include "env_guard.h"
#include "nginx_origin.h"
#include "player_window.h"
#include "playback/mpv_handle.h"
#include "test_pki.h"
#include "window_items.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(VexaloPlugin)

namespace {

// The screen shown once the stack has finished moving screens in and out.
QObject *currentScreen(QQuickWindow *window)
{
    QObject *stack = window->property("stack").value<QObject *>();
    if (!stack || stack->property("busy").toBool())
        return nullptr;
    return stack->property("currentItem").value<QObject *>();
}

QString currentScreenName(QQuickWindow *window)
{
    QObject *screen = currentScreen(window);
    return screen ? screen->objectName() : QString();
}

QQuickItem *child(QObject *parent, const char *name)
{
    return parent ? parent->findChild<QQuickItem *>(QString::fromLatin1(name)) : nullptr;
}


// Saves what the window shows when VEXALO_SCREENSHOTS names a folder.
void screenshot(QQuickWindow *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("VEXALO_SCREENSHOTS");
    if (!folder.isEmpty())
        window->grabWindow().save(folder + u'/' + name);
}

} // namespace

class TestFirstRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstStartFillsTheLibraryAndPlays();
    void updateBringsNewSongsIntoTheSideBar();

private:
    QQuickWindow *openWindow(QQmlApplicationEngine &engine);

    QTemporaryDir m_origin;
    NginxOrigin m_nginx;
    EnvGuard m_env;
    QStringList m_videos;
};

void TestFirstRun::initTestCase()
{
    QVERIFY(!TestPki::instance().caCertificate.isEmpty());
    TestPki::trustTestCa();
    m_videos = buildCatalogue(m_origin.path(), 4, 2);
    QCOMPARE(m_videos.size(), 8);
    QVERIFY(m_nginx.start(m_origin.path()));
    m_env.set("VEXALO_CONTENT_BASE_URL", m_nginx.baseUrl().toUtf8());
    m_env.set("VEXALO_EXTRA_CA_CERTS", TestPki::instance().caCertificate.toUtf8());
    m_env.set("VEXALO_PROBE_HOST", "127.0.0.1:" + m_nginx.baseUrl().section(':', -1).toUtf8());
    m_env.unset("USERPROFILE");
}

QQuickWindow *TestFirstRun::openWindow(QQmlApplicationEngine &engine)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Vexalo/qml/Main.qml")));
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window || !QTest::qWaitForWindowExposed(window))
        return nullptr;
    return window;
}

void TestFirstRun::firstStartFillsTheLibraryAndPlays()
{
    QTemporaryDir home;
    m_env.set("HOME", QFile::encodeName(home.path()));
    QQmlApplicationEngine engine;
    QQuickWindow *window = openWindow(engine);
    QVERIFY(window);

    QTRY_COMPARE_WITH_TIMEOUT(currentScreenName(window), QString("setupScreen"), 10000);
    QObject *setup = currentScreen(window)->property("setup").value<QObject *>();
    QQuickItem *button = child(currentScreen(window), "setupButton");
    QTRY_VERIFY(button->isVisible());
    QCOMPARE(button->property("text").toString(), "Installer le karaoké");
    click(window, button);
    QTRY_VERIFY(setup->property("isDownloading").toBool());
    screenshot(window, "setup-downloading.png");
    QTRY_VERIFY_WITH_TIMEOUT(setup->property("isInstalled").toBool(), 60000);
    QCOMPARE(setup->property("statusText").toString(), "Installation terminée !");
    QTRY_COMPARE(button->property("text").toString(), QString("Ouvrir le logiciel"));

    click(window, button);
    QTRY_COMPARE_WITH_TIMEOUT(currentScreenName(window), QString("karaokeScreen"), 10000);
    QObject *screen = currentScreen(window);
    QQuickItem *list = child(screen, "songList");
    QTRY_COMPARE(list->property("count").toInt(), m_videos.size());

    // The user picks the first song: it plays, and its picture is drawn.
    QQuickItem *firstCard = nullptr;
    QTRY_VERIFY((firstCard = visualChild(list, "songCard")) != nullptr);
    click(window, firstCard);
    QObject *karaoke = screen->property("karaoke").value<QObject *>();
    QTRY_VERIFY_WITH_TIMEOUT(karaoke->property("playing").toBool(), 15000);
    QQuickItem *video = child(screen, "video");
    QTRY_VERIFY_WITH_TIMEOUT(video->property("hasPicture").toBool(), 15000);
    screenshot(window, "player-after-setup.png");
}

void TestFirstRun::updateBringsNewSongsIntoTheSideBar()
{
    // A library at version 2, with the songs of packages 1 and 2.
    QTemporaryDir home;
    m_env.set("HOME", QFile::encodeName(home.path()));
    const QString library = home.path() + "/Documents/VexaloKaraokeVideos";
    QDir().mkpath(library);
    for (const QString &video : m_videos.mid(0, 4))
        QVERIFY(QFile::copy(testVideo(), library + u'/' + video));
    QFile copy(library + "/update.json");
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(R"({"version": 2})");
    copy.close();

    QQmlApplicationEngine engine;
    QQuickWindow *window = openWindow(engine);
    QVERIFY(window);
    QTRY_COMPARE_WITH_TIMEOUT(currentScreenName(window), QString("karaokeScreen"), 10000);
    QObject *screen = currentScreen(window);
    QQuickItem *list = child(screen, "songList");
    QTRY_COMPARE(list->property("count").toInt(), 4);

    click(window, child(screen, "updateButton"));
    QObject *sideBar = child(screen, "sideBar");
    QTRY_VERIFY_WITH_TIMEOUT(sideBar->property("updateDialogs").toList().size() == 1, 5000);
    auto *dialog = sideBar->property("updateDialogs").toList().value(0).value<QObject *>();
    QObject *update = dialog->property("update").value<QObject *>();
    QTRY_VERIFY(update->property("downloading").toBool());
    screenshot(window, "update-running.png");
    QTRY_VERIFY_WITH_TIMEOUT(update->property("showsCompletion").toBool(), 60000);
    QCOMPARE(update->property("statusText").toString(), "Mise à jour terminée !");
    // The side bar lists the new songs without a restart.
    QTRY_COMPARE(list->property("count").toInt(), 8);
    QVERIFY(child(screen, "summary")->property("text").toString().startsWith("8 musiques - "));
    screenshot(window, "update-done.png");

    QQuickItem *relaunch = child(dialog->property("footer").value<QObject *>(), "relaunchButton");
    click(window, relaunch);
    QTRY_VERIFY(sideBar->property("updateDialogs").toList().isEmpty());
    QCOMPARE(list->property("count").toInt(), 8);

    // A new song plays from the list.
    QQuickItem *card = visualChild(list, "songCard");
    QVERIFY(card);
    click(window, card);
    QObject *karaoke = screen->property("karaoke").value<QObject *>();
    QTRY_VERIFY_WITH_TIMEOUT(karaoke->property("playing").toBool(), 15000);
    QCOMPARE(karaoke->property("currentTitle").toString(), card->property("title").toString());
}

int main(int argc, char *argv[])
{
    PlayerWindow::useOpenGL();
    QGuiApplication app(argc, argv);
    PlayerWindow::setUpApplication();
    vexalo::PlayerOptions::defaults().audioOutput = QStringLiteral("null");
    TestFirstRun test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_first_run.moc"
