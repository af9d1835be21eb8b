#include "library/durable_file.h"

#include "platform/file_system.h"
#include "utils/system_error.h"

#include <string>

namespace vexalo {

namespace fs = platform;

namespace {

QString folderOf(const QString &path)
{
    const qsizetype cut = path.lastIndexOf(u'/');
    return cut <= 0 ? QStringLiteral("/") : path.left(cut);
}

// A failure: its text, and its cause for whoever asked for it.
bool failed(QString *error, const QString &text, SystemError *cause, int code)
{
    *error = text;
    if (cause)
        *cause = SystemError::system(code);
    return false;
}

} // namespace

bool syncFolder(const QString &folder, QString *error, SystemError *cause)
{
    int code = 0;
    if (fs::syncFolder(folder.toStdString(), &code))
        return true;
    return failed(error,
                  QStringLiteral("Synchronisation du dossier %1 impossible : %2").arg(folder, systemErrorText(code)),
                  cause, code);
}

bool writeFileDurably(const QString &path, const QByteArray &bytes, QString *error, SystemError *cause)
{
    const QString temporary = path + QStringLiteral(".tmp");
    int code = 0;
    fs::File file = fs::File::openForWriting(temporary.toStdString(), true, &code);
    // 1. The data, on disk before the file takes its name.
    const bool written = file.valid() && file.write(bytes.constData(), std::size_t(bytes.size()), &code)
                         && file.flushData(&code) && file.close(&code);
    if (!written) {
        file = fs::File();
        int ignored = 0;
        fs::removeFile(temporary.toStdString(), &ignored);
        return failed(error, QStringLiteral("Écriture de %1 impossible : %2").arg(temporary, systemErrorText(code)),
                      cause, code);
    }
    // 2. The name: the old file or the new one, never a mix.
    if (!fs::replaceFile(temporary.toStdString(), path.toStdString(), &code)) {
        int ignored = 0;
        fs::removeFile(temporary.toStdString(), &ignored);
        return failed(error, QStringLiteral("Enregistrement de %1 impossible : %2").arg(path, systemErrorText(code)),
                      cause, code);
    }
    // 3. The rename, on disk.
    return syncFolder(folderOf(path), error, cause);
}

bool readSmallFile(const QString &path, qint64 maxBytes, QByteArray *bytes, bool *missing, QString *error,
                   SystemError *cause)
{
    *missing = false;
    bytes->clear();
    std::string content;
    int code = 0;
    if (!fs::readFile(path.toStdString(), std::size_t(maxBytes), content, &code)) {
        if (fs::isNotFound(code)) {
            *missing = true;
            return true;
        }
        return failed(error, QStringLiteral("Lecture de %1 impossible : %2").arg(path, systemErrorText(code)), cause,
                      code);
    }
    *bytes = QByteArray::fromStdString(content);
    return true;
}

bool removeFileDurably(const QString &path, QString *error, SystemError *cause)
{
    int code = 0;
    const fs::Status before = fs::status(path.toStdString(), false, &code);
    if (before.kind == fs::Kind::Missing)
        return true;
    if (!fs::removeFile(path.toStdString(), &code))
        return failed(error, QStringLiteral("Suppression de %1 impossible : %2").arg(path, systemErrorText(code)),
                      cause, code);
    return syncFolder(folderOf(path), error, cause);
}

} // namespace vexalo
