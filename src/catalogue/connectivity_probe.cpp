/*
 * Tests whether a TCP connection to one host and port can be opened, and reports it through a
 * future: finished plainly on connection, with a RequestError on a socket error or timeout. Each
 * check owns its socket, timer and promise, so several may overlap.
 */
#include "catalogue/connectivity_probe.h"

#include "catalogue/content_server.h"

#include <QPromise>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace vexalo {

ConnectivityProbe::ConnectivityProbe(QObject *parent) : QObject(parent)
{
    const ContentSettings &settings = ContentSettings::process();
    m_host = QHostAddress(settings.probeHost);
    m_port = settings.probePort;
}

ConnectivityProbe::ConnectivityProbe(QHostAddress host, quint16 port, QObject *parent)
    : QObject(parent), m_host(std::move(host)), m_port(port)
{
}

QFuture<void> ConnectivityProbe::check(int timeoutMs)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    auto *socket = new QTcpSocket(this);
    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);

    // Signals are cut before abort() so that closing the socket cannot call back and finish the
    // promise twice. Deletion is deferred because this runs inside a signal of the socket or of
    // its child timer.
    auto settle = [socket, timer, promise](const QString &failure) {
        timer->stop();
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
        if (!failure.isEmpty())
            promise->setException(RequestError(failure));
        promise->finish();
    };
    connect(socket, &QTcpSocket::connected, this, [settle] { settle({}); });
    connect(socket, &QTcpSocket::errorOccurred, this,
            [settle, socket](QAbstractSocket::SocketError) { settle(socket->errorString()); });
    connect(timer, &QTimer::timeout, this, [settle] { settle(QStringLiteral("timeout")); });

    timer->start(timeoutMs);
    socket->connectToHost(m_host, m_port);
    return promise->future();
}

} // namespace vexalo
