#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>

namespace vexalo {

// Answers the requests the gate let through with the phone page's files,
// from the program's resources, one request a connection: whatever follows
// the first is dropped unread. What a request names is looked up among
// those files only.
class PageServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    explicit PageServer(QObject *parent = nullptr);

    // "address:port" of the links, for the page's content policy.
    void setHostPort(const QByteArray &hostPort) { m_hostPort = hostPort; }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void answer(const QHttpServerRequest &request, QTcpSocket *socket) const;

    struct File
    {
        QByteArray type;
        QByteArray content;
    };
    QHash<QByteArray, File> m_files;
    QByteArray m_hostPort;
};

} // namespace vexalo
