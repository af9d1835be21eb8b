#pragma once

#include <QByteArray>
#include <QTcpSocket>

// A page's WebSocket written by hand, on loopback: the handshake, then frames
// as a hostile page sends them, control frames among them (QWebSocket sends
// no pong of its own accord). What the server sends after the handshake is
// left to the socket: a test that wants it unread bounds its read buffer.
struct RawWebSocket
{
    enum Opcode : quint8 { Text = 0x1, Ping = 0x9, Pong = 0xA };

    QTcpSocket socket;

    // The handshake of the link with token, as the page at hostPort sends it.
    static QByteArray handshake(const QByteArray &hostPort, const QByteArray &token);
    // One final frame, masked as a client's must be.
    static QByteArray frame(Opcode opcode, const QByteArray &payload);

    // Connects from source and sends the handshake; true once the server has
    // answered 101.
    bool open(quint16 port, const QByteArray &hostPort, const QByteArray &token,
              const QByteArray &source = "127.0.0.1");
    void send(Opcode opcode, const QByteArray &payload);
    bool connected() const { return socket.state() == QAbstractSocket::ConnectedState; }

    static constexpr int kWait = 20'000;
};
