#include "utils/archive_entry_path.h"

#include <QStringList>

namespace vexalo {

std::optional<QString> relativeEntryPath(const QString &entryName, QString *reason)
{
    auto refuse = [reason](const QString &why) -> std::optional<QString> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };

    // Deeper or longer names than any package holds are refused before
    // anything is made of them: their folders could be created one by one,
    // yet no path could name the file at the bottom again.
    if (entryName.toUtf8().size() > kMaxEntryNameBytes)
        return refuse(QStringLiteral("nom d'entrée trop long"));
    QString name = entryName;
    name.replace(u'\\', u'/');
    if (name.split(u'/', Qt::SkipEmptyParts).size() > kMaxEntryNameComponents)
        return refuse(QStringLiteral("chemin d'entrée trop profond"));
    if (name.startsWith(u'/'))
        return refuse(QStringLiteral("chemin absolu refusé"));
    if (name.size() >= 2 && name.at(1) == u':' && name.at(0).isLetter())
        return refuse(QStringLiteral("lettre de lecteur refusée"));
    if (name.contains(QChar(0)))
        return refuse(QStringLiteral("nom invalide"));

    // ".." climbs back only over what the name itself went down into.
    QStringList kept;
    for (const QString &part : name.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"..") {
            if (kept.isEmpty())
                return refuse(QStringLiteral("chemin en dehors du dossier d'extraction refusé"));
            kept.removeLast();
        } else if (part.contains(u':')) {
            // A drive letter that only comes first once "." and ".." are
            // resolved ("./C:/x"), or a Windows stream name ("a.mp4:s").
            return refuse(QStringLiteral("« : » refusé dans un nom d'entrée"));
        } else if (part != u".") {
            kept.append(part);
        }
    }
    return kept.join(u'/');
}

QString lastPathComponent(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return path.mid(cut + 1);
}

} // namespace vexalo
