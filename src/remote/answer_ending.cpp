#include "remote/answer_ending.h"

#include <QTcpSocket>

#include <memory>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace vexalo {

namespace {

constexpr qint64 kMostDrained = 1024 * 1024;

void endSending(QTcpSocket *socket)
{
#ifdef _WIN32
    ::shutdown(SOCKET(socket->socketDescriptor()), SD_SEND);
#else
    ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
#endif
}

} // namespace

void endAnswer(QTcpSocket *socket)
{
    struct Ending
    {
        bool sent = false;
        qint64 drained = 0;
    };
    auto ending = std::make_shared<Ending>();
    const auto sendingEnds = [socket, ending] {
        if (!ending->sent && socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState) {
            ending->sent = true;
            endSending(socket);
        }
    };
    const auto drain = [socket, ending] {
        ending->drained += socket->skip(socket->bytesAvailable());
        if (ending->drained > kMostDrained)
            socket->abort();
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, sendingEnds);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, drain);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, &QObject::deleteLater);
    socket->flush();
    sendingEnds();
    drain();
}

} // namespace vexalo
