#include "remote/page_server.h"

#include "remote/answer_ending.h"
#include "remote/refusal.h"

#include <QFile>
#include <QMetaMethod>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>

namespace vexalo {

namespace {

QByteArray resource(const char *name)
{
    QFile file(QStringLiteral(":/Vexalo/assets/remote/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The last part of "/p/<token>/<file>" (the gate has checked the rest).
QByteArray fileOf(const QHttpServerRequest &request)
{
    const QByteArray path = request.url().path(QUrl::FullyEncoded).toLatin1();
    return path.mid(path.lastIndexOf('/') + 1);
}

} // namespace

PageServer::PageServer(QObject *parent) : QAbstractHttpServer(parent)
{
    const QByteArray html = "text/html; charset=utf-8";
    m_files.insert("", {html, resource("index.html")});
    m_files.insert("index.html", {html, resource("index.html")});
    m_files.insert("app.js", {"text/javascript; charset=utf-8", resource("app.js")});
    m_files.insert("style.css", {"text/css; charset=utf-8", resource("style.css")});
}

bool PageServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // One request a connection, the one the gate judged: what came after it
    // is never read as another.
    disconnect(socket, QMetaMethod::fromSignal(&QTcpSocket::readyRead), this, QMetaMethod());
    socket->skip(socket->bytesAvailable());
    answer(request, socket);
    endAnswer(socket);
    return true;
}

void PageServer::answer(const QHttpServerRequest &request, QTcpSocket *socket) const
{
    const auto found = m_files.constFind(fileOf(request));
    if (found == m_files.constEnd()) {
        socket->write(refusal(404));
    } else {
        QHttpServerResponder responder = makeResponder(request, socket);
        const QByteArray policy = "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                                  "connect-src 'self' ws://" + m_hostPort + "; base-uri 'none'; form-action 'none'; "
                                  "frame-ancestors 'none'";
        responder.write(found->content,
                        {{"Content-Type", found->type},
                         {"Content-Security-Policy", policy},
                         // The link's token is in the path: it goes nowhere else.
                         {"Referrer-Policy", "no-referrer"},
                         {"X-Content-Type-Options", "nosniff"},
                         {"X-Frame-Options", "DENY"},
                         {"Cache-Control", "no-store"},
                         {"Connection", "close"}},
                        QHttpServerResponder::StatusCode::Ok);
    }
}

void PageServer::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    socket->abort();
}

} // namespace vexalo
