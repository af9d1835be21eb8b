// While a song plays the display stays awake, through the desktop's screen
// saver service (here a fake one on a private session bus); minimising the
// window pauses the song. Real libmpv, no picture, no sound.
#include "patience.h"
#include "catalogue_builder.h"
#include "env_guard.h"
#include "playback/mpv_handle.h"
#include "private_session_bus.h"
#include "screens/karaoke_screen_state.h"
#include "settings_sandbox.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

using namespace vexalo;

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// The screen saver of a desktop: hands out a cookie per inhibition.
class FakeScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    QMap<uint, QString> held; // cookie: who asked, and why
    int inhibits = 0;
    int releases = 0;

public slots:
    uint Inhibit(const QString &application, const QString &reason)
    {
        ++inhibits;
        held.insert(m_next, application + " / " + reason);
        return m_next++;
    }
    void UnInhibit(uint cookie)
    {
        ++releases;
        held.remove(cookie);
    }

private:
    uint m_next = 41;
};

} // namespace

class TestScreenAwake : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void inhibitionFollowsPlayback_data();
    void inhibitionFollowsPlayback();
    void screenSaverStartedLater();
    void minimisingPauses();

private:
    bool offerService();
    void withdrawService();
    void waitForPlayer(const QString &title);

    QTemporaryDir m_home;
    EnvGuard m_env;
    std::optional<QDBusConnection> m_desktop;
    FakeScreenSaver m_screenSaver;
    std::unique_ptr<KaraokeScreenState> m_state;
};

void TestScreenAwake::initTestCase()
{
    PlayerOptions::defaults() = {QStringLiteral("null"), QStringLiteral("null")};
    useTemporarySettings();
    m_env.unset("USERPROFILE");
    m_env.set("HOME", m_home.path().toUtf8());
    const QString library = m_home.path() + "/Documents/VexaloKaraokeVideos";
    QVERIFY(QDir().mkpath(library));
    const QString video = testVideo(4.0);
    QVERIFY(!video.isEmpty());
    for (const char *name : {"Artiste - Chanson", "Autre - Titre"})
        QVERIFY(QFile::copy(video, library + u'/' + QString::fromUtf8(name) + ".mp4"));

    // The desktop side: its own connection to the private bus.
    m_desktop = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                              QStringLiteral("desktop"));
    QVERIFY2(m_desktop->isConnected(), qPrintable(m_desktop->lastError().message()));
    QVERIFY(m_desktop->registerObject(kPath, &m_screenSaver, QDBusConnection::ExportAllSlots));
    QVERIFY(offerService());
}

bool TestScreenAwake::offerService()
{
    return m_desktop->registerService(kService);
}

void TestScreenAwake::withdrawService()
{
    m_desktop->unregisterService(kService);
}

void TestScreenAwake::init()
{
    m_screenSaver.held.clear();
    m_screenSaver.inhibits = m_screenSaver.releases = 0;
    m_state = std::make_unique<KaraokeScreenState>();
}

void TestScreenAwake::cleanup()
{
    m_state.reset();
    QTRY_COMPARE_WITH_TIMEOUT(MpvHandle::liveCount(), 0, kPatience);
    // Whatever a test left, nothing stays held once the screen is gone.
    QTRY_COMPARE_WITH_TIMEOUT(m_screenSaver.held.size(), 0, kPatience);
}

void TestScreenAwake::waitForPlayer(const QString &title)
{
    QTRY_VERIFY_WITH_TIMEOUT(m_state->player() && m_state->currentTitle() == title && !m_state->opening(), kPatience);
}

// Steps and the number of inhibitions the desktop holds after each: play
// (a song starts), pause, resume, end (the song reaches its end), next
// (another song), missing (a song without its file), leave (the screen goes).
void TestScreenAwake::inhibitionFollowsPlayback_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("held");
    QTest::newRow("pause releases, play takes again") << QStringList{"play", "pause", "resume"} << QList<int>{1, 0, 1};
    QTest::newRow("the end releases") << QStringList{"play", "end"} << QList<int>{1, 0};
    QTest::newRow("another song holds one") << QStringList{"play", "next"} << QList<int>{1, 1};
    QTest::newRow("a missing song releases") << QStringList{"play", "missing"} << QList<int>{1, 0};
    QTest::newRow("leaving the screen releases") << QStringList{"play", "leave"} << QList<int>{1, 0};
}

void TestScreenAwake::inhibitionFollowsPlayback()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, held);
    for (int i = 0; i < steps.size(); ++i) {
        const QString &step = steps[i];
        if (step == "play" || step == "next") {
            const QString title = step == "play" ? "Artiste - Chanson" : "Autre - Titre";
            m_state->playVideo(title);
            waitForPlayer(title);
            QTRY_VERIFY_WITH_TIMEOUT(m_state->playing(), kPatience);
        } else if (step == "pause" || step == "resume") {
            m_state->togglePlayPause();
            QTRY_COMPARE_WITH_TIMEOUT(m_state->playing(), step == "resume", kPatience);
        } else if (step == "end") {
            m_state->seekFromSlider(m_state->sliderMaximum());
            QTRY_VERIFY_WITH_TIMEOUT(!m_state->playing(), kPatience);
        } else if (step == "missing") {
            m_state->playVideo("Absente");
            QTRY_VERIFY_WITH_TIMEOUT(!m_state->player(), kPatience);
        } else if (step == "leave") {
            m_state.reset();
        }
        const QByteArray where = step.toUtf8();
        QTRY_VERIFY2_WITH_TIMEOUT(m_screenSaver.held.size() == held[i], where, kPatience);
        QTest::qWait(200); // and it stays so
        QVERIFY2(m_screenSaver.held.size() == held[i], where);
        QCOMPARE(m_screenSaver.inhibits - m_screenSaver.releases, held[i]);
    }
    for (const QString &why : std::as_const(m_screenSaver.held))
        QCOMPARE(why, QCoreApplication::applicationName() + " / Lecture d'un karaoké");
}

void TestScreenAwake::screenSaverStartedLater()
{
    withdrawService();
    m_state->playVideo("Artiste - Chanson");
    waitForPlayer("Artiste - Chanson");
    QTRY_VERIFY_WITH_TIMEOUT(m_state->playing(), kPatience);
    QTest::qWait(300);
    QCOMPARE(m_screenSaver.inhibits, 0); // nobody to ask: the song plays anyway
    m_state->togglePlayPause();
    QTRY_VERIFY_WITH_TIMEOUT(!m_state->playing(), kPatience);

    QVERIFY(offerService());
    m_state->togglePlayPause();
    QTRY_VERIFY_WITH_TIMEOUT(m_state->playing(), kPatience);
    QTRY_COMPARE_WITH_TIMEOUT(m_screenSaver.held.size(), 1, kPatience);
}

void TestScreenAwake::minimisingPauses()
{
    QWindow window;
    window.resize(320, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    m_state->setWindow(&window);

    m_state->playVideo("Artiste - Chanson");
    waitForPlayer("Artiste - Chanson");
    QTRY_VERIFY_WITH_TIMEOUT(m_state->playing(), kPatience);
    window.showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(!m_state->playing(), kPatience);
    const double position = m_state->player()->position();
    window.showNormal();
    QTest::qWait(500);
    QVERIFY(!m_state->playing()); // back, but still paused
    QCOMPARE(m_state->player()->position(), position);
    QTRY_COMPARE_WITH_TIMEOUT(m_screenSaver.held.size(), 0, kPatience);

    // A song chosen while the window is minimised opens paused.
    window.showMinimized();
    m_state->playVideo("Autre - Titre");
    waitForPlayer("Autre - Titre");
    QTest::qWait(300);
    QVERIFY(!m_state->playing());
    QVERIFY(m_state->player()->position() < 0.1);

    // With the video on the TV, the window holds only the controls:
    // minimising it pauses nothing, and a song chosen then plays.
    m_state->setVideoElsewhere(true);
    m_state->playVideo("Artiste - Chanson");
    waitForPlayer("Artiste - Chanson");
    QTRY_VERIFY_WITH_TIMEOUT(m_state->playing(), kPatience);
    window.showNormal();
    QTRY_VERIFY_WITH_TIMEOUT(window.visibility() != QWindow::Minimized, kPatience);
    window.showMinimized();
    QTRY_COMPARE_WITH_TIMEOUT(window.visibility(), QWindow::Minimized, kPatience);
    const double minimisedAt = m_state->player()->position();
    QTRY_VERIFY_WITH_TIMEOUT(m_state->player()->position() > minimisedAt + 0.3, kPatience);
    QVERIFY(m_state->playing());
    m_state->setWindow(nullptr);
}

int main(int argc, char *argv[])
{
    // The bus comes first: nothing in the process may reach the desktop's.
    PrivateSessionBus bus;
    if (!bus.start())
        return 1;
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    TestScreenAwake test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screen_awake.moc"
