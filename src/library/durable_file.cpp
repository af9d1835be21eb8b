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

} // namespace

bool syncFolder(const QString &folder, QString *error)
{
    int code = 0;
    if (fs::syncFolder(folder.toStdString(), &code))
        return true;
    *error = QStringLiteral("Synchronisation du dossier %1 impossible : %2").arg(folder, systemErrorText(code));
    return false;
}

bool writeFileDurably(const QString &path, const QByteArray &bytes, QString *error)
{
    const QString temporary = path + QStringLiteral(".tmp");
    int code = 0;
    fs::File file = fs::File::openForWriting(temporary.toStdString(), true, &code);
    // 1. The data, on disk before the file takes its name.
    const bool written = file.valid() && file.write(bytes.constData(), std::size_t(bytes.size()), &code)
                         && file.flushData(&code) && file.close(&code);
    if (!written) {
        *error = QStringLiteral("Écriture de %1 impossible : %2").arg(temporary, systemErrorText(code));
        file = fs::File();
        int ignored = 0;
        fs::removeFile(temporary.toStdString(), &ignored);
        return false;
    }
    // 2. The name: the old file or the new one, never a mix.
    if (!fs::replaceFile(temporary.toStdString(), path.toStdString(), &code)) {
        *error = QStringLiteral("Enregistrement de %1 impossible : %2").arg(path, systemErrorText(code));
        int ignored = 0;
        fs::removeFile(temporary.toStdString(), &ignored);
        return false;
    }
    // 3. The rename, on disk.
    return syncFolder(folderOf(path), error);
}

bool readSmallFile(const QString &path, qint64 maxBytes, QByteArray *bytes, bool *missing, QString *error)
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
        *error = QStringLiteral("Lecture de %1 impossible : %2").arg(path, systemErrorText(code));
        return false;
    }
    *bytes = QByteArray::fromStdString(content);
    return true;
}

bool removeFileDurably(const QString &path, QString *error)
{
    int code = 0;
    const fs::Status before = fs::status(path.toStdString(), false, &code);
    if (before.kind == fs::Kind::Missing)
        return true;
    if (!fs::removeFile(path.toStdString(), &code)) {
        *error = QStringLiteral("Suppression de %1 impossible : %2").arg(path, systemErrorText(code));
        return false;
    }
    return syncFolder(folderOf(path), error);
}

} // namespace vexalo
