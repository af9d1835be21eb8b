#pragma once

#include "catalogue/sha256.h"
#include "platform/file_system.h"

#include <QByteArray>
#include <QString>

#include <atomic>

namespace vexalo {

// Why a file of the package could not be read or written: a French sentence
// naming the file, and whether the disk (or quota, or largest file size) is
// what ran out.
struct FileFailure
{
    QString message;
    bool diskFull = false;
};

// A package on its way into the library folder: its body goes to
// "k{N}.zip.part", with the validator of the response that it comes from
// (ETag or Last-Modified) in "k{N}.zip.part.validator", so that a transfer
// cut short can resume; it becomes "k{N}.zip" only once complete and on
// disk. The part is written straight through the system's file calls
// (platform/file_system.h), so that a failure says exactly what the system
// said, and a write cut short leaves exactly the bytes that reached the file.
class PartialPackage
{
public:
    PartialPackage(const QString &folder, int number);
    ~PartialPackage(); // closes the part, which stays for a later resumption
    PartialPackage(const PartialPackage &) = delete;
    PartialPackage &operator=(const PartialPackage &) = delete;

    QString partPath() const { return m_partPath; }
    QString finalPath() const { return m_finalPath; }
    QString finalName() const;

    // What an earlier transfer left: the part's size (0 when absent) and its
    // validator (empty when none was stored).
    qint64 existingSize() const;
    QByteArray storedValidator() const;
    // Adds the part's first `size` bytes to hash. False when they cannot all
    // be read, or when stop was raised meanwhile.
    bool hashExisting(qint64 size, Sha256 &hash, const std::atomic<bool> *stop = nullptr) const;

    // Starts the part afresh for a response with this validator.
    bool openFresh(const QByteArray &validator, FileFailure *error);
    // Reopens the part to append after its first `size` bytes.
    bool openAppend(qint64 size, FileFailure *error);
    // Appends all of data. On a failure the part holds the bytes that
    // reached it, and no others.
    bool write(QByteArrayView data, FileFailure *error);
    // Puts every byte written on disk, then closes the part.
    bool close(FileFailure *error);
    // Renames the closed part to the package's name, puts the rename on disk
    // and drops the validator.
    bool commit(FileFailure *error);
    // Closes and deletes the part and its validator.
    void discard();
    // Closes the part; keeps it only when it holds bytes and a validator, so
    // that the next transfer can resume it.
    void keepIfResumable();

private:
    void closeQuietly();

    QString m_finalPath;
    QString m_partPath;
    QString m_validatorPath;
    platform::File m_file;
    qint64 m_written = 0;       // the part's length while it is open
    qint64 m_writebackFrom = 0; // where the next early write-back starts
};

} // namespace vexalo
