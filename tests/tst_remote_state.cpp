// The remote's switch and links: off until turned on, on the address named
// for tests (loopback), its tokens and port remembered, "Nouveau code"
// refusing the old links.
#include "env_guard.h"
#include "fake_party_queue.h"
#include "remote/qr_code.h"
#include "remote/remote_state.h"
#include "settings_sandbox.h"
#include "utils/settings_store.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace vexalo;

namespace {

constexpr int kWait = 20'000;

// The status of a GET of the link, from loopback.
int statusOf(const QString &link)
{
    const QUrl url(link);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(url.port()));
    socket.write("GET " + url.path().toLatin1() + " HTTP/1.1\r\nHost: " + url.authority().toLatin1() + "\r\n\r\n");
    QByteArray got;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { got += socket.readAll(); });
    // An answer cut short shows in the status.
    (void)QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, kWait);
    const QList<QByteArray> first = got.left(got.indexOf("\r\n")).split(' ');
    return first.size() >= 2 ? first[1].toInt() : 0;
}

} // namespace

class TestRemoteState : public QObject
{
    Q_OBJECT

    EnvGuard env;
    FakePartyQueue backend{{QStringLiteral("Abba - Waterloo")}};

    std::unique_ptr<RemoteState> made()
    {
        auto state = std::make_unique<RemoteState>();
        state->setParty(&backend);
        // The store is read on its worker thread; then the switch says what it remembered.
        if (!QTest::qWaitFor([&] { return state->ready(); }, kWait))
            qWarning("the remembered settings were never read");
        return state;
    }

private slots:
    void initTestCase()
    {
        useTemporarySettings();
        env.set("VEXALO_REMOTE_ADDRESS", "127.0.0.1");
        env.set("VEXALO_REMOTE_PORT", "0");
    }
    void init() { clearTemporarySettings(); }

    void offUntilTurnedOn()
    {
        auto state = made();
        QVERIFY(!state->enabled());
        QVERIFY(!state->listening());
        QVERIFY(state->guestUrl().isEmpty());

        state->setEnabled(true);
        QVERIFY(state->listening());
        const QRegularExpression link(QStringLiteral("^http://127\\.0\\.0\\.1:[0-9]+/p/[0-9a-f]{32}/$"));
        QVERIFY2(link.match(state->guestUrl()).hasMatch(), qPrintable(state->guestUrl()));
        QVERIFY2(link.match(state->hostUrl()).hasMatch(), qPrintable(state->hostUrl()));
        QVERIFY(state->guestUrl() != state->hostUrl());
        QCOMPARE(statusOf(state->guestUrl()), 200);
        QCOMPARE(statusOf(state->hostUrl()), 200);

        const QString guest = state->guestUrl();
        state->setEnabled(false);
        QVERIFY(!state->listening());
        QCOMPARE(statusOf(guest), 0);
    }

    void linksRemembered()
    {
        env.unset("VEXALO_REMOTE_PORT");
        QString guest;
        QString host;
        {
            // The usual port taken by another program: the remote takes
            // another, and must keep that one.
            QTcpServer other;
            other.listen(QHostAddress::LocalHost, RemoteState::kDefaultPort);
            auto first = made();
            first->setEnabled(true);
            QVERIFY(first->listening());
            guest = first->guestUrl();
            host = first->hostUrl();
        }
        SettingsStore::flush();
        auto second = made();
        QTRY_VERIFY_WITH_TIMEOUT(second->listening(), kWait);
        QVERIFY(second->enabled());
        // Same tokens, same port: a code scanned before still works.
        QCOMPARE(second->guestUrl(), guest);
        QCOMPARE(second->hostUrl(), host);
        env.set("VEXALO_REMOTE_PORT", "0");
    }

    void newCodeRefusesTheOldLinks()
    {
        auto state = made();
        state->setEnabled(true);
        const QString guest = state->guestUrl();
        const QString host = state->hostUrl();
        QSignalSpy links(state.get(), &RemoteState::linksChanged);
        state->newCode();
        QCOMPARE(links.count(), 1);
        QVERIFY(state->guestUrl() != guest);
        QVERIFY(state->hostUrl() != host);
        QCOMPARE(statusOf(guest), 403);
        QCOMPARE(statusOf(host), 403);
        QCOMPARE(statusOf(state->guestUrl()), 200);
        QCOMPARE(statusOf(state->hostUrl()), 200);
    }

    void noNetworkSaidSo()
    {
        env.set("VEXALO_REMOTE_ADDRESS", "pas une adresse");
        auto state = made();
        state->setEnabled(true);
        QVERIFY(!state->listening());
        QVERIFY(state->problem().startsWith(QStringLiteral("Aucun réseau local trouvé")));
        QVERIFY(state->guestUrl().isEmpty());
        env.set("VEXALO_REMOTE_ADDRESS", "127.0.0.1");
    }

    void qrCodeReadsBack()
    {
        // What a phone's camera reads: the image decoded by zbar.
        const QByteArray link = "http://192.0.2.1:8765/p/0123456789abcdef0123456789abcdef/";
        const QrCode code = QrCode::encode(link);
        QVERIFY(!code.isEmpty());
        const QImage image = code.image(4);
        QCOMPARE(image.width(), (code.width() + 2 * QrCode::kQuietZone) * 4);
        QCOMPARE(image.pixelColor(4 * 4 - 1, 4 * 4 - 1), QColor(Qt::white));
        QCOMPARE(image.pixelColor(4 * 4, 4 * 4), QColor(Qt::black));
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("code.png"));
        QVERIFY(image.save(file));
        QProcess zbar;
        zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
        QVERIFY(zbar.waitForFinished(kWait));
        QCOMPARE(zbar.readAllStandardOutput().trimmed(), link);
    }
};

QTEST_GUILESS_MAIN(TestRemoteState)
#include "tst_remote_state.moc"
