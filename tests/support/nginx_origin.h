#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// nginx serving a folder over TLS on a free loopback port, as a real static
// origin. Started and stopped by the test itself.
class NginxOrigin
{
public:
    ~NginxOrigin();
    bool start(const QString &root);
    QString baseUrl() const;
    QString errorLog() const;
    // One line per request served: method, path, status, "Range", "If-Range".
    QStringList accessLog() const;

private:
    QTemporaryDir m_prefix;
    QProcess m_process;
    quint16 m_port = 0;
};
