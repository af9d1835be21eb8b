/*
 * Serves files over TLS from inside the test's own event loop, one request per connection in
 * normal use. A connection's bytes are gathered until the request head is complete, then answer()
 * logs the request and looks up the fault for its path, and respond() builds the reply and bends
 * it as that fault asks. Log entries are handed on by index and get their status once the reply is
 * chosen. Timers for slow or endless replies belong to the socket, so they end with it.
 */
#include "https_test_server.h"

#include "test_pki.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

#include <sys/socket.h>

namespace {

// An endless head is sent in pieces, and given up (the connection left open)
// after this much: a client still reading by then has no bound of its own.
constexpr qsizetype kEndlessPiece = 16 * 1024;
// 8 MiB in total over the life of the server, since m_endlessSent is not set back between
// requests.
constexpr qint64 kEndlessCap = 8 << 20;

// "bytes=N-" gives N; anything else -1.
qint64 rangeStart(const QByteArray &range)
{
    if (!range.startsWith("bytes=") || !range.endsWith('-'))
        return -1;
    bool ok = false;
    // "bytes=100-" is 10 long, so 3 characters are taken from position 6, giving 100. "bytes=0-99"
    // and "bytes=-500" were turned away above, and "bytes=-" fails here because no digits are
    // left.
    const qint64 start = range.mid(6, range.size() - 7).toLongLong(&ok);
    return ok ? start : -1;
}

void resetConnection(QSslSocket *socket)
{
    // Linger 0: the kernel answers with a reset instead of a clean close.
    linger hard{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    // The linger option has to be set before this, while the descriptor is still open.
    socket->abort();
}

} // namespace

HttpsTestServer::HttpsTestServer(QString root, bool trusted, QObject *parent)
    : QObject(parent), m_root(std::move(root))
{
    const TestPki &pki = TestPki::instance();
    configure(trusted ? pki.serverCertificate : pki.untrustedCertificate, trusted ? pki.serverKey : pki.untrustedKey);
}

HttpsTestServer::HttpsTestServer(QString root, const QString &certificate, const QString &key, QObject *parent)
    : QObject(parent), m_root(std::move(root))
{
    configure(certificate, key);
}

void HttpsTestServer::configure(const QString &certificate, const QString &key)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(QSslCertificate::fromPath(certificate));
    QFile keyFile(key);
    keyFile.open(QIODevice::ReadOnly);
    // The file is read as an elliptic-curve key in PEM form; a key of another kind does not load.
    configuration.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients bring no certificate
    for (QSslServer *server : {&m_server, &m_server6}) {
        server->setSslConfiguration(configuration);
        connect(server, &QSslServer::pendingConnectionAvailable, this, [this, server] { onConnection(server); });
    }
}

bool HttpsTestServer::start(bool bothLoopbacks)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Port 0 lets the system choose. The second listener must then get the same number,
        // because baseUrl() gives one port for both addresses.
        if (!m_server.listen(QHostAddress::LocalHost, 0))
            return false;
        if (!bothLoopbacks || m_server6.listen(QHostAddress::LocalHostIPv6, m_server.serverPort()))
            return true;
        if (m_server6.serverError() != QAbstractSocket::AddressInUseError)
            return true; // no IPv6 on this host: IPv4 alone
        m_server.close(); // the port is taken on ::1: another one
    }
    return false;
}

QString HttpsTestServer::baseUrl() const
{
    return QStringLiteral("https://localhost:%1").arg(m_server.serverPort());
}

QStringList HttpsTestServer::requests() const
{
    QStringList lines;
    for (const Request &request : m_log)
        lines << QString::fromUtf8(request.method) + u' ' + request.path;
    return lines;
}

QByteArray HttpsTestServer::validatorOf(const QByteArray &content) const
{
    // Derived from the content and not from file times, so changed bytes give a new validator and
    // equal bytes the same one.
    const QByteArray hash = QCryptographicHash::hash(content, QCryptographicHash::Sha1);
    switch (m_validator) {
    case Validator::ETag:
        return '"' + hash.toHex().left(16) + '"';
    case Validator::LastModified: {
        // The first four hash bytes, highest first, become seconds since 1970: 00 00 0e 10 gives
        // 3600, one hour into that year. The uchar casts keep bytes above 127 from turning
        // negative where char is signed.
        const quint32 seconds = quint32(uchar(hash[0])) << 24 | quint32(uchar(hash[1])) << 16
                              | quint32(uchar(hash[2])) << 8 | quint32(uchar(hash[3]));
        return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::RFC2822Date).toLatin1();
    }
    case Validator::None:
        break;
    }
    return {};
}

void HttpsTestServer::onConnection(QSslServer *server)
{
    while (server->hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(server->nextPendingConnection());
        if (!socket)
            continue;
        // Shared by all readyRead calls of this connection, as a request head may arrive in
        // several pieces.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Splitting at the line feed leaves a carriage return on each line, which the
            // trimmed() calls remove.
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            buffer->clear();
            const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
            if (requestLine.size() < 2)
                return socket->abort();
            Request request{requestLine[0], QString::fromUtf8(requestLine[1]), {}, 0, socket->peerAddress()};
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                // Lines without a name before the colon are skipped. A repeated header keeps its
                // last value.
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            answer(socket, request);
        });
    }
}

void HttpsTestServer::answer(QSslSocket *socket, const Request &request)
{
    m_log << request;
    // The fault is looked up after this signal, so a directly connected slot can still set one for
    // this very request.
    emit requestReceived(request);
    // An index stays right when later requests make the list move its storage. The log must not be
    // cleared while a delayed answer is waiting.
    const qsizetype index = m_log.size() - 1;
    const Fault fault = m_faults.value(request.path);
    if (fault.kind == Fault::SlowFirstByte) {
        // With the socket as context, the delayed answer is dropped if the socket is deleted
        // first.
        QTimer::singleShot(fault.delayMs, socket, [=, this] { respond(socket, index, fault); });
        return;
    }
    respond(socket, index, fault);
}

void HttpsTestServer::respond(QSslSocket *socket, qsizetype index, Fault fault)
{
    const Request &request = m_log[index];
    const bool head = request.method == "HEAD";
    QFile file(m_root + request.path);
    // A path containing ".." is answered with 404 without opening a file.
    const bool found = !request.path.contains("..") && file.open(QIODevice::ReadOnly);
    int status = found ? 200 : 404;
    QByteArray body = found ? file.readAll() : QByteArray("Not Found");
    QByteArray headers = "Connection: close\r\n";
    if (found) {
        const QByteArray validator = validatorOf(body);
        if (!validator.isEmpty())
            headers += (m_validator == Validator::ETag ? "ETag: " : "Last-Modified: ") + validator + "\r\n";
        const qint64 start = rangeStart(request.headers.value("range"));
        const QByteArray ifRange = request.headers.value("if-range");
        // A range counts only if the client's copy is still the current version; otherwise the
        // whole file goes out with 200. With Validator::None the validator is empty, so a
        // non-empty If-Range does not match.
        const bool current = ifRange.isEmpty() || ifRange == validator || fault.kind == Fault::IgnoreIfRange;
        if (start >= 0 && fault.kind != Fault::IgnoreRange && current) {
            if (start >= body.size() || fault.kind == Fault::NoRange) {
                status = 416;
                headers += "Content-Range: bytes */" + QByteArray::number(body.size()) + "\r\n";
                body.clear();
            } else {
                status = 206;
                headers += "Content-Range: bytes " + QByteArray::number(start) + '-'
                         + QByteArray::number(body.size() - 1) + '/' + QByteArray::number(body.size()) + "\r\n";
                body = body.mid(start);
            }
        }
    }
    // Comes after the file and range handling, so it overrides their status and body, also for a
    // path that has no file.
    if (fault.kind == Fault::Status || fault.kind == Fault::Redirect) {
        status = fault.status;
        body = "Status " + QByteArray::number(status);
        if (fault.kind == Fault::Redirect)
            headers += "Location: " + fault.location + "\r\n";
    }
    if (fault.kind == Fault::EndlessHead || fault.kind == Fault::EndlessLine) {
        m_log[index].status = status;
        socket->write("HTTP/1.1 200 X\r\n");
        // A padding line is 11 + 100 + 2 = 113 bytes, and 145 of them fill one 16 KiB turn. The
        // endless line has no line break and goes out as one piece per turn.
        const QByteArray piece = fault.kind == Fault::EndlessHead
                                   ? QByteArray("X-Padding: ") + QByteArray(100, 'p') + "\r\n"
                                   : QByteArray(kEndlessPiece, 'p');
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [this, socket, timer, piece] {
            if (m_endlessSent >= kEndlessCap)
                return timer->stop();
            // Only as fast as the client reads.
            if (socket->bytesToWrite() > 4 * kEndlessPiece)
                return;
            for (qsizetype sent = 0; sent < kEndlessPiece; sent += piece.size())
                socket->write(piece);
            m_endlessSent += kEndlessPiece;
        });
        timer->start(1);
        return;
    }

    headers.prepend("HTTP/1.1 " + QByteArray::number(status) + " X\r\n");
    m_log[index].status = status;
    // Only a plain 200 is chunked; a 206 or 404 falls through and declares its length.
    if (fault.kind == Fault::Chunked && status == 200) {
        socket->write(headers + "Transfer-Encoding: chunked\r\n\r\n");
        if (!head) {
            // Chunk sizes are written in hexadecimal: a body of 100000 bytes goes out as chunks of
            // 10000 and 86a0, then the closing zero chunk. An empty body sends the zero chunk
            // alone.
            for (qsizetype at = 0; at < body.size(); at += 65536) {
                const QByteArray piece = body.mid(at, 65536);
                socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
            }
            socket->write("0\r\n\r\n");
        }
        socket->disconnectFromHost();
        return;
    }
    // The body may already be cut to the requested range, and that shorter size is declared. With
    // a lengthDelta of 10, a body of 100 bytes is announced as 110.
    const qint64 declared = body.size() + (fault.kind == Fault::LengthLie ? fault.lengthDelta : 0);
    socket->write(headers + "Content-Length: " + QByteArray::number(declared) + "\r\n\r\n");
    // A HEAD reply still declares the length of the body it leaves out, so the faults below, which
    // act on the body, do not touch it.
    if (head) {
        socket->disconnectFromHost();
        return;
    }
    switch (fault.kind) {
    case Fault::CutShort:
    case Fault::Reset:
    case Fault::Stall:
        // With 600 bytes declared and cutPercent 50, 300 are sent. A reset throws away unsent
        // data, so it waits 200 ms to let these bytes leave first.
        socket->write(body.left(body.size() * fault.cutPercent / 100));
        if (fault.kind == Fault::CutShort)
            socket->disconnectFromHost();
        else if (fault.kind == Fault::Reset)
            QTimer::singleShot(200, socket, [socket] { resetConnection(socket); });
        return; // a stalled body: nothing more, the connection stays open
    case Fault::Trickle: {
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        // At least one byte per turn, or the count would never reach the end. A body of 150000
        // bytes in default pieces takes three turns, the last with 18928 bytes.
        const qsizetype piece = std::max(fault.pieceBytes, 1);
        connect(timer, &QTimer::timeout, socket, [socket, timer, body, sent, piece] {
            socket->write(body.mid(*sent, piece));
            *sent += piece;
            if (*sent >= body.size()) {
                timer->stop();
                socket->disconnectFromHost();
            }
        });
        timer->start(fault.delayMs);
        return;
    }
    default:
        // Also reached by faults that have already had their effect above, such as SlowFirstByte
        // or IgnoreRange. disconnectFromHost() closes only after the written data has gone out.
        socket->write(body);
        socket->disconnectFromHost();
    }
}
