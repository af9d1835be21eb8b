/*
 * Runs a real nginx on a private configuration, with its logs, pid file and temporary folders
 * under one temporary prefix. start() finds a port, writes the configuration, launches the process
 * and returns true only once the port accepts connections. The log readers open the files in the
 * prefix afresh on each call.
 */
#include "nginx_origin.h"

#include "test_pki.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

NginxOrigin::~NginxOrigin()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Asks first and kills after 5 seconds. The final wait lets the process end before its
        // prefix folder is removed with the members.
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool NginxOrigin::start(const QString &root)
{
    // A port free on both loopbacks, given back at once; ::1 only when the
    // host has IPv6.
    bool ipv6 = false;
    for (int attempt = 0; attempt < 20 && m_port == 0; ++attempt) {
        QTcpServer probe;
        QTcpServer probe6;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        ipv6 = probe6.listen(QHostAddress::LocalHostIPv6, probe.serverPort());
        // A port taken on ::1 means another try; a different error is read as a host without IPv6.
        // Both probes close at the end of each turn, which frees the port for nginx.
        if (ipv6 || probe6.serverError() != QAbstractSocket::AddressInUseError)
            m_port = probe.serverPort();
    }
    if (m_port == 0)
        return false;
    const TestPki &pki = TestPki::instance();
    const QString p = m_prefix.path();
    // With no daemon and no master process, the process started here is the one that serves, so
    // its state and the signals sent to it concern the server itself. The last four values go in
    // through one arg() call, so a percent sign in one of them is not taken for another
    // placeholder.
    const QString config = QStringLiteral(R"(daemon off;
master_process off;
worker_processes 1;
error_log %1/error.log warn;
pid %1/nginx.pid;
events { worker_connections 64; }
http {
    log_format requests escape=none '$request_method $uri $status "$http_range" "$http_if_range"';
    access_log %1/access.log requests;
    client_body_temp_path %1/body;
    proxy_temp_path %1/proxy;
    fastcgi_temp_path %1/fastcgi;
    uwsgi_temp_path %1/uwsgi;
    scgi_temp_path %1/scgi;
    types { application/json json; application/zip zip; video/mp4 mp4; }
    sendfile on;
    server {
        listen 127.0.0.1:%2 ssl;
        %6
        server_name localhost;
        ssl_certificate %3;
        ssl_certificate_key %4;
        root %5;
    }
}
)")
                               .arg(p)
                               .arg(m_port)
                               .arg(pki.serverCertificate, pki.serverKey, root,
                                    ipv6 ? QStringLiteral("listen [::1]:%1 ssl;").arg(m_port) : QString());
    QFile file(p + "/nginx.conf");
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(config.toUtf8());
    // Flushes the text to disk before nginx reads it.
    file.close();

    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start("/usr/sbin/nginx", {"-p", p, "-c", p + "/nginx.conf"});
    if (!m_process.waitForStarted(5000))
        return false;
    QElapsedTimer waited;
    waited.start();
    // A started process may not be listening yet, so a plain TCP connection is tried until one
    // succeeds. If nginx has exited, for instance over a bad configuration, this gives up at once.
    while (waited.elapsed() < 10000) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(200))
            return true;
        if (m_process.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(50);
    }
    return false;
}

QString NginxOrigin::baseUrl() const
{
    return QStringLiteral("https://localhost:%1").arg(m_port);
}

QStringList NginxOrigin::accessLog() const
{
    QFile file(m_prefix.path() + "/access.log");
    // A log that cannot be opened reads as no requests.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                          : QStringList();
}

QString NginxOrigin::errorLog() const
{
    QFile file(m_prefix.path() + "/error.log");
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
