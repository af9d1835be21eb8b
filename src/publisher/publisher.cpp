#include "publisher/publisher.h"

#include "publisher/manifest_writer.h"
#include "publisher/package_titles.h"
#include "publisher/package_writer.h"
#include "publisher/song_names.h"
#include "publisher/video_probe.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace vexalo::publisher {

namespace {

struct KnownTitle
{
    QString title;
    QString where; // "k2.zip", or "" for the videos of this call
};

// Checks the given videos on their own; returns their titles.
QStringList checkVideos(const QStringList &videoPaths, QStringList *problems)
{
    QStringList titles;
    QHash<QString, QString> seen; // title key -> path
    for (const QString &path : videoPaths) {
        const QString fileName = QFileInfo(path).fileName();
        const QString nameProblem = videoNameProblem(fileName);
        if (!nameProblem.isEmpty()) {
            *problems << nameProblem;
            continue;
        }
        const QString title = songTitle(fileName);
        const QString key = titleKey(title);
        if (seen.contains(key)) {
            *problems << QStringLiteral("« %1 » : même titre que « %2 », de la même publication")
                             .arg(path, seen.value(key));
            continue;
        }
        seen.insert(key, path);
        const QString fileProblem = videoFileProblem(path);
        if (!fileProblem.isEmpty()) {
            *problems << QStringLiteral("« %1 » : %2").arg(path, fileProblem);
            continue;
        }
        titles << title;
    }
    return titles;
}

QHash<QString, KnownTitle> publishedTitles(const CatalogueOrigin &origin)
{
    QHash<QString, KnownTitle> known;
    for (const OriginPackage &package : origin.packages) {
        for (const QString &title : packageTitles(package.path))
            known.insert(titleKey(title), {title, CatalogueOrigin::packageName(package.number)});
    }
    return known;
}

} // namespace

CatalogueOrigin checkOrigin(const QString &originFolder)
{
    CatalogueOrigin origin = readCatalogueOrigin(originFolder);
    publishedTitles(origin);
    return origin;
}

Publication publishVideos(const QString &originFolder, const QStringList &videoPaths)
{
    QStringList problems;
    if (videoPaths.isEmpty())
        throw PublishRefusal({QStringLiteral("aucune vidéo à publier")});
    const QStringList titles = checkVideos(videoPaths, &problems);

    CatalogueOrigin origin;
    QHash<QString, KnownTitle> published;
    try {
        origin = readCatalogueOrigin(originFolder);
        published = publishedTitles(origin);
    } catch (const PublishError &error) {
        throw PublishRefusal(problems << error.message());
    }
    for (const QString &title : titles) {
        const auto found = published.constFind(titleKey(title));
        if (found == published.cend())
            continue;
        problems << (found->title == title
                         ? QStringLiteral("« %1 » est déjà publié dans %2").arg(title, found->where)
                         : QStringLiteral("« %1 » est déjà publié dans %2 sous le nom « %3 »")
                               .arg(title, found->where, found->title));
    }
    if (!problems.isEmpty())
        throw PublishRefusal(problems);

    const int number = origin.version + 1;
    const QString target = origin.packagePath(number);
    writePackage(target, videoPaths);

    Publication publication;
    publication.titles = titles;
    try {
        publication.package = {number, target, QFileInfo(target).size(), fileSha256(target)};
        QList<OriginPackage> packages = origin.packages;
        packages << publication.package;
        writeManifest(origin.manifestPath(), composeManifest(origin.manifest, packages));
    } catch (const PublishError &error) {
        // Without its manifest the package is unknown to clients: take it back.
        QFile::remove(target);
        throw PublishError(error.message()
                           + QStringLiteral(" ; %1 a été retiré").arg(CatalogueOrigin::packageName(number)));
    }
    return publication;
}

} // namespace vexalo::publisher
