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

    QString name = entryName;
    name.replace(u'\\', u'/');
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
