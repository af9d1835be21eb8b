#pragma once

#include "catalogue/sha256.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace vexalo {

// A package on its way into the library folder: its body goes to
// "k{N}.zip.part", with the validator of the response that it comes from
// (ETag or Last-Modified) in "k{N}.zip.part.validator", so that a transfer
// cut short can resume; it becomes "k{N}.zip" only once complete. Failures
// come back as false with a French text in *error.
class PartialPackage
{
public:
    PartialPackage(const QString &folder, int number);
    ~PartialPackage(); // closes the part, which stays for a later resumption

    QString partPath() const { return m_part.fileName(); }
    QString finalPath() const { return m_finalPath; }
    QString finalName() const;

    // What an earlier transfer left: the part's size (0 when absent) and its
    // validator (empty when none was stored).
    qint64 existingSize() const;
    QByteArray storedValidator() const;

    // Starts the part afresh for a response with this validator.
    bool openFresh(const QByteArray &validator, QString *error);
    // Reopens the part to append after its first `size` bytes.
    bool openAppend(qint64 size, QString *error);
    // Adds the part's present bytes to the hash (before appending).
    bool hashExisting(Sha256 &hash, QString *error);
    bool write(QByteArrayView data, QString *error);
    // Closes the part, all bytes written.
    bool close(QString *error);
    // Renames the closed part to the package's name and drops the validator.
    bool commit(QString *error);
    // Closes and deletes the part and its validator.
    void discard();
    // Closes the part; keeps it only when it holds bytes and a validator, so
    // that the next transfer can resume it.
    void keepIfResumable();

private:
    bool flush(QString *error);

    QString m_finalPath;
    QString m_validatorPath;
    QFile m_part;
    QByteArray m_pending; // received, not yet written
};

// Replaces `to` by `from`, atomically where the system allows it.
bool replaceFile(const QString &from, const QString &to, QString *error);

} // namespace vexalo
