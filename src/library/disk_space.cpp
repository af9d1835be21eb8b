#include "library/disk_space.h"

#include <QStorageInfo>

namespace vexalo {

namespace {

QString gigabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1073741824.0, 'f', 2);
}

} // namespace

qint64 availableBytes(const QString &path)
{
    const QStorageInfo volume(path);
    return volume.isValid() ? volume.bytesAvailable() : -1;
}

QString diskFullText(qint64 neededBytes, qint64 available)
{
    QString text = QStringLiteral("Le disque est plein.");
    if (neededBytes > 0 && available >= 0) {
        text += QStringLiteral(" Les chansons demandent encore environ %1 Go d'espace libre ; %2 Go sont disponibles.")
                    .arg(gigabytes(neededBytes), gigabytes(available));
    } else if (neededBytes > 0) {
        text += QStringLiteral(" Les chansons demandent encore environ %1 Go d'espace libre.").arg(gigabytes(neededBytes));
    }
    return text + QStringLiteral(" Libérez de la place, puis relancez : rien de ce qui est déjà téléchargé ne sera perdu.");
}

} // namespace vexalo
