#include "remote/request_gate.h"

#include "remote/answer_ending.h"
#include "remote/head_reader.h"
#include "remote/refusal.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace vexalo {

// One open connection, counted from its making to its end (its socket's),
// or until it is dropped to make room. Until its request has been judged
// good it stands in the gate's line of connections that may be dropped.
class RequestGate::Ticket : public QObject
{
public:
    Ticket(RequestGate *gate, QString client, QTcpSocket *socket) : QObject(socket), m_gate(gate), m_client(std::move(client))
    {
        ++m_gate->m_open;
        m_gate->m_mostOpen = std::max(m_gate->m_mostOpen, m_gate->m_open);
        ++m_gate->m_perClient[m_client];
        m_gate->m_unproven.append(this);
    }
    ~Ticket() override { release(); }

    QTcpSocket *socket() const { return static_cast<QTcpSocket *>(parent()); }
    // Its request was good: it keeps its place for as long as it lasts.
    void prove()
    {
        if (m_gate)
            m_gate->m_unproven.removeOne(this);
    }
    // Its place is free from now on.
    void release()
    {
        if (!m_gate)
            return;
        m_gate->m_unproven.removeOne(this);
        --m_gate->m_open;
        if (--m_gate->m_perClient[m_client] <= 0)
            m_gate->m_perClient.remove(m_client);
        m_gate = nullptr;
    }

private:
    QPointer<RequestGate> m_gate;
    QString m_client;
};

struct RequestGate::Reading
{
    HeadReader head;
    Ticket *ticket = nullptr;
    QMetaObject::Connection readyRead;
    QMetaObject::Connection disconnected;
    Reading(qint64 headBytes, qint64 bodyBytes) : head(headBytes, bodyBytes) {}
    ~Reading()
    {
        QObject::disconnect(readyRead);
        QObject::disconnect(disconnected);
    }
};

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
    m_unproven.clear();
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
    if (m_perClient.value(client) >= m_bounds.connectionsPerClient
        || (m_open >= m_bounds.connections && !dropOldestUnproven())) {
        dropWith503(socket);
        return;
    }
    // Counted while the connection lasts, whoever holds it then: the ticket
    // goes with the socket (no signal to lose).
    auto *ticket = new Ticket(this, client, socket);
    // What a client can make the program hold: one request, then the kernel
    // holds the rest.
    socket->setReadBufferSize(m_bounds.headBytes + m_bounds.bodyBytes + 1024);
    auto reading = std::make_shared<Reading>(m_bounds.headBytes, m_bounds.bodyBytes);
    reading->ticket = ticket;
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

bool RequestGate::dropOldestUnproven()
{
    if (m_unproven.isEmpty())
        return false;
    Ticket *oldest = m_unproven.first();
    QTcpSocket *socket = oldest->socket();
    oldest->release();
    socket->disconnect();
    // One being refused has had its answer already.
    if (m_reading.remove(socket)) {
        dropWith503(socket);
    } else {
        socket->abort();
        socket->deleteLater();
    }
    return true;
}

void RequestGate::dropWith503(QTcpSocket *socket)
{
    socket->write(refusal(503));
    socket->flush();
    socket->abort();
    socket->deleteLater();
}

void RequestGate::pass(QTcpSocket *socket, const RequestFacts &facts)
{
    const RequestVerdict verdict = m_check ? m_check->judge(facts) : RequestVerdict{403, RemoteRole::None, {}};
    if (verdict.status != 0) {
        refuse(socket, verdict.status);
        return;
    }
    // Still counted until it goes, whoever holds it then, and never dropped
    // to make room.
    if (const std::shared_ptr<Reading> reading = m_reading.value(socket))
        reading->ticket->prove();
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
    // Still in the line of those that may be dropped to make room.
    m_reading.remove(socket);
    socket->rollbackTransaction();
    socket->write(refusal(status));
    endAnswer(socket);
    QTimer::singleShot(m_bounds.answerMs, socket, [socket] { socket->abort(); });
}

void RequestGate::forget(QTcpSocket *socket)
{
    m_reading.remove(socket);
    socket->abort();
    socket->deleteLater();
}

} // namespace vexalo
