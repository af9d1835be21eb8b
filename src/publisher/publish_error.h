#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace vexalo::publisher {

// Why a publication is refused or failed, in French, ready for the operator.
class PublishError : public std::exception
{
public:
    explicit PublishError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const char *what() const noexcept override { return m_utf8.constData(); }
    const QString &message() const { return m_message; }

private:
    QString m_message;
    QByteArray m_utf8;
};

} // namespace vexalo::publisher
