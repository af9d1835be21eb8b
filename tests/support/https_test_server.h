#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslServer>

class QSslSocket;

// A small HTTPS origin in the test process: serves the files of a folder to
// GET and HEAD on both loopbacks (127.0.0.1 and ::1, one port), with a strong
// ETag and byte ranges (Range, If-Range), and misbehaves on demand, path by
// path.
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
            CutShort,      // declare the whole length, send cutPercent, close cleanly
            Reset,         // declare the whole length, send cutPercent, reset the connection
            Stall,         // declare the whole length, send cutPercent, then nothing, connection open
            SlowFirstByte, // wait delayMs before answering
            Trickle,       // send the body in pieces of pieceBytes, one every delayMs
            IgnoreRange,   // answer a Range with 200 and the whole body
            IgnoreIfRange, // answer a Range with 206 even when If-Range no longer matches
            NoRange,       // answer a Range with 416
            Redirect,      // answer `status` (a 3xx) with Location: location
            LengthLie,     // declare the length plus lengthDelta, send the whole body, close
            EndlessHead,   // after the status line, header lines without end
            EndlessLine,   // after the status line, one header line without end
        };
        Kind kind = None;
        int status = 200;
        int delayMs = 0;
        int cutPercent = 50;
        int pieceBytes = 64 * 1024;
        QByteArray location;
        int lengthDelta = 0;
    };

    // What identifies a version of a file, for If-Range.
    enum class Validator { ETag, LastModified, None };

    struct Request
    {
        QByteArray method;
        QString path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        int status = 0;                        // the status answered
        QHostAddress peer;                     // where it came from
    };

    // trusted: a certificate signed by the test CA; otherwise a self-signed one.
    explicit HttpsTestServer(QString root, bool trusted = true, QObject *parent = nullptr);
    // A server with this certificate chain and key (PEM files).
    HttpsTestServer(QString root, const QString &certificate, const QString &key, QObject *parent = nullptr);

    // Listens on both loopbacks (IPv4 only when the host has no IPv6), or on
    // 127.0.0.1 alone.
    bool start(bool bothLoopbacks = true);
    QString baseUrl() const; // https://localhost:<port>
    quint16 port() const { return m_server.serverPort(); }
    void setFault(const QString &path, Fault fault) { m_faults.insert(path, fault); }
    void clearFaults() { m_faults.clear(); }
    void clearRequests() { m_log.clear(); }
    void setValidator(Validator validator) { m_validator = validator; }
    // Requests seen, as "METHOD /path".
    QStringList requests() const;
    const QList<Request> &log() const { return m_log; }
    // The validator this server gives the content of a file.
    QByteArray validatorOf(const QByteArray &content) const;
    // Bytes of endless heads sent so far (EndlessHead, EndlessLine).
    qint64 endlessBytesSent() const { return m_endlessSent; }

signals:
    // A request has arrived, before it is answered.
    void requestReceived(const HttpsTestServer::Request &request);

private:
    void configure(const QString &certificate, const QString &key);
    void onConnection(QSslServer *server);
    void answer(QSslSocket *socket, const Request &request);
    void respond(QSslSocket *socket, qsizetype index, Fault fault);

    QString m_root;
    QSslServer m_server;
    QSslServer m_server6;
    QHash<QString, Fault> m_faults;
    QList<Request> m_log;
    qint64 m_endlessSent = 0;
    Validator m_validator = Validator::ETag;
};
