#pragma once

#include <QHash>
#include <QObject>
#include <QSslServer>

class QSslSocket;

// A small HTTPS origin in the test process: serves the files of a folder to
// GET and HEAD, and misbehaves on demand, path by path.
class HttpsTestServer : public QObject
{
    Q_OBJECT
public:
    struct Fault
    {
        enum Kind {
            None,
            Status,        // answer with `status` and a short body
            Chunked,       // no content-length: chunked transfer encoding
            CutShort,      // declare the whole length, send half, close cleanly
            Reset,         // declare the whole length, send half, reset the connection
            SlowFirstByte, // wait delayMs before answering
        };
        Kind kind = None;
        int status = 200;
        int delayMs = 0;
    };

    // trusted: a certificate signed by the test CA; otherwise a self-signed one.
    explicit HttpsTestServer(QString root, bool trusted = true, QObject *parent = nullptr);

    bool start();
    QString baseUrl() const; // https://localhost:<port>
    void setFault(const QString &path, Fault fault) { m_faults.insert(path, fault); }
    void clearFaults() { m_faults.clear(); }
    // Requests seen, as "METHOD /path".
    QStringList requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

private:
    void onConnection();
    void answer(QSslSocket *socket, const QByteArray &method, const QString &path);
    void respond(QSslSocket *socket, bool head, const QString &path, Fault fault);

    QString m_root;
    QSslServer m_server;
    QHash<QString, Fault> m_faults;
    QStringList m_requests;
};
