#include "catalogue/partial_package.h"

#include "library/library_folder.h"
#include "utils/system_error.h"

#include <QFile>
#include <QFileInfo>

#include <vector>

namespace vexalo {

namespace fs = platform;

namespace {

// A validator is a short header value; anything longer is no validator of ours.
constexpr qint64 kValidatorMaxSize = 1024;
// Bytes read at a time when hashing what an earlier transfer left.
constexpr qint64 kReadBlock = 1 << 20;
// Written bytes are handed to the disk in the background every so often, so
// that flushing the whole package at its end has little left to do.
constexpr qint64 kWritebackStep = 8 << 20;

FileFailure failure(const QString &action, const QString &path, int code)
{
    // Every file of a transfer is in the library folder, under Documents.
    return {QStringLiteral("%1 %2 impossible : %3").arg(action, path, libraryWriteErrorText(code)),
            fs::isDiskFull(code)};
}

} // namespace

PartialPackage::PartialPackage(const QString &folder, int number)
    : m_finalPath(pathInLibrary(folder, packageFileName(number))),
      m_partPath(m_finalPath + QStringLiteral(".part")),
      m_validatorPath(m_finalPath + QStringLiteral(".part.validator"))
{
}

PartialPackage::~PartialPackage()
{
    closeQuietly();
}

QString PartialPackage::finalName() const
{
    return QFileInfo(m_finalPath).fileName();
}

void PartialPackage::closeQuietly()
{
    int ignored = 0;
    m_file.close(&ignored);
    m_file = fs::File();
}

qint64 PartialPackage::existingSize() const
{
    const QFileInfo info(m_partPath);
    return info.isFile() ? info.size() : 0;
}

QByteArray PartialPackage::storedValidator() const
{
    QFile file(m_validatorPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kValidatorMaxSize)
        return {};
    return file.readAll().trimmed();
}

bool PartialPackage::hashExisting(qint64 size, Sha256 &hash, const std::atomic<bool> *stop) const
{
    // Any failure only means that the part is not resumed: no text needed.
    QFile file(m_partPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    std::vector<char> buffer(static_cast<size_t>(kReadBlock));
    qint64 left = size;
    while (left > 0) {
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        const qint64 read = file.read(buffer.data(), std::min(left, kReadBlock));
        if (read <= 0)
            return false;
        hash.add(QByteArrayView(buffer.data(), read));
        left -= read;
    }
    return true;
}

bool PartialPackage::openFresh(const QByteArray &validator, FileFailure *error)
{
    closeQuietly();
    // The old validator goes first: it must never stand beside other bytes.
    QFile::remove(m_validatorPath);
    int code = 0;
    m_file = fs::File::openForWriting(m_partPath.toStdString(), true, &code);
    if (!m_file.valid()) {
        *error = failure(QStringLiteral("Écriture de"), m_partPath, code);
        return false;
    }
    m_written = 0;
    m_writebackFrom = 0;
    if (!validator.isEmpty()) {
        // Without it the part cannot resume, which is no failure of this transfer.
        QFile file(m_validatorPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(validator) != validator.size()
            || !file.flush()) {
            file.close();
            QFile::remove(m_validatorPath);
        }
    }
    return true;
}

bool PartialPackage::openAppend(qint64 size, FileFailure *error)
{
    closeQuietly();
    int code = 0;
    const fs::Status status = fs::status(m_partPath.toStdString(), true, &code);
    if (status.kind != fs::Kind::File || status.size < quint64(size)) {
        // Gone or shortened since it was measured: its end is not where the
        // server's bytes go.
        *error = {QStringLiteral("Reprise de %1 impossible : le fichier a changé").arg(m_partPath), false};
        return false;
    }
    m_file = fs::File::openForWriting(m_partPath.toStdString(), false, &code);
    if (!m_file.valid() || !m_file.truncateTo(quint64(size), &code)) {
        *error = failure(QStringLiteral("Reprise de"), m_partPath, code);
        closeQuietly();
        return false;
    }
    m_written = size;
    m_writebackFrom = size;
    return true;
}

bool PartialPackage::write(QByteArrayView data, FileFailure *error)
{
    int code = 0;
    std::size_t written = 0;
    const bool whole = m_file.valid() && m_file.write(data.data(), std::size_t(data.size()), &code, &written);
    m_written += qint64(written);
    if (!whole) {
        *error = failure(QStringLiteral("Écriture de"), m_partPath, code);
        return false;
    }
    if (m_written - m_writebackFrom >= kWritebackStep) {
        m_file.startWriteBack(quint64(m_writebackFrom), quint64(m_written - m_writebackFrom));
        m_writebackFrom = m_written;
    }
    return true;
}

bool PartialPackage::close(FileFailure *error)
{
    if (!m_file.valid())
        return true;
    int code = 0;
    if (!m_file.flushData(&code)) {
        *error = failure(QStringLiteral("Écriture de"), m_partPath, code);
        closeQuietly();
        return false;
    }
    const bool closed = m_file.close(&code);
    m_file = fs::File();
    if (!closed) {
        *error = failure(QStringLiteral("Écriture de"), m_partPath, code);
        return false;
    }
    return true;
}

bool PartialPackage::commit(FileFailure *error)
{
    int code = 0;
    if (!fs::replaceFile(m_partPath.toStdString(), m_finalPath.toStdString(), &code)) {
        *error = failure(QStringLiteral("Enregistrement de"), m_finalPath, code);
        return false;
    }
    QFile::remove(m_validatorPath);
    if (!fs::syncFolder(QFileInfo(m_finalPath).absolutePath().toStdString(), &code)) {
        *error = failure(QStringLiteral("Enregistrement de"), m_finalPath, code);
        return false;
    }
    return true;
}

void PartialPackage::discard()
{
    closeQuietly();
    QFile::remove(m_partPath);
    QFile::remove(m_validatorPath);
}

void PartialPackage::keepIfResumable()
{
    closeQuietly();
    if (existingSize() == 0 || storedValidator().isEmpty())
        discard();
}

} // namespace vexalo
