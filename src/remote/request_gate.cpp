#include "remote/request_gate.h"

#include "remote/head_reader.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace vexalo {

// One open connection, counted from its making to its end.
class RequestGate::Ticket : public QObject
{
public:
    Ticket(RequestGate *gate, QString client, QObject *holder) : QObject(holder), m_gate(gate), m_client(std::move(client))
    {
        ++m_gate->m_open;
        m_gate->m_mostOpen = std::max(m_gate->m_mostOpen, m_gate->m_open);
        ++m_gate->m_perClient[m_client];
    }
    ~Ticket() override
    {
        if (!m_gate)
            return;
        --m_gate->m_open;
        if (--m_gate->m_perClient[m_client] <= 0)
            m_gate->m_perClient.remove(m_client);
    }

private:
    QPointer<RequestGate> m_gate;
    QString m_client;
};

struct RequestGate::Reading
{
    HeadReader head;
    QMetaObject::Connection readyRead;
    QMetaObject::Connection disconnected;
    Reading(qint64 headBytes, qint64 bodyBytes) : head(headBytes, bodyBytes) {}
    ~Reading()
    {
        QObject::disconnect(readyRead);
        QObject::disconnect(disconnected);
    }
};

namespace {

QByteArray statusLine(int status)
{
    switch (status) {
    case 400: return "400 Bad Request";
    case 403: return "403 Forbidden";
    case 404: return "404 Not Found";
    case 405: return "405 Method Not Allowed";
    case 413: return "413 Payload Too Large";
    case 431: return "431 Request Header Fields Too Large";
    default: return "503 Service Unavailable";
    }
}

// What a refused client may still send before the connection is reset.
constexpr qint64 kMostDrained = 1024 * 1024;

void endSending(QTcpSocket *socket)
{
#ifdef _WIN32
    ::shutdown(SOCKET(socket->socketDescriptor()), SD_SEND);
#else
    ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
#endif
}

// A fixed answer without a body, then the end of the connection.
QByteArray refusal(int status)
{
    return "HTTP/1.1 " + statusLine(status) + "\r\nContent-Length: 0\r\nConnection: close\r\n"
           "Cache-Control: no-store\r\n\r\n";
}

} // namespace

RequestGate::RequestGate(const RemoteBounds &bounds, QObject *parent) : QTcpServer(parent), m_bounds(bounds)
{
    // The kernel's queue of connections not yet taken stays short.
    setMaxPendingConnections(bounds.connections);
    // Room for a burst of connections in the kernel, each then answered.
    setListenBacklogSize(256);
}

RequestGate::~RequestGate()
{
    // The sockets still held go before the counts they update.
    m_reading.clear();
    for (QTcpSocket *socket : findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly))
        socket->disconnect(this);
}

void RequestGate::incomingConnection(qintptr descriptor)
{
    // A child of the gate while it is read; the server it goes to takes it.
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const QString client = socket->peerAddress().toString();
    if (m_open >= m_bounds.connections || m_perClient.value(client) >= m_bounds.connectionsPerClient) {
        socket->write(refusal(503));
        socket->flush();
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Counted while the connection lasts, whoever holds it then: the ticket
    // goes with the socket (no signal to lose).
    new Ticket(this, client, socket);
    // What a client can make the program hold: one request, then the kernel
    // holds the rest.
    socket->setReadBufferSize(m_bounds.headBytes + m_bounds.bodyBytes + 1024);
    auto reading = std::make_shared<Reading>(m_bounds.headBytes, m_bounds.bodyBytes);
    // Read inside a transaction, so that the server the request goes to
    // reads it again from its start.
    socket->startTransaction();
    reading->readyRead = connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readMore(socket); });
    reading->disconnected = connect(socket, &QTcpSocket::disconnected, this, [this, socket] { forget(socket); });
    connect(socket, &QObject::destroyed, this, [this, socket] { m_reading.remove(socket); });
    m_reading.insert(socket, std::move(reading));
    // A request that takes too long to arrive (a slow client) is dropped.
    QTimer::singleShot(m_bounds.requestMs, socket, [this, socket] {
        if (m_reading.contains(socket))
            forget(socket);
    });
    if (socket->bytesAvailable() > 0)
        readMore(socket);
}

void RequestGate::readMore(QTcpSocket *socket)
{
    const std::shared_ptr<Reading> reading = m_reading.value(socket);
    if (!reading)
        return;
    const QByteArray bytes = socket->read(socket->bytesAvailable());
    switch (reading->head.feed(bytes.constData(), bytes.size())) {
    case HeadReader::Progress::More:
        // The reader refuses a head or a body too big before the buffer is full.
        return;
    case HeadReader::Progress::Malformed:
        refuse(socket, 400);
        return;
    case HeadReader::Progress::HeadTooLarge:
        refuse(socket, 431);
        return;
    case HeadReader::Progress::BodyTooLarge:
        refuse(socket, 413);
        return;
    case HeadReader::Progress::Complete:
        pass(socket, reading->head.facts());
        return;
    }
}

void RequestGate::pass(QTcpSocket *socket, const RequestFacts &facts)
{
    const RequestVerdict verdict = m_check ? m_check->judge(facts) : RequestVerdict{403, RemoteRole::None, {}};
    if (verdict.status != 0) {
        refuse(socket, verdict.status);
        return;
    }
    // Still counted until it goes, whoever holds it then.
    m_reading.remove(socket);
    socket->rollbackTransaction();
    if (facts.upgradeToWebSocket) {
        emit webSocketArrived(socket);
        return;
    }
    // An answer the client does not take is dropped too.
    QTimer::singleShot(m_bounds.answerMs, socket, [socket] { socket->abort(); });
    addPendingConnection(socket);
    emit newConnection();
    emit socket->readyRead();
}

void RequestGate::refuse(QTcpSocket *socket, int status)
{
    m_reading.remove(socket);
    socket->rollbackTransaction();
    socket->write(refusal(status));
    socket->flush();
    // The answer is sent and the sending side closed, but what the client is
    // still sending is read (and dropped) for a while: a connection closed
    // with bytes unread would be reset, and the answer lost with it.
    endSending(socket);
    auto drained = std::make_shared<qint64>(0);
    const auto drain = [socket, drained] {
        *drained += socket->skip(socket->bytesAvailable());
        if (*drained > kMostDrained)
            socket->abort();
    };
    connect(socket, &QTcpSocket::readyRead, socket, drain);
    drain();
    QTimer::singleShot(m_bounds.answerMs, socket, [socket] { socket->abort(); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::errorOccurred, socket, &QObject::deleteLater);
}

void RequestGate::forget(QTcpSocket *socket)
{
    m_reading.remove(socket);
    socket->abort();
    socket->deleteLater();
}

} // namespace vexalo
