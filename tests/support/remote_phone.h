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

    // host names the server in the link, and so in the one Host header the
    // handshake carries: another name of loopback ("localhost") is how a page
    // elsewhere reaches the player under a name of its own.
    RemotePhone(quint16 port, const QByteArray &token, const QString &origin,
                const QString &host = QStringLiteral("127.0.0.1"));
    ~RemotePhone();

    bool waitOpen();
    bool waitClosed();
    void send(const QJsonObject &message);
    // The next message of that type after the first *seen, which moves past it.
    std::optional<QJsonObject> waitFor(const QString &type, qsizetype *seen);
    std::optional<QJsonObject> lastState() const;

    static constexpr int kWait = 20'000;
};
