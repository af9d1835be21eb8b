/*
 * Listens on loopback without ever accepting, and fills the accept queue with its own connections
 * so that later ones get no answer.
 */
#include "silent_listener.h"

#include <QTcpServer>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

SilentListener::SilentListener()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address still holds port 0, so the kernel picks a free one and getsockname() tells
    // which. After a failure m_port stays 0 and isValid() is false.
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_fd, 0) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    const quint16 port = ntohs(address.sin_port);
    for (int i = 0; i < 3; ++i) { // fill the queue
        m_fillers.push_back(std::make_unique<QTcpSocket>());
        m_fillers.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    // The connects are asynchronous: the event loop must run for them to occupy the queue before
    // the port is published.
    QTest::qWait(200);
    m_port = port;
}

SilentListener::~SilentListener()
{
    m_fillers.clear();
    if (m_fd >= 0)
        ::close(m_fd);
}

quint16 closedLoopbackPort()
{
    QTcpServer gone;
    gone.listen(QHostAddress::LocalHost, 0);
    return gone.serverPort(); // closed when gone goes
}
