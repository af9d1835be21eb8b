#include "publisher/publisher.h"

#include "platform/file_system.h"
#include "publisher/loudness_tagging.h"
#include "publisher/manifest_writer.h"
#include "publisher/package_titles.h"
#include "publisher/package_writer.h"
#include "publisher/song_names.h"
#include "publisher/video_probe.h"

#include <QFileInfo>
#include <QHash>
#include <QLockFile>

#include <memory>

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

// Takes the origin's lock for one publication, or refuses at once.
std::unique_ptr<QLockFile> lockOrigin(const QString &folder)
{
    const QString path = originLockPath(folder);
    auto lock = std::make_unique<QLockFile>(path);
    // A publication may run for long: its lock goes stale only when the
    // process that took it has ended, never with age alone.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return lock;
    if (lock->error() == QLockFile::PermissionError)
        throw PublishRefusal({QStringLiteral("impossible de créer le verrou %1 : le dossier d'origine n'accepte "
                                             "pas d'écriture")
                                  .arg(path)});
    if (lock->error() != QLockFile::LockFailedError)
        throw PublishRefusal({QStringLiteral("impossible de créer le verrou %1").arg(path)});
    qint64 pid = 0;
    QString host;
    QString program;
    const QString holder = lock->getLockInfo(&pid, &host, &program)
        ? QStringLiteral(" (%1, processus %2 sur %3)").arg(program).arg(pid).arg(host)
        : QString();
    throw PublishRefusal({QStringLiteral("une autre publication est en cours dans ce dossier%1 ; attendez "
                                         "qu'elle finisse, ou, si elle n'existe plus, supprimez %2")
                              .arg(holder, path)});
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
    // One publication at a time per origin, from reading it to its manifest.
    // A missing folder is reported with the other problems below.
    std::unique_ptr<QLockFile> lock;
    if (QFileInfo(originFolder).isDir())
        lock = lockOrigin(originFolder);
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
    Publication publication;
    publication.titles = titles;
    {
        // The package holds copies tagged with their gain, never the
        // author's files changed.
        LoudnessTagging tagging(originFolder);
        QStringList packaged;
        for (const QString &video : videoPaths) {
            std::optional<double> gain;
            packaged << tagging.tag(video, &gain);
            publication.gains << gain;
        }
        writePackage(target, packaged);
    }

    try {
        publication.package = {number, target, QFileInfo(target).size(), fileSha256(target)};
        QList<OriginPackage> packages = origin.packages;
        packages << publication.package;
        const QString warning = writeManifest(origin.manifestPath(), composeManifest(origin.manifest, packages));
        // The manifest announces the package from here on: it stays.
        if (!warning.isEmpty())
            publication.warnings << warning;
    } catch (const PublishError &error) {
        // Without its manifest the package is unknown to clients: take it back.
        int ignored = 0;
        platform::removeFile(target.toStdString(), &ignored);
        throw PublishError(error.message()
                           + QStringLiteral(" ; %1 a été retiré").arg(CatalogueOrigin::packageName(number)));
    }
    return publication;
}

} // namespace vexalo::publisher
