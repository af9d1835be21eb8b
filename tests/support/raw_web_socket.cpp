#include "raw_web_socket.h"

#include <QHostAddress>
#include <QTest>

QByteArray RawWebSocket::handshake(const QByteArray &hostPort, const QByteArray &token)
{
    return "GET /p/" + token + "/ws HTTP/1.1\r\nHost: " + hostPort
           + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: http://" + hostPort + "\r\n\r\n";
}

QByteArray RawWebSocket::frame(Opcode opcode, const QByteArray &payload)
{
    Q_ASSERT(payload.size() < 126);
    const char mask[4] = {'\x12', '\x34', '\x56', '\x78'};
    QByteArray bytes;
    bytes += char(0x80 | int(opcode));
    bytes += char(0x80 | int(payload.size()));
    bytes.append(mask, 4);
    for (qsizetype i = 0; i < payload.size(); ++i)
        bytes += char(payload[i] ^ mask[i % 4]);
    return bytes;
}

bool RawWebSocket::open(quint16 port, const QByteArray &hostPort, const QByteArray &token, const QByteArray &source)
{
    socket.bind(QHostAddress(QString::fromLatin1(source)));
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(kWait))
        return false;
    socket.write(handshake(hostPort, token));
    // The answer's head only: the frames after it stay in the socket.
    QByteArray head;
    const bool answered = QTest::qWaitFor([&] {
        while (!head.endsWith("\r\n\r\n") && socket.bytesAvailable() > 0)
            head += socket.read(1);
        return head.endsWith("\r\n\r\n") || socket.state() != QAbstractSocket::ConnectedState;
    }, kWait);
    return answered && head.startsWith("HTTP/1.1 101");
}

void RawWebSocket::send(Opcode opcode, const QByteArray &payload)
{
    socket.write(frame(opcode, payload));
}
