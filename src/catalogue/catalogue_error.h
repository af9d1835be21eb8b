#pragma once

#include <QByteArray>
#include <QException>
#include <QString>

namespace vexalo {

// The failures of the catalogue's operations. Each is a std::exception whose
// what() is a French sentence, in UTF-8, fit to be shown as it stands, and
// whose class says what failed:
//  - RequestError: the request did not complete (no connection, refused, TLS
//    failure, a body cut short or stalled, a manifest too large). A status
//    other than 200 is no error: it comes in the response.
//  - IntegrityError: a package arrived whole but is not the one the manifest
//    describes (its size or its SHA-256 differ). Nothing of it is kept.
//  - LocalFileError: a file of the library folder (a package being written,
//    the local copy of the manifest) could not be read or written.
//    DiskFullError, one of them, says that the disk (or the user's quota, or
//    the largest file allowed) has no room left: the bytes written so far
//    stay, to be resumed once room has been made.
// All three derive from CatalogueError, so one catch takes them all. A
// manifest text that cannot be read throws ManifestError (manifest.h).
// Futures carry them across threads: each class overrides raise() and clone().
class CatalogueError : public QException
{
public:
    explicit CatalogueError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    void raise() const override { throw *this; }
    CatalogueError *clone() const override { return new CatalogueError(*this); }
    const char *what() const noexcept override { return m_utf8.constData(); }
    QString message() const { return m_message; }

private:
    QString m_message;
    QByteArray m_utf8;
};

class RequestError : public CatalogueError
{
public:
    using CatalogueError::CatalogueError;
    void raise() const override { throw *this; }
    RequestError *clone() const override { return new RequestError(*this); }
};

class IntegrityError : public CatalogueError
{
public:
    using CatalogueError::CatalogueError;
    void raise() const override { throw *this; }
    IntegrityError *clone() const override { return new IntegrityError(*this); }
};

class LocalFileError : public CatalogueError
{
public:
    using CatalogueError::CatalogueError;
    void raise() const override { throw *this; }
    LocalFileError *clone() const override { return new LocalFileError(*this); }
};

class DiskFullError : public LocalFileError
{
public:
    using LocalFileError::LocalFileError;
    void raise() const override { throw *this; }
    DiskFullError *clone() const override { return new DiskFullError(*this); }
};

} // namespace vexalo
