#pragma once

#include <QJsonObject>
#include <QList>
#include <QWebSocket>

#include <memory>
#include <optional>

// A page's WebSocket on the remote, from loopback, with what it has been sent.
struct RemotePhone
{
    std::unique_ptr<QWebSocket> socket;
    QList<QJsonObject> received;
    QWebSocketProtocol::CloseCode closeCode = QWebSocketProtocol::CloseCodeNormal;
    QString closeReason;
    bool closed = false;

    // host, when given, is sent as a Host header of its own: QWebSocket
    // still sends its own first, so the server sees two (a handshake with
    // another host alone is written by hand, in tst_remote_server).
    RemotePhone(quint16 port, const QByteArray &token, const QString &origin, const QString &host = {});
    ~RemotePhone();

    bool waitOpen();
    bool waitClosed();
    void send(const QJsonObject &message);
    // The next message of that type after the first *seen, which moves past it.
    std::optional<QJsonObject> waitFor(const QString &type, qsizetype *seen);
    std::optional<QJsonObject> lastState() const;

    static constexpr int kWait = 20'000;
};
