#include "remote/remote_server.h"

#include "party/party_queue.h"
#include "remote/page_server.h"
#include "remote/phone_identity.h"
#include "remote/remote_protocol.h"
#include "remote/request_gate.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vexalo {

namespace {

using Json = nlohmann::json;
using Kind = PageMessage::Kind;

// Close codes the page knows: its link no longer valid (it stops trying),
// the server stopped (it tries again).
constexpr auto kRevoked = QWebSocketProtocol::CloseCodePolicyViolated;
constexpr auto kStopped = QWebSocketProtocol::CloseCodeGoingAway;
// What may wait to be sent to a page, whoever wrote it, before the page is let go.
constexpr qint64 kMostUnsent = 1024 * 1024;
constexpr int kMostResults = 50;
// The queue as sent: more than any party queues.
constexpr int kMostEntries = 300;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QByteArray dump(const Json &json)
{
    return QByteArray::fromStdString(json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QByteArray tokenOf(const QWebSocket *socket)
{
    // "/p/<token>/ws": the gate let nothing else through.
    const QList<QByteArray> parts = socket->requestUrl().path(QUrl::FullyEncoded).toLatin1().split('/');
    return parts.size() == 4 ? parts[2] : QByteArray();
}

} // namespace

struct RemoteServer::Session
{
    QPointer<QWebSocket> socket;
    RemoteRole role = RemoteRole::None;
    QByteArray token;
    QString client;
    PhoneIdentity phone;
    QTimer *idle = nullptr;
    qint64 lastErrorMs = -1'000'000;
};

RemoteServer::RemoteServer(PartyQueue *party, const RemoteBounds &bounds, QObject *parent)
    : QObject(parent),
      m_party(party),
      m_bounds(bounds),
      m_gate(new RequestGate(bounds, this)),
      m_pages(new PageServer(this)),
      m_sockets(new QWebSocketServer(QStringLiteral("Vexalo Karaoke"), QWebSocketServer::NonSecureMode, this))
{
    m_clock.start();
    // Its handshakes are read at once (below): no time-out of its own.
    m_sockets->setMaxPendingConnections(bounds.connections);
    connect(m_gate, &RequestGate::webSocketArrived, this, [this](QTcpSocket *socket) {
        // The WebSocket server reads the handshake in a call it queues;
        // made now, while the connection is surely open, it reads it once
        // and hands the page (openSession) back before this returns.
        m_upgrading = socket;
        m_sockets->handleConnection(socket);
        QCoreApplication::sendPostedEvents(m_sockets, QEvent::MetaCall);
        m_upgrading = nullptr;
        // A handshake it refused leaves the connection closed, and here.
        if (!qobject_cast<QWebSocket *>(socket->parent()))
            socket->deleteLater();
    });
    connect(m_sockets, &QWebSocketServer::newConnection, this, &RemoteServer::takeWebSockets);
    m_index.setSongs(party->songs());
    connect(party, &PartyQueue::songsChanged, this, [this] { m_index.setSongs(m_party->songs()); });
    connect(party, &PartyQueue::changed, this, &RemoteServer::scheduleBroadcast);
}

RemoteServer::~RemoteServer()
{
    stop();
}

const QString &RemoteServer::revokedText()
{
    static const QString text = QStringLiteral("Ce lien n'est plus valable : scannez le nouveau code.");
    return text;
}

std::variant<quint16, QString> RemoteServer::start(const QHostAddress &address, quint16 port)
{
    stop();
    if (!m_gate->listen(address, port))
        return QStringLiteral("Impossible d'écouter sur %1:%2 : %3")
            .arg(address.toString())
            .arg(port)
            .arg(m_gate->errorString());
    if (!m_bound) {
        m_pages->bind(m_gate);
        m_bound = true;
    }
    m_hostPort = (address.toString() + u':' + QString::number(m_gate->serverPort())).toLatin1();
    m_pages->setHostPort(m_hostPort);
    rebuildCheck();
    return m_gate->serverPort();
}

void RemoteServer::stop()
{
    m_gate->close();
    const auto sessions = m_sessions;
    for (const auto &session : sessions) {
        if (session->socket)
            session->socket->close(kStopped, QStringLiteral("La télécommande a été coupée sur l'ordinateur."));
        closeSession(session->socket);
    }
}

bool RemoteServer::isListening() const
{
    return m_gate->isListening();
}

quint16 RemoteServer::port() const
{
    return m_gate->serverPort();
}

int RemoteServer::openConnections() const
{
    return m_gate->openConnections();
}

int RemoteServer::mostConnections() const
{
    return m_gate->mostConnections();
}

void RemoteServer::setTokens(const QByteArray &guestToken, const QByteArray &hostToken)
{
    m_guestToken = guestToken;
    m_hostToken = hostToken;
    rebuildCheck();
    const auto sessions = m_sessions;
    for (const auto &session : sessions) {
        const RemoteRole role = m_gate->check() ? m_gate->check()->roleOf(session->token) : RemoteRole::None;
        if (role != session->role) {
            if (session->socket)
                session->socket->close(kRevoked, revokedText());
            closeSession(session->socket);
        }
    }
}

void RemoteServer::rebuildCheck()
{
    if (m_hostPort.isEmpty() || m_guestToken.isEmpty() || m_hostToken.isEmpty())
        m_gate->setCheck(std::nullopt);
    else
        m_gate->setCheck(RequestCheck(m_hostPort, m_guestToken, m_hostToken));
}

void RemoteServer::takeWebSockets()
{
    while (m_sockets->hasPendingConnections()) {
        if (QWebSocket *socket = m_sockets->nextPendingConnection())
            openSession(socket);
    }
}

void RemoteServer::openSession(QWebSocket *socket)
{
    socket->setParent(this);
    // The connection it runs on goes with it. Whatever is written to it (the
    // pongs Qt answers every ping with among it) is bounded after each piece
    // read, and each message sent.
    if (QTcpSocket *connection = m_upgrading) {
        connection->setParent(socket);
        connect(connection, &QTcpSocket::readyRead, socket, [socket] { dropIfBehind(socket); });
    }
    socket->setMaxAllowedIncomingMessageSize(quint64(m_bounds.messageBytes));
    socket->setMaxAllowedIncomingFrameSize(quint64(m_bounds.messageBytes));
    auto session = std::make_shared<Session>();
    session->socket = socket;
    session->token = tokenOf(socket);
    session->role = m_gate->check() ? m_gate->check()->roleOf(session->token) : RemoteRole::None;
    session->client = socket->peerAddress().toString();
    if (session->role == RemoteRole::None) {
        // The tokens changed while it was opening.
        socket->close(kRevoked, revokedText());
        socket->deleteLater();
        return;
    }
    session->idle = new QTimer(socket);
    session->idle->setSingleShot(true);
    session->idle->setInterval(m_bounds.idleMs);
    connect(session->idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
    session->idle->start();
    auto client = m_clients.find(session->client);
    if (client == m_clients.end())
        client = m_clients.insert(session->client,
                                  Client{ActionRate(m_bounds.actionsPerSecond, m_bounds.actionBurst, m_clock.elapsed())});
    ++client->sessions;
    m_sessions.insert(socket, session);

    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) { received(socket, text); });
    // The page speaks text only.
    connect(socket, &QWebSocket::binaryMessageReceived, socket,
            [socket] { socket->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { closeSession(socket); });

    Json welcome = {{"type", "welcome"}, {"role", session->role == RemoteRole::Host ? "host" : "guest"},
                    {"songs", m_index.count()}};
    send(*session, dump(welcome));
    sendState(*session);
    emit sessionCountChanged();
}

void RemoteServer::closeSession(QWebSocket *socket)
{
    if (!socket)
        return;
    const std::shared_ptr<Session> session = m_sessions.take(socket);
    socket->disconnect(this);
    socket->deleteLater();
    if (!session)
        return;
    const auto client = m_clients.find(session->client);
    if (client != m_clients.end() && --client->sessions <= 0)
        m_clients.erase(client);
    emit sessionCountChanged();
}

void RemoteServer::received(QWebSocket *socket, const QString &text)
{
    const std::shared_ptr<Session> session = m_sessions.value(socket);
    if (!session)
        return;
    session->idle->start();
    const qint64 now = m_clock.elapsed();
    const auto client = m_clients.find(session->client);
    if (client != m_clients.end() && !client->rate.take(now)) {
        // Said once a second at most; the rest is dropped unread.
        if (now - session->lastErrorMs >= 1000) {
            session->lastErrorMs = now;
            sendError(*session, QStringLiteral("Trop de demandes à la fois : patientez un instant."));
        }
        return;
    }
    auto message = readPageMessage(text.toUtf8());
    if (const QString *error = std::get_if<QString>(&message)) {
        sendError(*session, *error);
        return;
    }
    act(*session, std::get<PageMessage>(message));
}

void RemoteServer::act(Session &session, const PageMessage &message)
{
    if (!m_party)
        return; // the player screen has gone
    const bool host = session.role == RemoteRole::Host;
    const auto hostOnly = [&] {
        if (!host)
            sendError(session, QStringLiteral("Réservé au lien de l'hôte."));
        return host;
    };
    switch (message.kind) {
    case Kind::Ping:
        send(session, R"({"type":"pong"})");
        return;
    case Kind::Hello:
        session.phone.introduce(message.owner, message.text);
        sendState(session);
        return;
    case Kind::Search:
        sendResults(session, message.text);
        return;
    case Kind::Add: {
        if (!session.phone.known()) {
            sendError(session, QStringLiteral("Indiquez d'abord votre prénom."));
            return;
        }
        const SongIndex::Song *song = m_index.find(message.song);
        if (!song) {
            sendError(session, QStringLiteral("Cette chanson n'est pas dans la bibliothèque."));
            return;
        }
        const AddResult added = m_party->add(song->title, message.text, session.phone.ownerKey());
        if (!added.added())
            sendError(session, added.error);
        return;
    }
    case Kind::Remove: {
        if (!host) {
            const QList<PartyEntry> entries = m_party->entries();
            const auto mine = std::find_if(entries.begin(), entries.end(), [&](const PartyEntry &entry) {
                return entry.id == message.entry && session.phone.owns(entry.ownerKey);
            });
            if (mine == entries.end()) {
                sendError(session, QStringLiteral("Seule la personne qui l'a ajoutée peut retirer cette chanson."));
                return;
            }
        }
        if (!m_party->remove(message.entry))
            sendError(session, QStringLiteral("Cette chanson n'est plus dans la file."));
        return;
    }
    case Kind::Move:
        if (hostOnly() && !m_party->move(message.entry, message.number))
            sendError(session, QStringLiteral("Cette chanson n'est plus dans la file."));
        return;
    case Kind::SkipSinger:
        if (hostOnly())
            m_party->skipSinger(message.text);
        return;
    case Kind::PlayPause:
        if (hostOnly())
            m_party->togglePlayPause();
        return;
    case Kind::Next:
        if (hostOnly())
            m_party->next();
        return;
    case Kind::Volume:
        if (hostOnly())
            m_party->setVolume(std::clamp(m_party->nowPlaying().volume + 0.1 * message.number, 0.0, 1.0));
        return;
    case Kind::Key:
        if (hostOnly())
            m_party->changeKey(message.number);
        return;
    }
}

bool RemoteServer::dropIfBehind(QWebSocket *socket)
{
    // A page that does not take what it is sent is let go.
    if (socket->bytesToWrite() <= kMostUnsent)
        return false;
    socket->abort();
    return true;
}

void RemoteServer::send(Session &session, const QByteArray &text)
{
    QWebSocket *socket = session.socket;
    if (!socket || dropIfBehind(socket))
        return;
    socket->sendTextMessage(QString::fromUtf8(text));
}

void RemoteServer::sendError(Session &session, const QString &text)
{
    send(session, dump(Json{{"type", "error"}, {"text", utf8(text)}}));
}

void RemoteServer::sendResults(Session &session, const QString &query)
{
    bool more = false;
    Json songs = Json::array();
    for (const SongIndex::Song *song : m_index.search(query, kMostResults, &more))
        songs.push_back({{"id", song->id.toStdString()}, {"title", utf8(song->songName)}, {"artist", utf8(song->artist)}});
    send(session, dump(Json{{"type", "results"}, {"q", utf8(query)}, {"songs", std::move(songs)}, {"more", more}}));
}

const RemoteServer::Snapshot &RemoteServer::snapshot()
{
    if (m_snapshot)
        return *m_snapshot;
    Snapshot made;
    Json state;
    const NowPlaying now = m_party ? m_party->nowPlaying() : NowPlaying();
    if (now.loaded)
        state["now"] = {{"title", utf8(now.songName)}, {"artist", utf8(now.artist)}, {"singer", utf8(now.singer)},
                        {"left", now.secondsLeft}, {"playing", now.playing}};
    else
        state["now"] = nullptr;
    Json queue = Json::array();
    const QList<PartyEntry> entries = m_party ? m_party->entries() : QList<PartyEntry>();
    for (qsizetype i = 0; i < entries.size() && i < kMostEntries; ++i) {
        const PartyEntry &entry = entries[i];
        const std::string id = std::to_string(entry.id);
        queue.push_back({{"entry", id}, {"title", utf8(entry.songName)}, {"artist", utf8(entry.artist)},
                         {"singer", utf8(entry.singer)}, {"wait", entry.waitSeconds}});
        if (!entry.ownerKey.isEmpty())
            made.owners.append({entry.ownerKey, QByteArray::fromStdString(id)});
    }
    state["queue"] = std::move(queue);
    state["count"] = entries.size();
    // Without its opening brace: each phone's message begins with its own part.
    made.body = dump(state).mid(1);
    m_snapshot = std::move(made);
    return *m_snapshot;
}

void RemoteServer::sendState(Session &session)
{
    // The queue is written once for every phone; only which songs are its
    // own differs from one to the next.
    const Snapshot &state = snapshot();
    QByteArray text = R"({"type":"state","mine":[)";
    bool first = true;
    for (const auto &[owner, id] : state.owners) {
        if (!session.phone.owns(owner))
            continue;
        text += (first ? "\"" : ",\"") + id + '"';
        first = false;
    }
    text += "],";
    text += state.body;
    send(session, text);
}

void RemoteServer::scheduleBroadcast()
{
    m_snapshot.reset();
    // Changes made in one pass of the event loop go out once.
    if (m_broadcastDue)
        return;
    m_broadcastDue = true;
    QTimer::singleShot(0, this, &RemoteServer::broadcast);
}

void RemoteServer::broadcast()
{
    m_broadcastDue = false;
    const auto sessions = m_sessions;
    for (const auto &session : sessions)
        sendState(*session);
}

} // namespace vexalo
