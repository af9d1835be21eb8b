#include "screens/update_screen_state.h"

#include "catalogue/catalogue_version.h"
#include "catalogue/connectivity_probe.h"
#include "catalogue/content_server.h"
#include "catalogue/manifest.h"
#include "library/folder_manager.h"
#include "library/library_folder.h"
#include "library/package_installer.h"
#include "library/package_presence.h"
#include "library/pending_packages.h"
#include "library/disk_space.h"
#include "library/folder_listing.h"
#include "utils/system_error.h"
#include "platform/file_system.h"

#include <QLockFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <stdexcept>

namespace vexalo {

namespace {

const QString kNoInternet = QStringLiteral("Une connexion internet est requise pour mettre à jour");

std::optional<PackageDigest> digestFor(const QHash<int, PackageDigest> &digests, int number)
{
    // value() alone would give a default-made digest for a package the manifest doesn't list;
    // nullopt keeps "no digest" apart from a real one.
    return digests.contains(number) ? std::optional(digests.value(number)) : std::nullopt;
}

// The packages a run fetches: those above the installed version that the
// folder lacks, and those the local copy counts but that were never
// installed (a setup cut short, a damaged package) and have no file here.
// Leftovers installed just before count as present, as their files did.
QList<int> packagesToFetch(const QString &folder, int installed, int latest, const QList<int> &justInstalled)
{
    // Example: 5 is installed, the server has 8, and the folder lacks 6 and 8. If 8 was just
    // installed and 3 is pending without a file, the result is 3, 6.
    QList<int> numbers = missingPackages(folder, installed + 1, latest);
    numbers.removeIf([&](int number) { return justInstalled.contains(number); });
    // An owed package may be at or below the installed version, where the range above doesn't
    // look. One whose file is already here needs no download, and one above the server's version
    // is left alone.
    for (const int owed : readPendingPackages(folder)) {
        if (owed <= latest && !numbers.contains(owed)
            && entryKind(pathInLibrary(folder, packageFileName(owed))) != EntryKind::File)
            numbers.append(owed);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Empty, or why the staging folder is still there.
QString removeStrayStaging(const QString &folder)
{
    const QString staging = pathInLibrary(folder, QString::fromUtf16(kStagingFolderName));
    int code = 0;
    if (platform::removeTree(staging.toStdString(), &code))
        return {};
    return QStringLiteral("impossible de supprimer le dossier %1 : %2").arg(staging, systemErrorText(code));
}

// The installed version's text, or nothing when there is no local copy. A
// copy that cannot be read is this computer's failure, not the server's.
std::optional<QString> readInstalledVersion(const QString &folder)
{
    try {
        return readLocalVersionText(folder);
    } catch (const ManifestError &error) {
        throw LocalFileError(QStringLiteral("La copie locale %1 est illisible : %2")
                                 .arg(pathInLibrary(folder, QString::fromUtf16(kLocalManifestName)),
                                      QString::fromUtf8(error.what())));
    }
}

// What the dialog says of a failure that ended a job. The network's own
// failures (and a manifest that is no manifest, such as a captive portal's
// page) ask for a connection; every other names its cause.
QString failureText(const std::exception &error)
{
    if (dynamic_cast<const RequestError *>(&error) || dynamic_cast<const ManifestError *>(&error))
        return kNoInternet;
    const QString text = QString::fromUtf8(error.what());
    return text.isEmpty() ? QStringLiteral("Erreur inconnue pendant la mise à jour") : text;
}

// The library was changed: screens that list its songs take the new list.
Routine publishNewSongs()
{
    const QFuture<ScanResult> scanning = FolderManager::getSongsFromFolder();
    const ScanResult scan = co_await scanning;
    // After a failed scan nothing is published, and the screens keep the list they have.
    if (scan.ok())
        LibraryJobs::instance()->publishSongs(scan.songs);
}

} // namespace

UpdateScreenState::UpdateScreenState(QObject *parent) : QObject(parent) {}

UpdateScreenState::~UpdateScreenState()
{
    // Installs are given this same flag in their options; one that ends because of it reports
    // Stopped.
    m_stop->store(true);
}

bool UpdateScreenState::showsDownloadButton() const
{
    // Zero progress is part of the test: downloadButtonAction() sets 0.01 first, which hides the
    // button before m_downloading is set.
    return !m_isUpToDate && !m_noInternet && m_missingCount > 0 && m_progress == 0.0 && !m_downloading;
}

bool UpdateScreenState::showsProgressBlock() const
{
    if (m_isUpToDate || m_noInternet)
        return false;
    // Recovery is tested apart from the count, because checkUpdate() has set m_missingCount to 0
    // by the time leftovers are installed.
    return m_recovering || (m_missingCount > 0 && (m_downloading || (m_progress > 0.0 && m_progress < 1.0)));
}

bool UpdateScreenState::showsCompletion() const
{
    // The exact comparison holds because a finished run assigns the literal 1.0. A check that
    // finds nothing to do leaves the progress at 0.0, so it shows no completion.
    return m_isUpToDate && m_progress == 1.0;
}

void UpdateScreenState::start()
{
    if (m_started)
        return;
    m_started = true;
    checkInternetAndUpdate();
}

void UpdateScreenState::downloadNewSongs()
{
    // Also stops a second press: after the first, the progress is no longer 0.0.
    if (!showsDownloadButton())
        return;
    downloadButtonAction();
}

UpdateScreenState::Lease UpdateScreenState::acquireLibrary()
{
    // A fresh flag: the last job's may have been raised by a lost lock.
    auto stop = std::make_shared<std::atomic_bool>(false);
    Lease lease = LibraryJobs::instance()->acquire(stop);
    if (lease)
        m_stop = std::move(stop);
    return lease;
}

void UpdateScreenState::endJob(const QString &status)
{
    change([&] {
        m_downloading = false;
        m_recovering = false;
        m_statusText = status;
        m_isUpToDate = false;
        m_progress = 0.0;
        m_detailText.clear();
    });
}

bool UpdateScreenState::endIfLockLost(const LibraryJobs::Lease &lease)
{
    const QString lost = lease.lostText();
    if (lost.isEmpty())
        return false;
    endJob(lost);
    return true;
}

void UpdateScreenState::endUpToDate(const QString &status, bool completed)
{
    // A package that could not be installed leaves the library short of it:
    // said, with the button to try again.
    if (m_report.hasFailures()) {
        change([&] { m_missingCount = m_report.failureCount(); });
        endJob(m_report.failureText());
        return;
    }
    change([&] {
        m_downloading = false;
        m_recovering = false;
        // The bar full when a run completed, empty otherwise (the button's
        // first step may have moved it).
        m_progress = completed ? 1.0 : 0.0;
        if (completed)
            m_detailText.clear();
        m_statusText = m_report.withNotes(status);
        m_isUpToDate = true;
    });
}

// Each routine below may outlive the dialog: after a wait it looks whether
// the dialog is still there before it changes anything, and ends if not.

Routine UpdateScreenState::checkInternetAndUpdate()
{
    QPointer<UpdateScreenState> self(this);
    bool connected = false;
    {
        std::unique_ptr<ConnectivityProbe> ownProbe;
        ConnectivityProbe *probe = m_probe;
        if (!probe) {
            ownProbe = std::make_unique<ConnectivityProbe>();
            probe = ownProbe.get();
        }
        const QFuture<void> checking = probe->check();
        try {
            co_await checking;
            connected = true;
        } catch (const std::exception &) {
        }
    }
    if (!self)
        co_return;
    if (!connected) {
        change([&] {
            m_noInternet = true;
            m_statusText = QStringLiteral("Connexion internet requise, veuillez vous connecter.");
        });
        co_return;
    }
    change([&] {
        m_statusText = QStringLiteral("Vérification en cours...");
        m_progress = 0.0;
        m_detailText.clear();
        m_missingCount = 0;
        m_noInternet = false;
    });
    Routine job = runJob();
    co_await job;
}

Routine UpdateScreenState::runJob()
{
    QPointer<UpdateScreenState> self(this);
    m_report = InstallReport();
    try {
        const auto folderPath = libraryFolderPath();
        if (!folderPath) {
            endJob(QStringLiteral("Impossible de trouver la bibliothèque : ni USERPROFILE ni HOME n'est défini."));
            co_return;
        }
        const QString folder = *folderPath;

        // The job reads what a job writes, and may repair it: it holds the
        // library, here and against other processes, from start to end. A
        // lock left by a program that was killed is taken over on the way.
        Lease lease = acquireLibrary();
        if (!lease) {
            endJob(QStringLiteral("Une autre mise à jour de la bibliothèque est en cours. "
                                  "Réessayez quand elle sera terminée."));
            co_return;
        }
        const QFuture<FolderLock> locking = LibraryJobs::lockFolder(folder);
        FolderLock folderLock = co_await locking;
        if (!self)
            co_return;
        if (!folderLock.taken()) {
            endJob(folderLock.text());
            co_return;
        }
        lease->holdFolderLock(std::move(folderLock.lock));

        // Packages downloaded by a run that stopped before installing them
        // go in first, whatever the versions say. One that cannot be
        // installed is named at the end and stops nothing.
        const QFuture<QList<int>> listingLeftovers = QtConcurrent::run(leftoverPackages, folder);
        const QList<int> leftovers = co_await listingLeftovers;
        if (!self)
            co_return;
        if (!leftovers.isEmpty()) {
            bool goOn = true;
            Routine recovery = installLeftovers(folder, leftovers, *lease, &goOn);
            co_await recovery;
            if (!self || !goOn)
                co_return; // closed, or the disk is full and that was said
        } else {
            // With no package left to install, a staging folder is what a
            // run stopped after its last move left: each of its videos is in
            // the library, or its package is listed to be fetched again.
            // One that cannot go is said, and tried again next time.
            const QFuture<QString> clearing = QtConcurrent::run(removeStrayStaging, folder);
            const QString stagingError = co_await clearing;
            if (!self)
                co_return;
            if (!stagingError.isEmpty())
                m_report.noteStagingLeft(stagingError);
        }

        const QFuture<std::optional<QString>> readingLocal = QtConcurrent::run(readInstalledVersion, folder);
        const std::optional<QString> installedText = co_await readingLocal;
        ContentServer server;
        const QFuture<ManifestResponse> fetching = server.fetchManifest();
        const ManifestResponse manifest = co_await fetching;
        if (!self)
            co_return;
        const std::optional<QString> serverText =
            manifest.status == 200 ? std::optional(manifestVersionText(manifest.body)) : std::nullopt;

        const int installed = installedText ? versionNumber(*installedText, 1) : 0;
        const int latest = serverText ? versionNumber(*serverText, 1) : 0;
        if (!installedText || !serverText || !isUsableCatalogueVersion(installed)
            || !isUsableCatalogueVersion(latest)) {
            endJob(m_report.hasFailures() ? m_report.failureText()
                                          : m_report.withNotes(QStringLiteral("Impossible de vérifier la version.")));
            co_return;
        }

        const QFuture<QList<int>> listingMissing =
            QtConcurrent::run(packagesToFetch, folder, installed, latest, leftovers);
        const QList<int> missing = co_await listingMissing;
        if (!self)
            co_return;
        if (installed >= latest && missing.isEmpty()) {
            endUpToDate(installed == latest
                            ? QStringLiteral("Votre application est à jour (version %1).").arg(*installedText)
                            : QStringLiteral("Version locale supérieure à la version distante."),
                        false);
            co_return;
        }
        change([&] {
            m_statusText = installed < latest
                               ? QStringLiteral("Nouvelle version disponible : %1 (actuelle : %2)\n"
                                                "Téléchargement des nouveaux fichiers requis.")
                                     .arg(*serverText, *installedText)
                               : QStringLiteral("Des chansons de la version %1 manquent à la bibliothèque.\n"
                                                "Téléchargement des fichiers manquants.")
                                     .arg(*installedText);
            m_isUpToDate = false;
            m_missingCount = int(missing.size());
        });
        if (missing.isEmpty()) {
            // When the leftovers just installed were every package above the
            // installed version, the library is at the server's version: the
            // copy says so, or the next check would fetch them again. Those
            // that failed are still in the folder, or listed to be fetched.
            bool installedAll = installed < latest;
            for (int number = installed + 1; number <= latest && installedAll; ++number)
                installedAll = leftovers.contains(number);
            if (installedAll) {
                if (endIfLockLost(*lease))
                    co_return;
                const QFuture<void> storing = QtConcurrent::run(storeLocalCopy, folder, manifest.body);
                co_await storing;
                if (!self)
                    co_return;
            }
            endUpToDate(QStringLiteral("L'application est à jour avec la version distante."), false);
            co_return;
        }
        // A server behind the local copy is no version to store.
        Routine run = downloadMissingZips(folder, missing, RunManifest{manifest.body, latest, latest >= installed},
                                          std::move(lease));
        co_await run;
    } catch (const DiskFullError &) {
        if (!self)
            co_return;
        endJob(diskFullText(0, -1));
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        endJob(failureText(error));
    }
}

// Shared by recovery and download, so both report progress and stop in the same way. The callback
// holds the QPointer and tests it at each line, since lines can still arrive once the dialog is
// gone.
QFuture<InstallOutcome> UpdateScreenState::installFromLibrary(const QString &folder, const QString &package)
{
    QPointer<UpdateScreenState> self(this);
    return installPackage(
        folder, pathInLibrary(folder, package), this,
        [self](const QString &line) {
            if (self)
                self->change([&] { self->m_detailText = line; });
        },
        InstallOptions{true, m_stop});
}

Routine UpdateScreenState::installLeftovers(const QString &folder, const QList<int> &numbers,
                                            const LibraryJobs::Lease &lease, bool *goOn)
{
    QPointer<UpdateScreenState> self(this);
    *goOn = false;
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        const QString package = packageFileName(numbers.at(i));
        change([&] {
            m_recovering = true;
            m_statusText = QStringLiteral("Reprise d'une installation interrompue : %1 (%2/%3)")
                               .arg(package)
                               .arg(i + 1)
                               .arg(numbers.size());
            m_detailText = QStringLiteral("Décompression de %1").arg(package);
            m_progress = double(i) / double(numbers.size());
        });
        const QFuture<InstallOutcome> installing = installFromLibrary(folder, package);
        const InstallOutcome outcome = co_await installing;
        if (!self || endIfLockLost(lease) || outcome.status == InstallOutcome::Status::Stopped)
            co_return;
        if (outcome.diskFull()) {
            // Every later package would want room too: the disk comes first.
            const QFuture<qint64> measuring = QtConcurrent::run(availableBytes, folder);
            const qint64 available = co_await measuring;
            if (!self)
                co_return;
            endJob(diskFullText(0, available));
            co_return;
        }
        m_report.add(numbers.at(i), outcome);
    }
    Routine publishing = publishNewSongs();
    co_await publishing;
    if (!self)
        co_return;
    change([&] {
        m_recovering = false;
        m_progress = 0.0;
        m_detailText.clear();
    });
    *goOn = true;
}

Routine UpdateScreenState::reportFullDisk(QString folder, QList<int> packages, QHash<int, PackageDigest> digests)
{
    QPointer<UpdateScreenState> self(this);
    // The packages still to fetch, and the largest one unpacked beside them.
    qint64 needed = 0;
    qint64 largest = 0;
    for (const int number : packages) {
        const qint64 size = digests.value(number).size;
        if (size > 0) {
            needed += size;
            largest = std::max(largest, size);
        }
    }
    const QFuture<qint64> measuring = QtConcurrent::run(availableBytes, folder);
    const qint64 available = co_await measuring;
    if (!self)
        co_return;
    endJob(diskFullText(needed + largest, available));
}

Routine UpdateScreenState::downloadMissingZips(QString folder, QList<int> missing, RunManifest runManifest, Lease lease)
{
    QPointer<UpdateScreenState> self(this);
    const qsizetype count = missing.size();
    const QHash<int, PackageDigest> digests = manifestPackageDigests(runManifest.body.isEmpty()
                                                                          ? QByteArrayLiteral("{}")
                                                                          : runManifest.body);
    change([&] { m_downloading = true; });
    ContentServer server;
    for (qsizetype p = 0; p < count; ++p) {
        const int number = missing.at(p);
        if (endIfLockLost(*lease))
            co_return;
        change([&] {
            m_detailText = QStringLiteral("Téléchargement de k%1.zip (%2/%3)").arg(number).arg(p + 1).arg(count);
            m_progress = double(p) / double(2 * count);
        });
        bool diskFull = false;
        QString failed;
        try {
            const QFuture<DownloadResponse> downloading =
                server.downloadPackage(number, folder, {}, digestFor(digests, number));
            const DownloadResponse response = co_await downloading;
            if (!self)
                co_return; // the package is in its file; no further one is fetched
            if (response.status != 200) {
                change([&] {
                    m_downloading = false;
                    m_statusText = QStringLiteral("Erreur lors du téléchargement de k%1.zip").arg(number);
                });
                co_return;
            }
        } catch (const DiskFullError &) {
            diskFull = true;
        } catch (const RequestError &) {
            throw; // the connection: said as such by the job
        } catch (const std::exception &error) {
            // The package did not match its manifest, or its file could not be written.
            failed = QStringLiteral("Erreur lors du téléchargement de k%1.zip : %2")
                         .arg(number)
                         .arg(QString::fromUtf8(error.what()));
        }
        if (!self)
            co_return;
        if (diskFull) {
            Routine reporting = reportFullDisk(folder, missing.mid(p), digests);
            co_await reporting;
            co_return;
        }
        if (!failed.isEmpty()) {
            change([&] {
                m_downloading = false;
                m_statusText = failed;
            });
            co_return;
        }
    }

    for (qsizetype p = 0; p < count; ++p) {
        const QString package = packageFileName(missing.at(p));
        if (!self)
            co_return;
        change([&] {
            m_detailText = QStringLiteral("Décompression de %1").arg(package);
            m_progress = double(count + p) / double(2 * count);
        });
        if (endIfLockLost(*lease))
            co_return;
        const QFuture<InstallOutcome> installing = installFromLibrary(folder, package);
        const InstallOutcome outcome = co_await installing;
        if (self && endIfLockLost(*lease))
            co_return;
        if (outcome.status == InstallOutcome::Status::Stopped)
            co_return;
        if (outcome.diskFull() && self) {
            // This package and the ones after it still need their room.
            Routine reporting = reportFullDisk(folder, missing.mid(p, 1), digests);
            co_await reporting;
            co_return;
        }
        // One that cannot be installed is named at the end; the others go on.
        m_report.add(missing.at(p), outcome);
    }

    // Every package is installed, in the folder, or listed to be fetched
    // again: the manifest becomes the installed version, even when the
    // dialog has just been closed. A fresh copy is taken only when it
    // announces the very version the run was computed from: one published
    // meanwhile names packages this run never fetched, and an answer that is
    // no manifest would make every later check fail. Otherwise the manifest
    // of the run is stored.
    if (self && endIfLockLost(*lease))
        co_return;
    if (runManifest.store) {
        QByteArray copy = runManifest.body;
        try {
            const QFuture<ManifestResponse> fetching = server.fetchManifest();
            const ManifestResponse fresh = co_await fetching;
            if (fresh.status == 200 && versionNumber(manifestVersionText(fresh.body), -1) == runManifest.version)
                copy = fresh.body;
        } catch (const std::exception &) {
        }
        const QFuture<void> storing = QtConcurrent::run(storeLocalCopy, folder, copy);
        co_await storing;
    }
    Routine publishing = publishNewSongs();
    co_await publishing;
    if (!self)
        co_return;
    endUpToDate(QStringLiteral("Mise à jour terminée !"), true);
}

Routine UpdateScreenState::downloadButtonAction()
{
    // The same job as the check's, leftovers included: it takes the library
    // before it looks at anything.
    QPointer<UpdateScreenState> self(this);
    change([&] {
        m_progress = 0.01;
        m_downloading = true;
    });
    Routine job = runJob();
    co_await job;
    if (!self)
        co_return;
    if (m_isUpToDate && m_progress == 1.0) {
        emit finished(QStringLiteral("Mise à jour terminée, la liste des chansons a été actualisée."));
        co_return;
    }
    // Whatever ended the job said so; nothing is under way any more.
    change([&] { m_downloading = false; });
}

} // namespace vexalo
