// The real program asked to end by the system (a logout, `kill`, Ctrl+C in
// a terminal, the terminal closed) right after a change: it ends as when its
// window is closed, and the next start has the change. The change is a
// phone's songs queued through the remote; the settings file is made large,
// so that writing it takes a while and the signal comes while a write is on
// its way.
#include "catalogue_builder.h"
#include "remote/song_index.h"
#include "remote_phone.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

const QByteArray kGuest = "0123456789abcdef0123456789abcdef";
const QByteArray kHost = "fedcba9876543210fedcba9876543210";
const QString kOwner = QStringLiteral("cccccccccccccccccccccccccccccccc");
const QStringList kTitles{"Artiste - Un", "Artiste - Deux", "Artiste - Trois"};
constexpr int kWait = 60'000;

quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// The program on a home of its own, its remote on at port on loopback.
class Program
{
public:
    Program(const QString &home, quint16 port) : m_port(port)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.remove("USERPROFILE");
        env.insert("XDG_CONFIG_HOME", home + "/.config");
        env.insert("XDG_DATA_HOME", home + "/.local/share");
        env.insert("XDG_CACHE_HOME", home + "/.cache");
        env.insert("VEXALO_REMOTE_ADDRESS", "127.0.0.1");
        env.insert("VEXALO_REMOTE_PORT", QString::number(port));
        env.insert("VEXALO_CONTENT_BASE_URL", "https://127.0.0.1:9");
        env.insert("VEXALO_PROBE_HOST", "127.0.0.1:9");
        env.insert("QT_QPA_PLATFORM", "xcb");
        m_process.setProcessEnvironment(env);
        m_process.setProgram(VEXALO_PLAYER_EXE);
        m_process.setWorkingDirectory(home);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // As a desktop starts it, whatever started this test: none of the
        // signals ignored (a shell's background job ignores SIGINT).
        m_process.setChildProcessModifier([] {
            for (const int number : {SIGTERM, SIGINT, SIGHUP})
                std::signal(number, SIG_DFL);
        });
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Started, and its remote listening.
    bool start()
    {
        m_process.start();
        if (!m_process.waitForStarted())
            return false;
        return QTest::qWaitFor(
            [this] {
                QTcpSocket probe;
                probe.connectToHost(QHostAddress::LocalHost, m_port);
                return probe.waitForConnected(200) || m_process.state() == QProcess::NotRunning;
            },
            kWait) && m_process.state() == QProcess::Running;
    }
    bool signal(int number)
    {
        const qint64 pid = m_process.processId();
        return pid > 0 && ::kill(pid_t(pid), number) == 0;
    }
    bool waitEnded() { return m_process.waitForFinished(kWait); }
    QProcess &process() { return m_process; }

private:
    quint16 m_port;
    QProcess m_process;
};

// A guest's phone on the program's remote, once it said who it is.
std::unique_ptr<RemotePhone> phone(quint16 port)
{
    auto p = std::make_unique<RemotePhone>(port, kGuest, QStringLiteral("http://127.0.0.1:%1").arg(port));
    if (!p->waitOpen())
        return nullptr;
    p->send({{"type", "hello"}, {"name", "Hugo"}, {"owner", kOwner}});
    qsizetype seen = 0;
    if (!p->waitFor(QStringLiteral("state"), &seen))
        return nullptr;
    return p;
}

qsizetype songsOfTheOwner(const RemotePhone &p)
{
    const auto state = p.lastState();
    return state ? (*state)[QStringLiteral("mine")].toArray().size() : -1;
}

// Queues title from the phone, as a guest taps it again while the queue is
// still being read (and its ids counted): until the phone has count songs.
bool queue(RemotePhone &p, const QString &title, qsizetype count)
{
    const QString notYet = QStringLiteral("La file d'attente se prépare : réessayez dans un instant.");
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kWait) {
        qsizetype seen = p.received.size();
        p.send({{"type", "add"}, {"song", QString::fromLatin1(vexalo::SongIndex::idOf(title))}, {"singer", "Hugo"}});
        const bool answered = QTest::qWaitFor(
            [&] {
                if (songsOfTheOwner(p) == count)
                    return true;
                for (; seen < p.received.size(); ++seen) {
                    if (p.received[seen][QStringLiteral("type")].toString() == QStringLiteral("error"))
                        return true;
                }
                return false;
            },
            kWait);
        if (songsOfTheOwner(p) == count)
            return true;
        if (!answered || p.received[seen][QStringLiteral("text")].toString() != notYet) {
            qWarning("not queued: %s", answered ? qPrintable(p.received[seen][QStringLiteral("text")].toString()) : "no answer");
            return false;
        }
        QTest::qWait(100);
    }
    return false;
}

} // namespace

class TestQuitSignals : public QObject
{
    Q_OBJECT

private slots:
    void lastChangeIsKept_data();
    void lastChangeIsKept();
};

void TestQuitSignals::lastChangeIsKept_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM (a logout, kill)") << SIGTERM;
    QTest::newRow("SIGINT (Ctrl+C)") << SIGINT;
    QTest::newRow("SIGHUP (the terminal closed)") << SIGHUP;
}

void TestQuitSignals::lastChangeIsKept()
{
    QFETCH(int, signal);
    QTemporaryDir home;
    const QString library = home.path() + "/Documents/VexaloKaraokeVideos";
    QVERIFY(QDir().mkpath(library));
    for (const QString &title : kTitles)
        QVERIFY(QFile::copy(testVideo(), library + "/" + title + ".mp4"));
    // The remote on, as a host who turned it on before; and 4 MB of other
    // settings, which each write of the file takes along.
    QVERIFY(QDir().mkpath(home.path() + "/.config/Vexalo"));
    QFile settings(home.path() + "/.config/Vexalo/Vexalo Karaoke.ini");
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[remote]\nenabled=true\nguestToken=" + kGuest + "\nhostToken=" + kHost + "\n\n[notes]\n");
    for (int i = 0; i < 4000; ++i)
        settings.write("note" + QByteArray::number(i) + "=" + QByteArray(1000, 'n') + "\n");
    settings.close();
    const quint16 port = freePort();

    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    {
        Program program(home.path(), port);
        QVERIFY(program.start());
        const auto guest = phone(port);
        QVERIFY(guest);
        for (qsizetype i = 0; i < kTitles.size(); ++i)
            QVERIFY(queue(*guest, kTitles[i], i + 1));
        // At once: the last songs' writes are still on their way.
        QVERIFY(program.signal(signal));
        QVERIFY(program.waitEnded());
        status = program.process().exitStatus();
        code = program.process().exitCode();
    }

    // The next start has every song.
    Program next(home.path(), port);
    QVERIFY(next.start());
    const auto guest = phone(port);
    QVERIFY(guest);
    // (Once the phone has its state, the remembered queue comes within moments.)
    QTRY_COMPARE_WITH_TIMEOUT(songsOfTheOwner(*guest), kTitles.size(), 20'000);
    // And the first ended as a closed window ends it.
    QCOMPARE(status, QProcess::NormalExit);
    QCOMPARE(code, 0);
    QVERIFY(next.signal(SIGTERM));
    QVERIFY(next.waitEnded());
    QCOMPARE(next.process().exitStatus(), QProcess::NormalExit);
}

QTEST_GUILESS_MAIN(TestQuitSignals)
#include "tst_quit_signals.moc"
