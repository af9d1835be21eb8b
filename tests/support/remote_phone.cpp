#include "remote_phone.h"

#include <QJsonDocument>
#include <QTest>

RemotePhone::RemotePhone(quint16 port, const QByteArray &token, const QString &origin, const QString &host)
    : socket(std::make_unique<QWebSocket>(origin))
{
    QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [this](const QString &text) {
        received.append(QJsonDocument::fromJson(text.toUtf8()).object());
    });
    QObject::connect(socket.get(), &QWebSocket::disconnected, [this] {
        closed = true;
        closeCode = socket->closeCode();
        closeReason = socket->closeReason();
    });
    socket->open(QUrl(QStringLiteral("ws://%1:%2/p/%3/ws").arg(host).arg(port).arg(QString::fromLatin1(token))));
}

RemotePhone::~RemotePhone()
{
    // Its closing at destruction reaches none of the fields gone before it.
    socket->disconnect();
}

bool RemotePhone::waitOpen()
{
    return QTest::qWaitFor([this] { return socket->state() == QAbstractSocket::ConnectedState || closed; }, kWait)
           && !closed;
}

bool RemotePhone::waitClosed()
{
    return QTest::qWaitFor([this] { return closed; }, kWait);
}

void RemotePhone::send(const QJsonObject &message)
{
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

std::optional<QJsonObject> RemotePhone::waitFor(const QString &type, qsizetype *seen)
{
    std::optional<QJsonObject> found;
    // Nothing found within the wait is told by what it returns.
    (void)QTest::qWaitFor([&] {
        for (; *seen < received.size(); ++*seen) {
            if (received[*seen][QStringLiteral("type")].toString() == type) {
                found = received[(*seen)++];
                return true;
            }
        }
        return closed;
    }, kWait);
    return found;
}

std::optional<QJsonObject> RemotePhone::lastState() const
{
    for (qsizetype i = received.size() - 1; i >= 0; --i) {
        if (received[i][QStringLiteral("type")].toString() == QStringLiteral("state"))
            return received[i];
    }
    return std::nullopt;
}
