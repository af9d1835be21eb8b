#include "catalogue/whole_package.h"

#include "catalogue/sha256.h"

#include <QFile>
#include <QFileInfo>

namespace vexalo {

bool isWholePackage(const QString &path, const std::optional<PackageDigest> &expected)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink())
        return false;
    if (!expected)
        return true;
    if (expected->size >= 0 && info.size() != expected->size)
        return false;
    if (expected->sha256.isEmpty())
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    Sha256 hash;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(buffer.data(), buffer.size());
        if (got < 0)
            return false;
        if (got == 0)
            break;
        hash.add(QByteArrayView(buffer.constData(), got));
    }
    return hash.hexDigest() == expected->sha256.toLower();
}

} // namespace vexalo
