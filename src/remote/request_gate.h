#pragma once

#include "remote/remote_bounds.h"
#include "remote/request_check.h"

#include <QHash>
#include <QTcpServer>

#include <memory>
#include <optional>

class QTcpSocket;

namespace vexalo {

// The door of the phones' server, in front of Qt's HTTP and WebSocket
// servers: it counts the connections in all and from each address, reads
// each request's head as it comes (bounded in size and in time), judges it,
// and only then hands the connection on: a page request to the HTTP server
// (through the pending connections it takes), an upgrade to the WebSocket
// server (webSocketArrived). A refusal is answered here with its status and
// nothing else. One request a connection.
//
// When every place is taken, a newcomer is given the place of the oldest
// connection that has not shown a good request yet (one still being read,
// or being refused): clients without a link cannot keep a phone out by
// holding every place. A newcomer is answered 503 only when every place
// holds a good request, or when its own address holds its share already.
class RequestGate : public QTcpServer
{
    Q_OBJECT

public:
    explicit RequestGate(const RemoteBounds &bounds, QObject *parent = nullptr);
    ~RequestGate() override;

    // The rules in force from now on; none refuses everything.
    void setCheck(std::optional<RequestCheck> check) { m_check = std::move(check); }
    const std::optional<RequestCheck> &check() const { return m_check; }
    int openConnections() const { return m_open; }
    // The most connections held at once so far.
    int mostConnections() const { return m_mostOpen; }

signals:
    // An upgrade judged good: the socket still holds the whole handshake.
    void webSocketArrived(QTcpSocket *socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Reading;
    class Ticket;
    friend class Ticket;

    // Frees the place of the oldest connection without a good request; false when there is none.
    bool dropOldestUnproven();
    static void dropWith503(QTcpSocket *socket);
    void readMore(QTcpSocket *socket);
    void pass(QTcpSocket *socket, const RequestFacts &facts);
    void refuse(QTcpSocket *socket, int status);
    void forget(QTcpSocket *socket);

    RemoteBounds m_bounds;
    std::optional<RequestCheck> m_check;
    QHash<QTcpSocket *, std::shared_ptr<Reading>> m_reading;
    QHash<QString, int> m_perClient;
    // The connections that may be dropped to make room, oldest first.
    QList<Ticket *> m_unproven;
    int m_open = 0;
    int m_mostOpen = 0;
};

} // namespace vexalo
