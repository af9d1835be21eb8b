#pragma once

#include "catalogue/content_settings.h"

#include <QFuture>
#include <QHostAddress>
#include <QObject>

namespace vexalo {

// Tells whether the network answers: a TCP connection to a public resolver
// (port 53 unless told otherwise) that must be accepted within the time-out.
// A refused connection, a network error or the time-out fail the check with a
// RequestError; an answer after the time-out is ignored.
class ConnectivityProbe : public QObject
{
    Q_OBJECT
public:
    explicit ConnectivityProbe(QObject *parent = nullptr);
    ConnectivityProbe(QHostAddress host, quint16 port, QObject *parent = nullptr);

    static constexpr int kTimeoutMs = 2000;

    // Completes on this object's thread.
    QFuture<void> check(int timeoutMs = kTimeoutMs);

private:
    QHostAddress m_host;
    quint16 m_port;
};

} // namespace vexalo
