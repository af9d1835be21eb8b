#include "publisher/song_names.h"

#include "library/file_name_limits.h"

namespace vexalo::publisher {

namespace {

const QString kExtension = QStringLiteral(".mp4");
const QString kSeparator = QStringLiteral(" - ");

// Names that the library scan skips.
const QString kHiddenTexts[] = {QStringLiteral("__tmp_extract__"), QStringLiteral(".DS_Store")};

bool isRefusedByWindows(QChar c)
{
    return c.unicode() < 0x20 || QStringLiteral("<>:\"/\\|?*").contains(c);
}

} // namespace

QString videoNameProblem(const QString &fileName)
{
    const QString quoted = QStringLiteral("« %1 »").arg(fileName);
    if (!fileName.endsWith(kExtension, Qt::CaseInsensitive))
        return QStringLiteral("%1 : le nom doit finir par « .mp4 »").arg(quoted);
    if (!fileName.endsWith(kExtension))
        return QStringLiteral("%1 : l'extension doit être « .mp4 » en minuscules (le lecteur n'installe pas les autres)")
            .arg(quoted);
    if (fileName.startsWith(u'_'))
        return QStringLiteral("%1 : un nom qui commence par « _ » n'est jamais installé par le lecteur").arg(quoted);
    // The player installs the video under this very name, and extracts it
    // under a temporary name cut to fit whenever the name itself fits.
    if (!fitsAsFileName(fileName)) {
        return QStringLiteral("%1 : nom trop long (%2 octets en UTF-8) : un lecteur ne peut pas créer un fichier "
                              "dont le nom dépasse %3 octets")
            .arg(quoted)
            .arg(fileName.toUtf8().size())
            .arg(kMaxFileNameBytes);
    }

    const QString stem = fileName.chopped(kExtension.size());
    if (stem.contains(kExtension))
        return QStringLiteral("%1 : « .mp4 » ne peut figurer qu'à la fin du nom").arg(quoted);
    for (const QString &hidden : kHiddenTexts) {
        if (stem.contains(hidden))
            return QStringLiteral("%1 : le lecteur ne liste pas un nom qui contient « %2 »").arg(quoted, hidden);
    }
    for (const QChar c : stem) {
        if (isRefusedByWindows(c))
            return QStringLiteral("%1 : le caractère « %2 » est refusé dans un nom de fichier sous Windows")
                .arg(quoted, c.unicode() < 0x20 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'))
                                                 : QString(c));
    }

    const qsizetype separator = stem.indexOf(kSeparator);
    const QString artist = separator < 0 ? QString() : stem.left(separator).trimmed();
    const QString title = separator < 0 ? QString() : stem.mid(separator + kSeparator.size()).trimmed();
    if (artist.isEmpty() || title.isEmpty() || stem != stem.trimmed() || stem.endsWith(u'.'))
        return QStringLiteral("%1 : le nom doit avoir la forme « Artiste - Titre.mp4 »").arg(quoted);
    return {};
}

QString songTitle(const QString &fileName)
{
    QString title = fileName;
    return title.remove(kExtension);
}

QString titleKey(const QString &title)
{
    return title.normalized(QString::NormalizationForm_C).toCaseFolded();
}

} // namespace vexalo::publisher
