#include "https_test_server.h"

#include "test_pki.h"

#include <QFile>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

#include <sys/socket.h>

HttpsTestServer::HttpsTestServer(QString root, bool trusted, QObject *parent)
    : QObject(parent), m_root(std::move(root))
{
    const TestPki &pki = TestPki::instance();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QString certificate = trusted ? pki.serverCertificate : pki.untrustedCertificate;
    const QString key = trusted ? pki.serverKey : pki.untrustedKey;
    configuration.setLocalCertificateChain(QSslCertificate::fromPath(certificate));
    QFile keyFile(key);
    keyFile.open(QIODevice::ReadOnly);
    configuration.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients bring no certificate
    m_server.setSslConfiguration(configuration);
    connect(&m_server, &QSslServer::pendingConnectionAvailable, this, &HttpsTestServer::onConnection);
}

bool HttpsTestServer::start()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString HttpsTestServer::baseUrl() const
{
    return QStringLiteral("https://localhost:%1").arg(m_server.serverPort());
}

void HttpsTestServer::onConnection()
{
    while (m_server.hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(m_server.nextPendingConnection());
        if (!socket)
            continue;
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
            buffer->clear();
            if (requestLine.size() < 2)
                return socket->abort();
            answer(socket, requestLine[0], QString::fromUtf8(requestLine[1]));
        });
    }
}

void HttpsTestServer::answer(QSslSocket *socket, const QByteArray &method, const QString &path)
{
    m_requests << QString::fromUtf8(method) + u' ' + path;
    const Fault fault = m_faults.value(path);
    const bool head = method == "HEAD";

    if (fault.kind == Fault::SlowFirstByte) {
        QTimer::singleShot(fault.delayMs, socket, [=, this] { respond(socket, head, path, fault); });
        return;
    }
    respond(socket, head, path, fault);
}

void HttpsTestServer::respond(QSslSocket *socket, bool head, const QString &path, Fault fault)
{
    QFile file(m_root + path);
    const bool found = !path.contains("..") && file.open(QIODevice::ReadOnly);
    int status = found ? 200 : 404;
    QByteArray body = found ? file.readAll() : QByteArray("Not Found");
    if (fault.kind == Fault::Status) {
        status = fault.status;
        body = "Status " + QByteArray::number(status);
    }

    QByteArray headers = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nConnection: close\r\n";
    if (fault.kind == Fault::Chunked && status == 200) {
        socket->write(headers + "Transfer-Encoding: chunked\r\n\r\n");
        if (!head) {
            for (qsizetype at = 0; at < body.size(); at += 65536) {
                const QByteArray piece = body.mid(at, 65536);
                socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
            }
            socket->write("0\r\n\r\n");
        }
        socket->disconnectFromHost();
        return;
    }
    socket->write(headers + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
    if (head) {
        socket->disconnectFromHost();
        return;
    }
    if (fault.kind == Fault::CutShort || fault.kind == Fault::Reset) {
        socket->write(body.left(body.size() / 2));
        if (fault.kind == Fault::CutShort) {
            socket->disconnectFromHost();
            return;
        }
        QTimer::singleShot(200, socket, [socket] {
            // Linger 0: the kernel answers with a reset instead of a clean close.
            linger hard{1, 0};
            ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            socket->abort();
        });
        return;
    }
    socket->write(body);
    socket->disconnectFromHost();
}
