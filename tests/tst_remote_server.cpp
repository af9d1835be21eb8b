// The phones' server against hostile and ordinary clients, all on loopback:
// every refusal is the status alone, every bound holds, and what a guest
// may not do never reaches the backend.
#include "fake_party_queue.h"
#include "raw_web_socket.h"
#include "remote_phone.h"
#include "remote/remote_server.h"
#include "party/queue_limits.h"
#include "remote/remote_token.h"
#include "widgets/song_list_model.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTcpSocket>
#include <QRegularExpression>
#include <QTest>
#include <QWebSocket>

#include <memory>

using namespace vexalo;

namespace {

// Both links use 32 hexadecimal digits. The refusal rows depend on this exact value: "wrong token"
// changes only its last digit, f to e, and "token too short" drops it, so a loose comparison would
// let them in.
const QByteArray kGuest = "0123456789abcdef0123456789abcdef";
const QByteArray kHost = "fedcba9876543210fedcba9876543210";
// Milliseconds, and a ceiling rather than a delay: the waits end as soon as their condition holds,
// so a passing run rarely spends it.
constexpr int kWait = 20'000;

// Several tests use the first two titles by index, so new ones belong at the end. The others vary
// what a search must cope with: an accent, markup, leading blanks, and a word found at the start
// of one title and in the middle of another.
const QStringList kTitles = {
    QStringLiteral("Abba - Waterloo"),
    QStringLiteral("Zaz - Je veux"),
    QStringLiteral("Édith Piaf - La vie en rose"),
    QStringLiteral("<img src=x onerror=alert(1)>"),
    QStringLiteral("  Deux blancs - Devant"),
    QStringLiteral("Stromae - Alors on danse"),
    QStringLiteral("Deux - Sans blanc devant"),
};

// One reply, cut into its parts by exchange(). A server that closes without a word leaves the
// status at 0 and the rest empty, which no expected status matches.
struct Answer
{
    int status = 0;
    QByteArray head;
    QByteArray body;
    // Everything the server sent.
    QByteArray raw;
};

// Sends raw bytes and reads until the server closes (or the wait ends).
Answer exchange(quint16 port, const QByteArray &raw, const QByteArray &source = "127.0.0.1")
{
    QTcpSocket socket;
    // The source address is what the server counts connections by, so a test can pass for another
    // client by naming another 127.0.0.x. No port is given: the system picks one.
    socket.bind(QHostAddress(QString::fromLatin1(source)));
    socket.connectToHost(QHostAddress::LocalHost, port);
    // The connection is still being made here. QTcpSocket keeps the bytes in its buffer and sends
    // them once it is connected.
    socket.write(raw);
    QByteArray got;
    // The wait below runs the event loop, which is what delivers this signal. Reading as data
    // comes lets an answer of any length through, in however many pieces.
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { got += socket.readAll(); });
    // An answer cut short shows in what was read.
    (void)QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, kWait);
    // Takes what may still sit in the socket's buffer once the connection has ended.
    got += socket.readAll();
    Answer answer;
    answer.raw = got;
    const qsizetype end = got.indexOf("\r\n\r\n");
    answer.head = got.left(end);
    // Without the blank line that ends a head, end is -1, and mid(end + 4) would give everything
    // from the third byte on as a body. The test on end keeps the body empty instead.
    answer.body = end >= 0 ? got.mid(end + 4) : QByteArray();
    // "HTTP/1.1 403 Forbidden" splits at the blanks into "HTTP/1.1", "403" and "Forbidden", and
    // the second piece becomes 403. An empty answer splits into a single empty piece, so the
    // status stays 0.
    const QList<QByteArray> first = got.left(got.indexOf("\r\n")).split(' ');
    answer.status = first.size() >= 2 ? first[1].toInt() : 0;
    return answer;
}

// Each line in extra must bring its own CRLF: the one added at the end is the blank line that
// closes the head, and an unfinished extra line would swallow it.
QByteArray get(const QByteArray &target, const QByteArray &host, const QByteArray &extra = {})
{
    return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "\r\n";
}


// The message with which a page gives its singer's name and its owner key, the key by which the
// tests tell one phone from another.
QJsonObject hello(const QString &name, const QString &owner)
{
    return {{"type", "hello"}, {"name", name}, {"owner", owner}};
}

// Owner keys of three different phones, 32 hexadecimal digits like a token:
// malformedMessagesRefused expects a key with other characters to be refused.
const QString kOwnerA = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
const QString kOwnerB = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
const QString kOwnerC = QStringLiteral("cccccccccccccccccccccccccccccccc");

// Connections without a link, from so many addresses, so many from each:
// they send nothing, and each comes back as soon as it is dropped.
class Squatters
{
public:
    Squatters(quint16 port, int addresses, int each) : m_port(port)
    {
        for (int a = 0; a < addresses; ++a) {
            for (int i = 0; i < each; ++i)
                open(QStringLiteral("127.0.0.%1").arg(2 + a));
        }
    }
    // The signals are cut before each delete because destroying a connected socket changes its
    // state. The handler would then open a replacement and alter the set while this loop walks
    // through it.
    ~Squatters()
    {
        for (QTcpSocket *socket : std::as_const(m_sockets)) {
            socket->disconnect();
            delete socket;
        }
    }
    int comebacks() const { return m_comebacks; }

private:
    // Opens one connection and arranges its own successor: when the socket ends, for whatever
    // reason, the handler calls open() again with the same address, so the number of squatters
    // stays constant.
    void open(const QString &address)
    {
        auto *socket = new QTcpSocket;
        m_sockets.insert(socket);
        socket->bind(QHostAddress(address));
        // The address is captured by value because the handler runs long after open() has
        // returned. States passed on the way to a connection are ignored; only the return to
        // unconnected counts.
        QObject::connect(socket, &QTcpSocket::stateChanged, [this, socket, address](QAbstractSocket::SocketState state) {
            if (state != QAbstractSocket::UnconnectedState)
                return;
            // Out of the set first, or the destructor would delete a socket that deleteLater()
            // already has in hand.
            m_sockets.remove(socket);
            socket->disconnect();
            // The socket is still emitting the signal that brought us here, so it can't be deleted
            // on the spot; the event loop does it later.
            socket->deleteLater();
            ++m_comebacks;
            open(address);
        });
        socket->connectToHost(QHostAddress::LocalHost, m_port);
    }

    quint16 m_port;
    QSet<QTcpSocket *> m_sockets;
    int m_comebacks = 0;
};

} // namespace

// Each test runs against a real server on a loopback port, with a fake queue behind it that
// records the calls it gets. A test thus checks both what the client was told and what reached the
// backend.
class TestRemoteServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakePartyQueue> backend;
    // Declared after the backend because it is built on a bare pointer to it: members are
    // destroyed in reverse order, so the server goes first.
    std::unique_ptr<RemoteServer> server;
    // Chosen by the system at each start, and the origin and Host value derive from it. A test
    // that calls startServer() again must read them afterwards.
    quint16 port = 0;
    QByteArray hostPort;
    QString origin;

    // init() calls this with the default bounds. A test that needs tighter or wider ones calls it
    // again first thing, which replaces the server, the backend and the port.
    void startServer(const RemoteBounds &bounds = {})
    {
        // The old server still points at the old backend, so it has to go before the next line
        // replaces that backend.
        server.reset();
        backend = std::make_unique<FakePartyQueue>(kTitles);
        server = std::make_unique<RemoteServer>(backend.get(), bounds);
        // Set before the server listens, so that there is no moment when it answers without
        // knowing its links.
        server->setTokens(kGuest, kHost);
        // Port 0 asks the system for a free one, which lets runs go side by side. start() gives
        // back a variant, and holding a port number is what tells success.
        const auto started = server->start(QHostAddress::LocalHost, 0);
        QVERIFY(std::holds_alternative<quint16>(started));
        port = std::get<quint16>(started);
        hostPort = "127.0.0.1:" + QByteArray::number(port);
        origin = QStringLiteral("http://") + QString::fromLatin1(hostPort);
    }

    // A phone that said who it is, its first state received.
    std::unique_ptr<RemotePhone> phone(const QByteArray &token, const QString &name, const QString &owner)
    {
        // Null means the WebSocket didn't open. The waits for a state further down are not
        // checked, so a caller's QVERIFY on the result proves the opening alone.
        auto p = std::make_unique<RemotePhone>(port, token, origin);
        if (!p->waitOpen())
            return nullptr;
        p->send(hello(name, owner));
        // The position is carried from the first wait to the second, so that two states are
        // awaited in turn. Tests then note received.size() and look only at what comes later.
        qsizetype seen = 0;
        p->waitFor(QStringLiteral("state"), &seen);
        p->waitFor(QStringLiteral("state"), &seen);
        return p;
    }

private slots:
    // Qt Test runs init() and cleanup() around each test and each of its data rows, so no row
    // inherits connections, queued songs or spent allowances from the one before.
    void init() { startServer(); }
    void cleanup()
    {
        // Same order as in startServer(): the server lets go of the backend before the backend is
        // destroyed.
        server.reset();
        backend.reset();
    }

    void tokensAreRandomAndCompared()
    {
        const QByteArray a = RemoteToken::generate();
        const QByteArray b = RemoteToken::generate();
        QVERIFY(RemoteToken::isWellFormed(a));
        QCOMPARE(a.size(), 32);
        QVERIFY(a != b);
        QVERIFY(RemoteToken::same(a, QByteArray(a)));
        QVERIFY(!RemoteToken::same(a, b));
        // The first 31 characters of a right token are not enough: a matching prefix must not pass
        // for the whole.
        QVERIFY(!RemoteToken::same(a, a.left(31)));
        // Two empty values are equal as bytes, yet must not count as the same token, or a link
        // without a token would match a token that was never set.
        QVERIFY(!RemoteToken::same(QByteArray(), QByteArray()));
    }

    void pageServedWithItsPolicies()
    {
        // The empty name asks for the page itself, at "/p/<token>/". The script and the style
        // sheet sit under the same token and must carry the same headers.
        for (const QByteArray file : {QByteArray(""), QByteArray("app.js"), QByteArray("style.css")}) {
            const Answer answer = exchange(port, get("/p/" + kGuest + "/" + file, hostPort));
            QCOMPARE(answer.status, 200);
            QVERIFY(!answer.body.isEmpty());
            QVERIFY(answer.head.contains("Content-Security-Policy: default-src 'none'; script-src 'self'"));
            QVERIFY(answer.head.contains("Referrer-Policy: no-referrer"));
            QVERIFY(answer.head.contains("X-Content-Type-Options: nosniff"));
        }
        const Answer page = exchange(port, get("/p/" + kHost + "/", hostPort));
        QCOMPARE(page.status, 200);
        QVERIFY(page.body.contains("<meta name=\"referrer\" content=\"no-referrer\">"));
        // The policy has to name the server's own address and port, which change at each start, so
        // the server must fill this header in rather than send a fixed one.
        QVERIFY(page.head.contains("connect-src 'self' ws://" + hostPort));
    }

    void refusedRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        // Stands for the real address and port. The rows are built once for all, whereas init()
        // picks a new port for each of them, so refusedRequests() puts the real value in at the
        // last moment.
        const QByteArray host = "HOST";
        QTest::newRow("no token") << get("/", host) << 403;
        QTest::newRow("no token, page name") << get("/index.html", host) << 403;
        QTest::newRow("empty token") << get("/p//", host) << 403;
        QTest::newRow("wrong token") << get("/p/0123456789abcdef0123456789abcdee/", host) << 403;
        QTest::newRow("token too short") << get("/p/0123456789abcdef0123456789abcde/", host) << 403;
        QTest::newRow("token in the query") << get("/?t=" + kGuest, host) << 403;
        // This row and the next two use the right token: the Host or the Origin alone must be
        // enough for a refusal. The fixed names don't contain HOST and so go out as written.
        QTest::newRow("another host name") << get("/p/" + kGuest + "/", "evil.example:80") << 403;
        QTest::newRow("host without port") << get("/p/" + kGuest + "/", "127.0.0.1") << 403;
        QTest::newRow("another origin") << get("/p/" + kGuest + "/", host, "Origin: http://evil.example\r\n") << 403;
        // HTTP/1.1 requires exactly one Host. Two, or none as in the next row, make a malformed
        // request, hence 400 rather than the 403 of a wrong name.
        QTest::newRow("two hosts") << get("/p/" + kGuest + "/", host, "Host: evil.example\r\n") << 400;
        QTest::newRow("no host") << QByteArray("GET /p/" + kGuest + "/ HTTP/1.1\r\n\r\n") << 400;
        QTest::newRow("post") << QByteArray("POST /p/" + kGuest + "/ HTTP/1.1\r\nHost: HOST\r\nContent-Length: 2\r\n\r\n{}") << 405;
        // The token is right here, so the request gets as far as the choice of a file: an unknown
        // name is 404, and the dots lead nowhere outside the known files.
        QTest::newRow("unknown file") << get("/p/" + kGuest + "/../../etc/passwd", host) << 404;
        QTest::newRow("not http") << QByteArray("HELLO THERE\r\n\r\n") << 400;
        QTest::newRow("websocket path without upgrade") << get("/p/" + kGuest + "/ws", host) << 400;
    }
    void boundsOfARequest_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("10 MB body") << QByteArray("POST /p/" + kGuest + "/ HTTP/1.1\r\nHost: HOST\r\nContent-Length: 10485760\r\n\r\n")
                                          + QByteArray(10 * 1024 * 1024, 'x') << 413;
        // Refused as soon as the head says so, without waiting for the body.
        QTest::newRow("10 MB body declared, not sent")
            << QByteArray("POST /p/" + kGuest + "/ HTTP/1.1\r\nHost: HOST\r\nContent-Length: 10485760\r\n\r\n") << 413;
        // A chunked body declares no total, so the bound has to hold on what arrives. The chunk
        // size is written in hexadecimal: 8000 is 32768 bytes, the same count as the 0x8000 filler
        // after it.
        QTest::newRow("chunked body past the bound")
            << QByteArray("POST /p/" + kGuest + "/ HTTP/1.1\r\nHost: HOST\r\nTransfer-Encoding: chunked\r\n\r\n")
                   + QByteArray("8000\r\n") + QByteArray(0x8000, 'x') + "\r\n0\r\n\r\n"
            << 413;
        QTest::newRow("head past the bound") << get("/p/" + kGuest + "/", "HOST", "X-Fill: " + QByteArray(9000, 'a') + "\r\n") << 431;
        // Blanks before a value are skipped by the parser without a callback: only
        // the count of bytes fed sees them.
        QTest::newRow("endless head") << QByteArray("GET /p/" + kGuest + "/ HTTP/1.1\r\nX-Fill:") + QByteArray(10 * 1024 * 1024, ' ') << 431;
        // The same blanks in a head that comes whole in one piece, and the
        // empty lines a parser skips before a request line: every byte counts.
        QTest::newRow("blanks before a value, in one piece")
            << get("/p/" + kGuest + "/", "HOST", "X-Fill:" + QByteArray(20'000, ' ') + "x\r\n") << 431;
        // 5,000 empty lines make 10,000 bytes ahead of a short and otherwise valid request.
        QTest::newRow("empty lines before the request line") << QByteArray("\r\n").repeated(5'000) + get("/p/" + kGuest + "/", "HOST") << 431;
    }
    // The rows differ, the checks don't. QFETCH reads the row of the test now running, so the
    // other test's body works on this one's table as long as the column names match.
    void boundsOfARequest() { refusedRequests(); }

    // Each refused with its status and nothing else, and let go.
    void refusedRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        // The match is case sensitive: "HOST" is replaced and the header name "Host" is left
        // alone. Rows without the placeholder are sent unchanged.
        request.replace("HOST", hostPort);
        const Answer answer = exchange(port, request);
        QCOMPARE(answer.status, status);
        QVERIFY(answer.body.isEmpty());
        QVERIFY(answer.head.contains("Content-Length: 0"));
        // A refusal shown as a page runs nothing, whatever its content.
        QVERIFY2(answer.head.contains("Content-Security-Policy: default-src 'none'"), answer.head.constData());
        // The client can see the close before the server has finished dropping its side, so the
        // count is polled instead of read once.
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 0, kWait);
    }

    // One request a connection: what follows the first, in the same write,
    // is never answered, an upgrade among it least of all.
    void onlyTheFirstRequestAnswered_data()
    {
        QTest::addColumn<QByteArray>("following");
        QTest::newRow("no token, another host") << get("/", "evil.example:80");
        QTest::newRow("an upgrade from elsewhere")
            << get("/p/" + kGuest + "/ws", "evil.example:80",
                   "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: http://evil.example\r\n");
    }
    void onlyTheFirstRequestAnswered()
    {
        QFETCH(QByteArray, following);
        // Both requests go out in a single write, so the second may already be in the server's
        // hands when it answers the first.
        const Answer answer = exchange(port, get("/p/" + kGuest + "/", hostPort) + following);
        QCOMPARE(answer.status, 200);
        QVERIFY(answer.body.contains("<meta name=\"referrer\""));
        // Counts status lines over all that was received. A second answer, even a refusal, would
        // make it 2.
        QCOMPARE(answer.raw.count("HTTP/1.1 "), 1);
        QCOMPARE(server->sessionCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 0, kWait);
    }

    void slowClientDropped()
    {
        RemoteBounds bounds;
        // The request takes more than 70 bytes, so more than seven seconds at one byte every 100
        // ms. A deadline restarted at each byte would never reach 300 ms: the test holds only if
        // the limit covers the whole head.
        bounds.requestMs = 300;
        startServer(bounds);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(socket.waitForConnected(kWait));
        // One byte at a time, far slower than the bound allows for the whole head.
        const QByteArray request = get("/p/" + kGuest + "/", hostPort);
        QByteArray got;
        for (qsizetype i = 0; i < request.size() && socket.state() == QAbstractSocket::ConnectedState; ++i) {
            socket.write(request.mid(i, 1));
            // qWait() keeps the event loop running, which the sockets need; a plain sleep would
            // stop them.
            QTest::qWait(100);
            got += socket.readAll();
        }
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, kWait);
        got += socket.readAll();
        // A client that is too slow gets no status at all, unlike the refusals above: the
        // connection just ends.
        QVERIFY2(got.isEmpty(), got.constData());
        QCOMPARE(server->openConnections(), 0);
    }

    void connectionsBounded()
    {
        RemoteBounds bounds;
        bounds.connections = 40;
        bounds.connectionsPerClient = 10;
        bounds.requestMs = 2000;
        startServer(bounds);
        // 500 connections at once from 50 addresses, that send nothing: the
        // server holds 40 at most, answers the others 503, then lets the
        // silent ones go.
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        int refused = 0;
        for (int i = 0; i < 500; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i % 50)));
            QObject::connect(socket.get(), &QTcpSocket::readyRead, [&refused, s = socket.get()] {
                // The comparison gives 0 or 1, so an answer starting with a 503 status line adds
                // one.
                refused += s->readAll().startsWith("HTTP/1.1 503");
            });
            socket->connectToHost(QHostAddress::LocalHost, port);
            sockets.push_back(std::move(socket));
        }
        // Waits for the refused and the silent alike; the silent ones end when their 2 seconds for
        // a request run out.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(sockets.begin(), sockets.end(), [](const auto &s) {
                                     return s->state() == QAbstractSocket::UnconnectedState;
                                 }), 90'000);
        // The highest count the server reached, not the present one: a brief overshoot between two
        // polls would still show.
        QVERIFY2(server->mostConnections() <= 40, qPrintable(QString::number(server->mostConnections())));
        // With 40 places, 460 of the 500 can't be in at the same time. Asking for 400 leaves room
        // for latecomers that get a place freed by a silent connection.
        QVERIFY2(refused >= 400, qPrintable(QString::number(refused)));
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 0, kWait);

        // Ten from one address at most; another address is still served.
        std::vector<std::unique_ptr<QTcpSocket>> one;
        // Not bound to an address, these come from 127.0.0.1. Five of the fifteen are over the
        // bound of 10, and the vector keeps the rest open while the next client is tried.
        for (int i = 0; i < 15; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, port);
            one.push_back(std::move(socket));
        }
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 10, kWait);
        // 30 of the 40 places are free, so a different address must be served although the first
        // has used up its own share.
        QCOMPARE(exchange(port, get("/p/" + kGuest + "/", hostPort), "127.0.0.99").status, 200);
    }

    // Clients without a link that take every place there is and come back as
    // soon as they are dropped: a phone with its link is served all the same,
    // every time.
    void linklessClientsLockNoPhoneOut()
    {
        // The same defaults as the server from init(), kept here only to compare with its counts.
        const RemoteBounds bounds;
        // 6 addresses with 12 connections each make 72 attempts, enough to fill the server, as the
        // next line checks before any phone tries to get in.
        Squatters squatters(port, 6, 12);
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), bounds.connections, kWait);
        // Repeated because a single success could be luck: a place just freed may be taken again
        // at once by a squatter coming back.
        for (int i = 0; i < 20; ++i) {
            const int status = exchange(port, get("/p/" + kGuest + "/", hostPort), "127.0.0.99").status;
            QVERIFY2(status == 200, qPrintable(QStringLiteral("request %1 answered %2").arg(i).arg(status)));
        }
        QVERIFY(phone(kGuest, QStringLiteral("Hugo"), kOwnerA));
        QCOMPARE(server->sessionCount(), 1);
        QVERIFY2(server->mostConnections() <= bounds.connections, qPrintable(QString::number(server->mostConnections())));
        // Shows that squatters were really dropped and came back. Without that, the phone might
        // have been served without any contest for places.
        QVERIFY(squatters.comebacks() > 0);
    }

    void webSocketRefusals_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("host");
        QTest::newRow("wrong token") << QByteArray("0123456789abcdef0123456789abcdee") << QString("ORIGIN") << QString();
        QTest::newRow("no token") << QByteArray() << QString("ORIGIN") << QString();
        QTest::newRow("another origin") << kGuest << QString("http://evil.example") << QString();
        QTest::newRow("no origin") << kGuest << QString() << QString();
        // Another name of this address, the page's own origin: only the Host says it.
        QTest::newRow("another host") << kGuest << QString("ORIGIN") << QString("localhost");
    }
    void webSocketRefusals()
    {
        QFETCH(QByteArray, token);
        QFETCH(QString, origin);
        QFETCH(QString, host);
        // The local variable from QFETCH hides the member of the same name, hence this->. An empty
        // origin has nothing to replace and stays empty, which is the "no origin" case.
        origin.replace(QStringLiteral("ORIGIN"), this->origin);
        // An empty host in the row means the usual address, so that only the last row changes it.
        RemotePhone phone(port, token, origin, host.isEmpty() ? QStringLiteral("127.0.0.1") : host);
        QVERIFY(phone.waitClosed());
        // Refused at the handshake, not after: a page without the right to be there must not
        // receive even one state.
        QVERIFY(phone.received.isEmpty());
        QCOMPARE(server->sessionCount(), 0);
    }

    // The handshake itself, written by hand: the status the refusal answers.
    void webSocketRefusalIsA403_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QByteArray>("host");
        QTest::newRow("wrong token") << QByteArray("00000000000000000000000000000000") << QByteArray("HOST");
        QTest::newRow("another host") << kGuest << QByteArray("evil.example:80");
    }
    void webSocketRefusalIsA403()
    {
        QFETCH(QByteArray, token);
        QFETCH(QByteArray, host);
        host.replace("HOST", hostPort);
        // The upgrade is complete and its Origin is the right one, so the 403 can come only from
        // what the row changes, the token or the Host.
        const Answer answer = exchange(port, get("/p/" + token + "/ws", host,
                                                 "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: http://" + hostPort + "\r\n"));
        QCOMPARE(answer.status, 403);
        QVERIFY(answer.body.isEmpty());
    }

    void guestCannotActAsHost_data()
    {
        // Each row pairs a message with the call the fake backend must record for it when the host
        // sends it.
        QTest::addColumn<QJsonObject>("message");
        QTest::addColumn<QString>("call");
        QTest::newRow("play/pause") << QJsonObject{{"type", "playPause"}} << "playPause";
        QTest::newRow("next") << QJsonObject{{"type", "next"}} << "next";
        // The message carries a step, but the backend is expected to receive the resulting level:
        // one step down gives 0.9.
        QTest::newRow("volume") << QJsonObject{{"type", "volume"}, {"delta", -1}} << "volume 0.9";
        QTest::newRow("key") << QJsonObject{{"type", "key"}, {"delta", -1}} << "key -1";
        QTest::newRow("skip singer") << QJsonObject{{"type", "skipSinger"}, {"singer", "Léa"}} << "skipSinger Léa";
        // ENTRY stands for an identifier that exists only once the test has queued its songs. The
        // test replaces it in both the message and the expected call.
        QTest::newRow("move") << QJsonObject{{"type", "move"}, {"entry", "ENTRY"}, {"to", 0}} << "move ENTRY 0";
        QTest::newRow("remove another's") << QJsonObject{{"type", "remove"}, {"entry", "ENTRY"}} << "remove ENTRY";
    }
    void guestCannotActAsHost()
    {
        QFETCH(QJsonObject, message);
        QFETCH(QString, call);
        // Two songs are queued so that the last one has somewhere to go when moved to 0. Both
        // belong to another owner than the guest, who therefore may not remove them.
        backend->add(kTitles[0], QStringLiteral("Léa"), kOwnerB);
        backend->add(kTitles[1], QStringLiteral("Léa"), kOwnerB);
        const QString entry = QString::number(backend->entries().last().id);
        if (message.contains(QStringLiteral("entry")))
            message[QStringLiteral("entry")] = entry;
        call.replace(QStringLiteral("ENTRY"), entry);
        // Forgets the calls made by the setup, so that an empty list later means the guest's
        // message went no further.
        backend->calls.clear();

        auto guest = phone(kGuest, QStringLiteral("Hugo"), kOwnerA);
        QVERIFY(guest);
        // Starts after what has already come, so that only an error sent in reply to this message
        // counts.
        qsizetype seen = guest->received.size();
        guest->send(message);
        const auto error = guest->waitFor(QStringLiteral("error"), &seen);
        QVERIFY(error);
        QVERIFY(backend->calls.isEmpty());

        // 31 times b and then a c: a well-formed key that differs from the songs' owner in its
        // last digit. The host can therefore remove the song by virtue of its link, not because it
        // is its own.
        auto host = phone(kHost, QStringLiteral("Hôte"), kOwnerB.left(31) + u'c');
        QVERIFY(host);
        host->send(message);
        // The whole list is compared, so the same message that did nothing for the guest must give
        // exactly one call for the host.
        QTRY_COMPARE_WITH_TIMEOUT(backend->calls, QStringList{call}, kWait);
    }

    void songsNamedByTheirIdentifier()
    {
        auto guest = phone(kGuest, QStringLiteral("Hugo"), kOwnerA);
        QVERIFY(guest);
        qsizetype seen = guest->received.size();
        // Lower case finds "Abba - Waterloo", and the result shows the title divided at the dash
        // into artist and song.
        guest->send({{"type", "search"}, {"q", "waterloo"}});
        const auto results = guest->waitFor(QStringLiteral("results"), &seen);
        QVERIFY(results);
        const QJsonArray songs = (*results)[QStringLiteral("songs")].toArray();
        QCOMPARE(songs.size(), 1);
        QCOMPARE(songs[0][QStringLiteral("title")].toString(), QStringLiteral("Waterloo"));
        QCOMPARE(songs[0][QStringLiteral("artist")].toString(), QStringLiteral("Abba"));
        const QString id = songs[0][QStringLiteral("id")].toString();
        // The identifier doesn't carry the title, so a page can't be expected to build one from a
        // name.
        QVERIFY(!id.contains(QStringLiteral("Waterloo")));

        // What is not an identifier of the list, a title or a path among them, is refused.
        for (const QString &bad : {QStringLiteral("0000000000000000"), kTitles[0], QStringLiteral("../../etc/passwd"),
                                   QStringLiteral("Abba - Waterloo.mp4")}) {
            // The position moves on from one wait to the next, so four bad names need four errors;
            // one error can't stand for them all.
            guest->send({{"type", "add"}, {"song", bad}, {"singer", "Hugo"}});
            QVERIFY(guest->waitFor(QStringLiteral("error"), &seen));
        }
        QVERIFY(backend->addedTitles.isEmpty());
        guest->send({{"type", "add"}, {"song", id}, {"singer", "Hugo"}});
        // The page sent an identifier and the backend receives the full title: the server makes
        // the translation from its own list.
        QTRY_COMPARE_WITH_TIMEOUT(backend->addedTitles, QStringList{kTitles[0]}, kWait);
    }

    void searchMatchesTheSideBar_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("upper case") << "ZAZ";
        QTest::newRow("lower case") << "zaz";
        QTest::newRow("artist and song") << "a - w";
        QTest::newRow("accent") << "édith";
        QTest::newRow("no accent") << "edith";
        QTest::newRow("leading blanks") << "  deux";
        QTest::newRow("markup") << "<img";
        QTest::newRow("one letter") << "o";
        QTest::newRow("nothing") << "qqq";
        QTest::newRow("empty") << "";
    }
    void searchMatchesTheSideBar()
    {
        // The expected rows come from running the desktop's list model on the same titles, not
        // from a written list. A change to one search without the other fails here.
        QFETCH(QString, query);
        QList<SongEntry> entries;
        for (const QString &title : kTitles)
            entries.append({title, QStringLiteral("1000")});
        SongListModel sideBar;
        sideBar.setSongs(SongList(entries));
        sideBar.filter(query);
        QStringList expected;
        for (int row = 0; row < sideBar.rowCount(); ++row)
            expected.append(sideBar.data(sideBar.index(row), SongListModel::TitleRole).toString());

        auto guest = phone(kGuest, QStringLiteral("Hugo"), kOwnerA);
        QVERIFY(guest);
        qsizetype seen = guest->received.size();
        guest->send({{"type", "search"}, {"q", query}});
        const auto results = guest->waitFor(QStringLiteral("results"), &seen);
        QVERIFY(results);
        QStringList got;
        for (const QJsonValue song : (*results)[QStringLiteral("songs")].toArray()) {
            // Results carry identifiers, so each is turned back into its title by computing the
            // identifier of every known title and comparing.
            for (const QString &title : kTitles) {
                if (SongIndex::idOf(title) == song[QStringLiteral("id")].toString().toLatin1())
                    got.append(title);
            }
        }
        // Lists are compared in order: the phone must show the same songs in the same sequence,
        // and for a query without a match both must be empty.
        QCOMPARE(got, expected);
    }

    void everyPhoneSeesAChange()
    {
        auto a = phone(kGuest, QStringLiteral("Hugo"), kOwnerA);
        auto b = phone(kGuest, QStringLiteral("Léa"), kOwnerB);
        QVERIFY(a && b);
        a->send({{"type", "add"}, {"song", QString::fromLatin1(SongIndex::idOf(kTitles[1]))}, {"singer", "Hugo"}});
        // False as long as no state has come, so it can be polled from the start.
        const auto queued = [](const RemotePhone &p, int count) {
            const auto state = p.lastState();
            return state && (*state)[QStringLiteral("queue")].toArray().size() == count;
        };
        // Only one phone acted; the other must be told without having asked.
        QTRY_VERIFY_WITH_TIMEOUT(queued(*a, 1) && queued(*b, 1), kWait);
        const QJsonObject mine = (*a->lastState())[QStringLiteral("queue")].toArray()[0].toObject();
        QCOMPARE(mine[QStringLiteral("singer")].toString(), QStringLiteral("Hugo"));
        // Each phone is told which songs are its own.
        QCOMPARE((*a->lastState())[QStringLiteral("mine")].toArray(), QJsonArray{mine[QStringLiteral("entry")]});
        QCOMPARE((*b->lastState())[QStringLiteral("mine")].toArray(), QJsonArray());
        // Only the one who added it may take it out.
        qsizetype seen = b->received.size();
        b->send({{"type", "remove"}, {"entry", mine[QStringLiteral("entry")].toString()}});
        QVERIFY(b->waitFor(QStringLiteral("error"), &seen));
        // The error alone would not prove that the song stayed, so the queue itself is checked
        // before its owner removes it.
        QCOMPARE(backend->entries().size(), 1);
        a->send({{"type", "remove"}, {"entry", mine[QStringLiteral("entry")].toString()}});
        QTRY_VERIFY_WITH_TIMEOUT(queued(*a, 0) && queued(*b, 0), kWait);
    }

    // A phone's share of the queue goes by the phone, whatever owner key its
    // page says after the first; the page opened again is the same phone, and
    // another phone has a share of its own.
    void shareOfAPhoneHolds()
    {
        RemoteBounds bounds;
        // Adding a full share in one go takes more than 20 messages. With a small burst, the limit
        // on actions would refuse them before the share is reached, and the error would be the
        // wrong one.
        bounds.actionBurst = 100;
        startServer(bounds);
        const QJsonObject add{{"type", "add"}, {"song", QString::fromLatin1(SongIndex::idOf(kTitles[0]))}, {"singer", "Hugo"}};
        auto guest = phone(kGuest, QStringLiteral("Hugo"), kOwnerA);
        QVERIFY(guest);
        for (int i = 0; i < kQueueMostPerPhone; ++i)
            guest->send(add);
        QTRY_COMPARE_WITH_TIMEOUT(backend->entries().size(), kQueueMostPerPhone, kWait);
        qsizetype seen = guest->received.size();
        // Says hello again with another key on the same connection. If the share followed the
        // latest key, the next add would start a new one and be accepted.
        guest->send(hello(QStringLiteral("Hugo"), kOwnerB));
        guest->send(add);
        const auto refused = guest->waitFor(QStringLiteral("error"), &seen);
        QVERIFY(refused);
        // The text is checked because other refusals are errors too; this one must come from the
        // share. It also fixes the share at 20: changing kQueueMostPerPhone means changing this
        // line.
        QCOMPARE((*refused)[QStringLiteral("text")].toString(), QStringLiteral("Vous avez déjà 20 chansons en attente."));
        QCOMPARE(backend->entries().size(), kQueueMostPerPhone);
        // Its songs are still its own.
        QTRY_COMPARE_WITH_TIMEOUT((*guest->lastState())[QStringLiteral("mine")].toArray().size(), kQueueMostPerPhone, kWait);

        // The first connection is closed before the page opens again, so the songs have to be
        // recognised by the owner key, not by a connection that is still there.
        guest.reset();
        auto again = phone(kGuest, QStringLiteral("Hugo"), kOwnerA);
        QVERIFY(again);
        QCOMPARE((*again->lastState())[QStringLiteral("mine")].toArray().size(), kQueueMostPerPhone);
        seen = again->received.size();
        again->send(add);
        QVERIFY(again->waitFor(QStringLiteral("error"), &seen));
        QCOMPARE(backend->entries().size(), kQueueMostPerPhone);

        auto other = phone(kGuest, QStringLiteral("Léa"), kOwnerC);
        QVERIFY(other);
        other->send(add);
        // The bound is on each phone, not on the whole queue: with 20 songs from the first, a new
        // key brings it to 21.
        QTRY_COMPARE_WITH_TIMEOUT(backend->entries().size(), kQueueMostPerPhone + 1, kWait);
    }

    void malformedMessagesRefused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("not json") << QByteArray("{\"type\":");
        QTest::newRow("not an object") << QByteArray("[1,2]");
        QTest::newRow("no type") << QByteArray("{}");
        QTest::newRow("unknown type") << QByteArray("{\"type\":\"loadfile\",\"path\":\"/etc/passwd\"}");
        // Entry identifiers travel as strings, so a number is refused even though it could name an
        // entry.
        QTest::newRow("entry as a number") << QByteArray("{\"type\":\"remove\",\"entry\":1}");
        QTest::newRow("entry not digits") << QByteArray("{\"type\":\"remove\",\"entry\":\"1; rm -rf /\"}");
        QTest::newRow("volume step too big") << QByteArray("{\"type\":\"volume\",\"delta\":100}");
        QTest::newRow("key as text") << QByteArray("{\"type\":\"key\",\"delta\":\"+1\"}");
        QTest::newRow("name too long") << QByteArray("{\"type\":\"add\",\"song\":\"0\",\"singer\":\"") + QByteArray(200, 'a') + "\"}";
        QTest::newRow("name of blanks") << QByteArray("{\"type\":\"add\",\"song\":\"0\",\"singer\":\"   \"}");
        QTest::newRow("name with a control") << QByteArray("{\"type\":\"hello\",\"owner\":\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\",\"name\":\"a\\u0007b\"}");
        // This key has exactly 32 characters, so its length is right and only its characters can
        // get it refused.
        QTest::newRow("owner not hexadecimal") << QByteArray("{\"type\":\"hello\",\"owner\":\"../../../../../../../../etc/pass\",\"name\":\"Hugo\"}");
        QTest::newRow("query too long") << QByteArray("{\"type\":\"search\",\"q\":\"") + QByteArray(500, 'a') + "\"}";
    }
    void malformedMessagesRefused()
    {
        QFETCH(QByteArray, text);
        // From the host's link, which may do everything: nothing malformed reaches the queue all the same.
        auto guest = phone(kHost, QStringLiteral("Hugo"), kOwnerA);
        QVERIFY(guest);
        qsizetype seen = guest->received.size();
        // Sent directly on the socket because send() takes an object, and some of these texts are
        // not one.
        guest->socket->sendTextMessage(QString::fromUtf8(text));
        QVERIFY(guest->waitFor(QStringLiteral("error"), &seen));
        // Still open, and still answering.
        guest->send({{"type", "ping"}});
        QVERIFY(guest->waitFor(QStringLiteral("pong"), &seen));
        // Checked after the pong: the server has by then dealt with the malformed message, so a
        // call it caused would have been recorded.
        QVERIFY(backend->calls.isEmpty());
    }

    void bigMessageCloses()
    {
        auto guest = phone(kGuest, QStringLiteral("Hugo"), kOwnerA);
        QVERIFY(guest);
        // One message of 10 MiB. Unlike a malformed one, which gets an error and leaves the page
        // open, it ends the connection with the standard code for too much data.
        guest->socket->sendTextMessage(QString(10 * 1024 * 1024, u'a'));
        QVERIFY(guest->waitClosed());
        QCOMPARE(guest->closeCode, QWebSocketProtocol::CloseCodeTooMuchData);
        QTRY_COMPARE_WITH_TIMEOUT(server->sessionCount(), 0, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 0, kWait);
    }

    void actionsPerSecondBounded()
    {
        RemoteBounds bounds;
        // Five actions at once, then one more each second. 41 pings sent in a row are far beyond
        // that, so most must stay without a pong.
        bounds.actionsPerSecond = 1;
        bounds.actionBurst = 5;
        startServer(bounds);
        auto guest = phone(kGuest, QStringLiteral("Hugo"), kOwnerA);
        QVERIFY(guest);
        QElapsedTimer clock;
        clock.start();
        const qsizetype before = guest->received.size();
        for (int i = 0; i < 40; ++i)
            guest->send({{"type", "ping"}});
        guest->send({{"type", "ping"}});
        qsizetype seen = before;
        QVERIFY(guest->waitFor(QStringLiteral("error"), &seen));
        // Leaves time for pongs still on their way, so that an excess would be counted.
        QTest::qWait(200);
        // Rounded up to the next whole second for the allowance earned meanwhile: after 350 ms
        // this is 1, and at most 6 pongs are accepted.
        const qint64 seconds = clock.elapsed() / 1000 + 1;
        const auto pongs = std::count_if(guest->received.begin() + before, guest->received.end(), [](const QJsonObject &m) {
            return m[QStringLiteral("type")].toString() == QStringLiteral("pong");
        });
        // The hello used one of the burst.
        QVERIFY2(pongs <= 5 + seconds, qPrintable(QString::number(pongs)));
        // The bound slows a phone down, it doesn't silence it: the first pings are still answered.
        QVERIFY(pongs >= 1);
    }

    // A page that says nothing is let go, and pongs it was never asked for
    // (the server sends no ping) say nothing either.
    void idlePageClosed_data()
    {
        QTest::addColumn<bool>("pongs");
        QTest::newRow("silent") << false;
        QTest::newRow("unsolicited pongs") << true;
    }
    void idlePageClosed()
    {
        QFETCH(bool, pongs);
        RemoteBounds bounds;
        bounds.idleMs = 300;
        startServer(bounds);
        RawWebSocket page;
        QVERIFY(page.open(port, hostPort, kGuest));
        QElapsedTimer open;
        open.start();
        // Gives up after 6 seconds, twenty times the idle limit, so that a page never let go fails
        // the test instead of hanging it.
        while (page.connected() && open.elapsed() < 20 * bounds.idleMs) {
            if (pongs)
                page.send(RawWebSocket::Pong, "still here");
            // One turn every 50 ms, so about six pongs fall within each idle period. If they
            // counted as activity, the page would stay open to the end.
            QTest::qWait(bounds.idleMs / 6);
        }
        QVERIFY2(!page.connected(), qPrintable(QStringLiteral("open after %1 ms").arg(open.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(server->sessionCount(), 0, kWait);
    }

    // A page that pings and never reads what it is sent: Qt answers every
    // ping itself, and what waits to be sent is bounded whoever wrote it.
    void unreadPongsBounded()
    {
        RawWebSocket page;
        // It takes no more than this of what comes: the rest waits in the kernel, then in the server.
        page.socket.setReadBufferSize(4096);
        QVERIFY(page.open(port, hostPort, kGuest));
        QTRY_COMPARE_WITH_TIMEOUT(server->sessionCount(), 1, kWait);
        QByteArray pings;
        // 125 bytes is the most a WebSocket control frame may carry, so each ping asks for the
        // largest pong there is. A batch holds 64,000 bytes of payload.
        for (int i = 0; i < 512; ++i)
            pings += RawWebSocket::frame(RawWebSocket::Ping, QByteArray(125, 'p'));
        // Far more than the kernel's buffers and the server's bound together.
        constexpr qint64 kMostSent = qint64(256) << 20;
        qint64 sent = 0;
        while (sent < kMostSent && page.connected()) {
            // A new batch is written only when less than one is still waiting here. Otherwise the
            // pings would pile up in this process, and sent would say little about what the server
            // has received.
            if (page.socket.bytesToWrite() < pings.size()) {
                page.socket.write(pings);
                sent += pings.size();
            }
            QCoreApplication::processEvents();
        }
        QVERIFY2(!page.connected(), qPrintable(QStringLiteral("still open after %1 MiB of pings").arg(sent >> 20)));
        QTRY_COMPARE_WITH_TIMEOUT(server->sessionCount(), 0, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 0, kWait);
    }

    // Handshakes that come to nothing, by the hundred: every other one lacks
    // its key (the WebSocket server refuses it), and each client goes as soon
    // as it has sent it. Each is let go, and nothing is written to the log.
    void failedHandshakesLeaveNoTrace()
    {
        RemoteBounds bounds;
        // All the clients come from one address, so both bounds are raised well above 300.
        // Otherwise many would be turned away for their number and never reach the handshake.
        bounds.connections = 1000;
        bounds.connectionsPerClient = 1000;
        startServer(bounds);
        // From here on a warning of any text fails the test, which is how the silence of the log
        // is checked. It comes after the server's start, so only the handshakes are under watch.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int i = 0; i < 300; ++i) {
            auto client = std::make_unique<QTcpSocket>();
            client->connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(client->waitForConnected(kWait));
            QByteArray handshake = RawWebSocket::handshake(hostPort, kGuest);
            if (i % 2 == 1)
                handshake.replace("Sec-WebSocket-Key", "X-Not-A-Key");
            client->write(handshake);
            // Closes once the pending bytes are sent, without waiting for a reply, so the server
            // may be answering a client that has gone.
            client->disconnectFromHost();
            clients.push_back(std::move(client));
            // Letting events through only every tenth client makes the handshakes arrive in
            // groups, some with their close already behind them.
            if (i % 10 == 0)
                QCoreApplication::processEvents();
        }
        // Taken after all the others: once it is open, they have all come in.
        RemotePhone witness(port, kGuest, origin);
        QVERIFY(witness.waitOpen());
        // The one left is the witness. A failed handshake that kept its place would leave the
        // count above 1.
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 1, kWait);
        QCOMPARE(server->sessionCount(), 1);
    }

    void newCodeRefusesTheOldLinks()
    {
        auto guest = phone(kGuest, QStringLiteral("Hugo"), kOwnerA);
        auto host = phone(kHost, QStringLiteral("Hôte"), kOwnerB);
        QVERIFY(guest && host);
        const QByteArray newGuest = RemoteToken::generate();
        const QByteArray newHost = RemoteToken::generate();
        // The server is running and both pages are open: new tokens must end what the old ones
        // opened, not just refuse later requests.
        server->setTokens(newGuest, newHost);
        QVERIFY(guest->waitClosed());
        QVERIFY(host->waitClosed());
        QCOMPARE(guest->closeCode, QWebSocketProtocol::CloseCodePolicyViolated);
        // The page is told why it was closed, with a text of the server's own, so it can tell a
        // changed link from a lost connection.
        QCOMPARE(guest->closeReason, RemoteServer::revokedText());
        QCOMPARE(exchange(port, get("/p/" + kGuest + "/", hostPort)).status, 403);
        QCOMPARE(exchange(port, get("/p/" + kHost + "/", hostPort)).status, 403);
        QCOMPARE(exchange(port, get("/p/" + newGuest + "/", hostPort)).status, 200);
        // The new host link is tried with a WebSocket and the new guest link with a page, so both
        // tokens are shown to be in force.
        QVERIFY(phone(newHost, QStringLiteral("Hôte"), kOwnerB));
    }

    void stoppedServerListensNoMore()
    {
        auto guest = phone(kGuest, QStringLiteral("Hugo"), kOwnerA);
        QVERIFY(guest);
        server->stop();
        QVERIFY(guest->waitClosed());
        QVERIFY(!server->isListening());
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        // Nothing listens on the port any more, so loopback refuses the connection at once and the
        // wait ends long before its limit.
        QVERIFY(!socket.waitForConnected(kWait));
    }
};

// Runs on a core application without a display: the sockets need an event loop, but nothing here
// draws.
QTEST_GUILESS_MAIN(TestRemoteServer)
#include "tst_remote_server.moc"
