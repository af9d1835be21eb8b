#include "library/archive_entry_path.h"

#include <QStringList>

namespace vexalo {

namespace {

// Why Windows cannot hold a file or folder of this name, or nothing.
QString windowsNameProblem(const QString &component)
{
    for (const QChar c : component) {
        if (c.unicode() < 0x20 || QStringLiteral("<>\"|?*").contains(c))
            return QStringLiteral("caractère « %1 » refusé par Windows").arg(c.unicode() < 0x20 ? QStringLiteral("?") : QString(c));
    }
    if (component.endsWith(u'.') || component.endsWith(u' '))
        return QStringLiteral("nom terminé par un point ou une espace, refusé par Windows");
    // The devices' names, with or without an extension, in any case.
    static const QStringList devices{"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6",
                                     "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6",
                                     "LPT7", "LPT8", "LPT9"};
    const QString stem = component.section(u'.', 0, 0).trimmed().toUpper();
    if (devices.contains(stem))
        return QStringLiteral("nom de périphérique réservé par Windows : %1").arg(component);
    return {};
}

} // namespace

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
            // What Windows cannot hold is refused everywhere: a package
            // installs alike on every system.
            if (const QString problem = windowsNameProblem(part); !problem.isEmpty())
                return refuse(problem);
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
