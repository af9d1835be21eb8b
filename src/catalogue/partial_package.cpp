#include "catalogue/partial_package.h"

#include "utils/library_folder.h"
#include "utils/system_error.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace vexalo {

namespace {

// Bytes gathered before each write to disk: fewer, larger writes.
constexpr qsizetype kWriteBatch = 1 << 20;
// A validator is a short header value; anything longer is no validator of ours.
constexpr qint64 kValidatorMaxSize = 1024;

QString fileError(const QString &action, const QString &path, const QString &reason)
{
    return QStringLiteral("%1 %2 impossible : %3").arg(action, path, reason);
}

} // namespace

bool replaceFile(const QString &from, const QString &to, QString *error)
{
#ifdef Q_OS_WIN
    if (MoveFileExW(reinterpret_cast<const wchar_t *>(from.utf16()), reinterpret_cast<const wchar_t *>(to.utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    *error = QStringLiteral("erreur système %1").arg(GetLastError());
    return false;
#else
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *error = systemErrorText(errno);
    return false;
#endif
}

PartialPackage::PartialPackage(const QString &folder, int number)
    : m_finalPath(pathInLibrary(folder, packageFileName(number))),
      m_validatorPath(m_finalPath + QStringLiteral(".part.validator")),
      m_part(m_finalPath + QStringLiteral(".part"))
{
}

PartialPackage::~PartialPackage()
{
    QString ignored;
    flush(&ignored);
}

QString PartialPackage::finalName() const
{
    return QFileInfo(m_finalPath).fileName();
}

qint64 PartialPackage::existingSize() const
{
    const QFileInfo info(m_part.fileName());
    return info.isFile() ? info.size() : 0;
}

QByteArray PartialPackage::storedValidator() const
{
    QFile file(m_validatorPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kValidatorMaxSize)
        return {};
    return file.readAll().trimmed();
}

bool PartialPackage::openFresh(const QByteArray &validator, QString *error)
{
    m_pending.clear();
    m_part.close();
    // The old validator goes first: it must never stand beside other bytes.
    QFile::remove(m_validatorPath);
    if (!m_part.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        *error = fileError(QStringLiteral("Écriture de"), m_part.fileName(), m_part.errorString());
        return false;
    }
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

bool PartialPackage::openAppend(qint64 size, QString *error)
{
    m_pending.clear();
    m_part.close();
    if (!m_part.open(QIODevice::ReadWrite | QIODevice::Unbuffered) || !m_part.resize(size) || !m_part.seek(size)) {
        *error = fileError(QStringLiteral("Reprise de"), m_part.fileName(), m_part.errorString());
        m_part.close();
        return false;
    }
    return true;
}

bool PartialPackage::hashExisting(Sha256 &hash, QString *error)
{
    QFile file(m_part.fileName());
    if (!file.open(QIODevice::ReadOnly)) {
        *error = fileError(QStringLiteral("Lecture de"), file.fileName(), file.errorString());
        return false;
    }
    QByteArray buffer(kWriteBatch, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        if (read < 0) {
            *error = fileError(QStringLiteral("Lecture de"), file.fileName(), file.errorString());
            return false;
        }
        if (read == 0)
            return true;
        hash.add(QByteArrayView(buffer.constData(), read));
    }
}

bool PartialPackage::write(QByteArrayView data, QString *error)
{
    if (m_pending.capacity() < kWriteBatch)
        m_pending.reserve(2 * kWriteBatch); // one allocation for the whole transfer
    m_pending.append(data);
    return m_pending.size() < kWriteBatch || flush(error);
}

bool PartialPackage::flush(QString *error)
{
    if (!m_part.isOpen() || m_pending.isEmpty())
        return true;
    const qint64 written = m_part.write(m_pending);
    const bool whole = written == m_pending.size();
    m_pending.truncate(0); // keeps the allocation
    if (!whole || !m_part.flush()) {
        *error = fileError(QStringLiteral("Écriture de"), m_part.fileName(), m_part.errorString());
        return false;
    }
    return true;
}

bool PartialPackage::close(QString *error)
{
    const bool flushed = flush(error);
    m_part.close();
    return flushed;
}

bool PartialPackage::commit(QString *error)
{
    QString reason;
    if (!replaceFile(m_part.fileName(), m_finalPath, &reason)) {
        *error = fileError(QStringLiteral("Enregistrement de"), m_finalPath, reason);
        return false;
    }
    QFile::remove(m_validatorPath);
    return true;
}

void PartialPackage::discard()
{
    m_pending.clear();
    m_part.close();
    QFile::remove(m_part.fileName());
    QFile::remove(m_validatorPath);
}

void PartialPackage::keepIfResumable()
{
    QString ignored;
    flush(&ignored);
    m_part.close();
    if (existingSize() == 0 || storedValidator().isEmpty())
        discard();
}

} // namespace vexalo
