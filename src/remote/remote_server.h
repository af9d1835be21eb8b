#pragma once

#include "remote/action_rate.h"
#include "remote/remote_bounds.h"
#include "remote/request_check.h"
#include "remote/song_index.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <variant>

class QTcpSocket;
class QTimer;
class QWebSocket;
class QWebSocketServer;

namespace vexalo {

class PageServer;
class PartyQueue;
class RequestGate;
struct PageMessage;

// The phones' server: the page over HTTP and the live queue over a
// WebSocket, on one address and port, for as long as it is started. Each
// phone's link carries the guest's or the host's token; every request is
// judged by the gate before Qt's servers see it. Runs on the GUI thread,
// with the party's queue.
class RemoteServer : public QObject
{
    Q_OBJECT

public:
    RemoteServer(PartyQueue *party, const RemoteBounds &bounds = {}, QObject *parent = nullptr);
    ~RemoteServer() override;

    // Listens on the address and port (0: any free one). The port, or why not (French).
    std::variant<quint16, QString> start(const QHostAddress &address, quint16 port);
    // Closes every connection and stops listening.
    void stop();
    bool isListening() const;
    quint16 port() const;
    // "address:port", as the links show it.
    QByteArray hostPort() const { return m_hostPort; }

    // The tokens in force. Pages open with another are closed, and told why.
    void setTokens(const QByteArray &guestToken, const QByteArray &hostToken);

    int sessionCount() const { return int(m_sessions.size()); }
    int openConnections() const;
    int mostConnections() const;

    static const QString &revokedText();

signals:
    void sessionCountChanged();

private:
    struct Session;

    void takeWebSockets();
    void openSession(QWebSocket *socket);
    void closeSession(QWebSocket *socket);
    void received(QWebSocket *socket, const QString &text);
    void act(Session &session, const PageMessage &message);
    // Drops a page that has more waiting to be sent than allowed; true if so.
    static bool dropIfBehind(QWebSocket *socket);
    void send(Session &session, const QByteArray &text);
    void sendError(Session &session, const QString &text);
    // The state every phone is sent, written once a change.
    struct Snapshot
    {
        QByteArray body;
        // The entries that a phone added: its key, the entry's id.
        QList<std::pair<QString, QByteArray>> owners;
    };
    const Snapshot &snapshot();
    void sendState(Session &session);
    void sendResults(Session &session, const QString &query);
    void scheduleBroadcast();
    void broadcast();
    void rebuildCheck();

    QPointer<PartyQueue> m_party;
    RemoteBounds m_bounds;
    RequestGate *m_gate;
    PageServer *m_pages;
    QWebSocketServer *m_sockets;
    SongIndex m_index;
    QByteArray m_guestToken;
    QByteArray m_hostToken;
    QByteArray m_hostPort;
    QHash<QWebSocket *, std::shared_ptr<Session>> m_sessions;
    // The connection whose handshake the WebSocket server is reading.
    QTcpSocket *m_upgrading = nullptr;
    bool m_bound = false;
    // Per address: the messages allowed, and the pages open.
    struct Client
    {
        ActionRate rate;
        int sessions = 0;
    };
    QHash<QString, Client> m_clients;
    QElapsedTimer m_clock;
    bool m_broadcastDue = false;
    std::optional<Snapshot> m_snapshot;
};

} // namespace vexalo
