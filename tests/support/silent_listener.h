#pragma once

#include <QTcpSocket>

#include <memory>
#include <vector>

// A loopback port that never answers: a listener whose accept queue is full,
// so the kernel drops new connection attempts without a word. Stands for a
// network that does not answer within a time-out.
class SilentListener
{
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;

    bool isValid() const { return m_port != 0; }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    std::vector<std::unique_ptr<QTcpSocket>> m_fillers;
};

// A loopback port nobody listens on: connections are refused.
quint16 closedLoopbackPort();
