/*
 * Turns a folder listing into French sentences, one function giving the reason for having no music
 * and the other the counts. The problem text is empty only when the listing succeeded and holds at
 * least one track, the case the summary is worded for.
 */
#include "breakmusic/music_folder_text.h"

#include <QLocale>

namespace vexalo {

namespace {

const QString kNoMusic = QStringLiteral(" : pas de musique d'attente pour l'instant.");

// Digits are grouped the French way: 50000 gets a separator between 50 and 000.
QString count(qsizetype n)
{
    return QLocale(QLocale::French).toString(qlonglong(n));
}

} // namespace

QString musicFolderProblem(const MusicListing &listing, const QString &shown)
{
    switch (listing.outcome) {
    case MusicListing::Outcome::Missing:
        return QStringLiteral("Le dossier « %1 » est introuvable").arg(shown) + kNoMusic;
    case MusicListing::Outcome::NotAFolder:
        return QStringLiteral("« %1 » n'est pas un dossier").arg(shown) + kNoMusic;
    case MusicListing::Outcome::Unreadable:
        // Both values go into a single arg() call: with chained calls, a "%2" inside the folder's
        // name would itself be replaced by the reason.
        return QStringLiteral("Le dossier « %1 » ne peut pas être lu (%2)").arg(shown, listing.reason) + kNoMusic;
    case MusicListing::Outcome::Listed:
        break;
    }
    if (listing.tracks.isEmpty())
        return QStringLiteral("Le dossier « %1 » ne contient aucun morceau (MP3, FLAC, OGG, M4A ou WAV)").arg(shown)
            + kNoMusic;
    return {};
}

QString musicFolderSummary(const MusicListing &listing, int unplayable)
{
    const qsizetype tracks = listing.tracks.size();
    QString text = tracks == 1 ? QStringLiteral("1 morceau") : QStringLiteral("%1 morceaux").arg(count(tracks));
    if (listing.cut)
        text += QStringLiteral(" (le dossier en contient davantage : seuls les %1 premiers sont joués)").arg(count(tracks));
    text += tracks == 1 ? QStringLiteral(".") : QStringLiteral(", joués dans un ordre au hasard.");
    // The number picks the wording: 0 adds nothing, 1 takes a singular sentence without a figure,
    // and 3 gives "3 sous-dossiers illisibles sont ignorés". The unplayable files below follow the
    // same pattern.
    if (listing.unreadableFolders == 1)
        text += QStringLiteral(" Un sous-dossier illisible est ignoré.");
    else if (listing.unreadableFolders > 1)
        text += QStringLiteral(" %1 sous-dossiers illisibles sont ignorés.").arg(count(listing.unreadableFolders));
    if (unplayable == 1)
        text += QStringLiteral(" Un fichier qui ne se lit pas est passé.");
    else if (unplayable > 1)
        text += QStringLiteral(" %1 fichiers qui ne se lisent pas sont passés.").arg(count(unplayable));
    return text;
}

} // namespace vexalo
