#include "screens/setup_screen_state.h"

#include "catalogue/catalogue_version.h"
#include "catalogue/content_server.h"
#include "catalogue/manifest.h"
#include "catalogue/whole_package.h"
#include "screens/install_report.h"
#include "screens/setup_progress.h"
#include "library/folder_manager.h"
#include "library/library_folder.h"
#include "library/library_jobs.h"
#include "library/disk_space.h"
#include "library/package_installer.h"
#include "library/pending_packages.h"
#include "platform/file_system.h"
#include "utils/system_error.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLockFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace vexalo {

namespace sp = setup_progress;

namespace {

// Creates the folder with every missing parent; the system's reason when it
// cannot (on Windows, a refusal by its protection of Documents says so).
QString createFolder(const QString &path)
{
    int code = 0;
    return platform::createFolders(path.toStdString(), &code) ? QString() : libraryWriteErrorText(code);
}

// Setup's start, in the order that keeps every package accounted for: first
// the list of packages still to install (all of them), then the local copy,
// whose version counts them.
void recordSetupStart(const QString &folder, int version, const QByteArray &manifestBody)
{
    QList<int> all;
    for (int k = 1; k <= version; ++k)
        all.append(k);
    QString error;
    SystemError cause;
    if (!writePendingPackages(folder, all, &error, &cause)) {
        if (isDiskFull(cause))
            throw DiskFullError(error);
        throw LocalFileError(error);
    }
    storeLocalCopy(folder, manifestBody);
}

QString reasonOf(const std::exception &error)
{
    const QString text = QString::fromUtf8(error.what());
    return text.isEmpty() ? QStringLiteral("erreur inconnue") : text;
}

} // namespace

SetupScreenState::SetupScreenState(QObject *parent) : QObject(parent) {}

SetupScreenState::~SetupScreenState()
{
    m_stop->store(true);
}

QString SetupScreenState::downloadedDataText() const
{
    return sp::downloadedDataText(m_downloadedBytes, m_totalBytes);
}

void SetupScreenState::pressButton()
{
    if (m_isInstalled)
        openSoftware();
    else
        startDownloadAndSetup();
}

void SetupScreenState::startDownloadAndSetup()
{
    if (m_isDownloading || m_isInstalled)
        return;
    downloadAndSetup();
}

void SetupScreenState::openSoftware()
{
    if (m_opening)
        return;
    openPlayer();
}

void SetupScreenState::chunkUpdate(int k, int n, qint64 received, qint64 length, double sumOfEarlierLengths)
{
    change([&] {
        m_progress = sp::downloadProgress(k, n, double(received), double(length));
        m_downloadedBytes = double(received) + sumOfEarlierLengths;
        m_detailText = QStringLiteral("k%1.zip : %2%").arg(k).arg(sp::percent(received, length));
        if (m_startTime.isValid() && length > 0 && received > 0) {
            const qint64 elapsed = m_startTime.msecsTo(QDateTime::currentDateTime()) / 1000;
            m_remainingTimeText = sp::remainingTimeText(
                sp::remainingSeconds(elapsed, k, n, double(received), double(length)));
        }
    });
}

// The routine outlives the screen when the screen goes during a run: after
// each wait it looks whether the screen is still there, and ends quietly if not.
Routine SetupScreenState::downloadAndSetup()
{
    QPointer<SetupScreenState> self(this);
    // A flag of this run's own: raised when the screen goes, when the
    // program quits or when the library's lock is lost.
    m_stop = std::make_shared<std::atomic_bool>(false);
    const auto stop = m_stop;

    const auto lease = LibraryJobs::instance()->acquire(stop);
    if (!lease) {
        change([&] {
            m_statusText = QStringLiteral("Une mise à jour de la bibliothèque est déjà en cours. "
                                          "Réessayez quand elle sera terminée.");
        });
        co_return;
    }

    change([&] {
        m_isDownloading = true;
        m_progress = 0.0;
        m_statusText.clear();
        m_detailText.clear();
        m_remainingTimeText.clear();
        m_startTime = QDateTime::currentDateTime();
        m_currentPackage = 0;
        m_packageCount = 0;
        m_downloadedBytes = 0.0;
        m_totalBytes = 0.0;
    });

    bool success = true;
    QStringList downloaded;
    InstallReport report;
    auto failRun = [&](const QString &status) {
        change([&] { m_statusText = status; });
        success = false;
    };
    // The library's lock was lost: nothing more is written, and that is said.
    auto lockLost = [&] {
        const QString lost = lease->lostText();
        if (!lost.isEmpty() && success)
            failRun(lost);
        return !lost.isEmpty();
    };

    // Phase 1: the library folder.
    change([&] {
        m_statusText = QStringLiteral("1/4 Création du dossier VexaloKaraokeVideos");
        m_progress = 0.01;
    });
    const auto folderPath = libraryFolderPath();
    QString folderError;
    if (!folderPath) {
        folderError = QStringLiteral("ni USERPROFILE ni HOME n'est défini");
    } else {
        const QFuture<QString> creating = QtConcurrent::run(createFolder, *folderPath);
        folderError = co_await creating;
        if (!self)
            co_return;
    }
    if (!folderError.isEmpty())
        failRun(QStringLiteral("Impossible de créer le dossier VexaloKaraokeVideos : %1").arg(folderError));
    if (success) {
        // The folder is this run's against other processes too.
        const QFuture<FolderLock> locking = LibraryJobs::lockFolder(*folderPath);
        FolderLock folderLock = co_await locking;
        if (!self)
            co_return;
        if (!folderLock.taken()) {
            change([&] {
                m_isDownloading = false;
                m_statusText = folderLock.text();
            });
            co_return;
        }
        lease->holdFolderLock(std::move(folderLock.lock));
    }

    ContentServer server;
    int version = 0;
    QHash<int, PackageDigest> digests;
    if (success) {
        const QString folder = *folderPath;

        // Phase 2: the manifest, kept as the local copy. The copy's version
        // counts packages not fetched yet: they are listed as still to
        // install first, so that a run cut short anywhere leaves the next
        // update knowing which ones to fetch.
        change([&] {
            m_statusText = QStringLiteral("2/4 Téléchargement de update.json");
            m_progress = 0.05;
        });
        bool manifestRead = false;
        QString storeError;
        bool storeDiskFull = false;
        try {
            const QFuture<ManifestResponse> fetching = server.fetchManifest();
            const ManifestResponse manifest = co_await fetching;
            if (manifest.status == 200) {
                version = versionNumber(manifestVersionText(manifest.body), 1);
                if (isUsableCatalogueVersion(version)) {
                    digests = manifestPackageDigests(manifest.body);
                    const QFuture<void> storing = QtConcurrent::run(recordSetupStart, folder, version, manifest.body);
                    co_await storing;
                    manifestRead = true;
                }
            }
        } catch (const LocalFileError &error) {
            storeError = reasonOf(error);
            storeDiskFull = dynamic_cast<const DiskFullError *>(&error) != nullptr;
        } catch (const std::exception &) {
        }
        if (!self)
            co_return;
        if (storeDiskFull) {
            // The whole catalogue and its largest package unpacked, when the manifest says their sizes.
            qint64 needed = 0;
            qint64 largest = 0;
            for (const PackageDigest &digest : std::as_const(digests)) {
                needed += std::max<qint64>(digest.size, 0);
                largest = std::max(largest, digest.size);
            }
            const QFuture<qint64> measuring = QtConcurrent::run(availableBytes, folder);
            const qint64 available = co_await measuring;
            if (!self)
                co_return;
            storeError = diskFullText(needed + largest, available);
        }
        if (!manifestRead) {
            change([&] {
                m_isDownloading = false;
                m_statusText = storeDiskFull ? storeError
                               : storeError.isEmpty()
                                   ? QStringLiteral("Erreur lors du téléchargement du update.json")
                                   : QStringLiteral("Erreur lors du téléchargement du update.json : %1").arg(storeError);
            });
            co_return;
        }

        // Phase 3: sizes, then the packages one by one.
        m_packageCount = version;
        change([&] {
            m_statusText = QStringLiteral("3/4 Téléchargement des fichiers zip (%1 à télécharger)").arg(version);
            m_progress = 0.1;
        });
        QList<qint64> sizes(version + 1, 0);
        for (int i = 1; i <= version; ++i) {
            try {
                const QFuture<SizeResponse> sizing = server.packageSize(i);
                const SizeResponse size = co_await sizing;
                if (!self)
                    co_return;
                if (size.status == 200) {
                    bool isNumber = false;
                    const double length = (size.contentLength.isNull() ? QByteArray("0") : size.contentLength)
                                              .trimmed()
                                              .toDouble(&isNumber);
                    if (isNumber && std::isfinite(length)) {
                        m_totalBytes += length;
                        sizes[i] = qint64(std::clamp(length, 0.0, 1e15));
                    }
                } else if (size.status == 404 || size.status == 410) {
                    // The server has no such package, and the packages are
                    // numbered from 1: there is nothing beyond it to size.
                    // A manifest announcing thousands of packages that do
                    // not exist costs one request here, not thousands.
                    break;
                }
            } catch (const std::exception &) {
                if (!self)
                    co_return; // a size that cannot be read is only left out
            }
        }
        for (auto it = digests.cbegin(); it != digests.cend(); ++it) {
            if (it.key() >= 1 && it.key() <= version && it->size >= 0)
                sizes[it.key()] = it->size;
        }
        // Room still needed once package k is being fetched: the packages
        // from k on, and the largest one unpacked beside them.
        auto stillNeeded = [&](int k) {
            qint64 needed = 0;
            qint64 largest = 0;
            for (int j = 1; j <= version; ++j) {
                if (j >= k)
                    needed += sizes.at(j);
                largest = std::max(largest, sizes.at(j));
            }
            return needed + largest;
        };
        double sumOfEarlierLengths = 0.0;
        for (int k = 1; k <= version && success && !lockLost(); ++k) {
            m_currentPackage = k;
            change([&] {
                m_statusText = QStringLiteral("3/4 Téléchargement du dossier k%1.zip (%1/%2)").arg(k).arg(version);
                m_detailText = QStringLiteral("Téléchargement de k%1.zip...").arg(k);
            });
            const std::optional<PackageDigest> expected =
                digests.contains(k) ? std::optional(digests.value(k)) : std::nullopt;
            const QString packagePath = pathInLibrary(folder, packageFileName(k));

            // A package already whole on disk, from a run that stopped
            // before installing it, is not fetched again.
            const QFuture<qint64> checking = QtConcurrent::run([packagePath, expected]() -> qint64 {
                return isWholePackage(packagePath, expected) ? QFileInfo(packagePath).size() : -1;
            });
            const qint64 wholeSize = co_await checking;
            if (!self)
                co_return;
            if (wholeSize >= 0) {
                chunkUpdate(k, version, wholeSize, wholeSize, sumOfEarlierLengths);
                downloaded.append(packagePath);
                sumOfEarlierLengths += double(wholeSize);
                continue;
            }

            bool diskFull = false;
            try {
                const QFuture<DownloadResponse> downloading = server.downloadPackage(
                    k, folder,
                    [self, k, version, sumOfEarlierLengths](qint64 received, qint64 length) {
                        if (self)
                            self->chunkUpdate(k, version, received, length, sumOfEarlierLengths);
                    },
                    expected);
                const DownloadResponse response = co_await downloading;
                if (!self)
                    co_return;
                if (response.status != 200) {
                    failRun(QStringLiteral("Erreur lors du téléchargement de k%1.zip").arg(k));
                } else {
                    downloaded.append(packagePath);
                    sumOfEarlierLengths += double(response.declaredLength);
                }
            } catch (const std::exception &error) {
                if (!self)
                    co_return;
                diskFull = dynamic_cast<const DiskFullError *>(&error) != nullptr;
                failRun(QStringLiteral("Erreur lors du téléchargement de k%1.zip : %2").arg(k).arg(reasonOf(error)));
            }
            if (diskFull) {
                const QFuture<qint64> measuring = QtConcurrent::run(availableBytes, folder);
                const qint64 available = co_await measuring;
                if (!self)
                    co_return;
                change([&] { m_statusText = diskFullText(stillNeeded(k), available); });
            }
        }

        // Phase 4: the installations, one after another. A package that
        // cannot be installed is named at the end and stops nothing; a full
        // disk stops them all.
        if (success && !lockLost()) {
            change([&] {
                m_statusText = QStringLiteral("4/4 Décompression des fichiers");
                m_detailText.clear();
                m_progress = 0.85;
            });
            for (int i = 0; i < downloaded.size(); ++i) {
                const QString package = downloaded.at(i).mid(downloaded.at(i).lastIndexOf(u'/') + 1);
                const int number = package.mid(1).chopped(4).toInt();
                change([&] {
                    m_detailText = QStringLiteral("Décompression de %1").arg(package);
                    m_progress = sp::installProgress(i, int(downloaded.size()));
                });
                InstallOutcome outcome;
                try {
                    const QFuture<InstallOutcome> installing = installPackage(
                        folder, downloaded.at(i), this,
                        [self](const QString &line) {
                            if (self)
                                self->change([&] { self->m_detailText = line; });
                        },
                        InstallOptions{false, stop});
                    outcome = co_await installing;
                } catch (const std::exception &error) {
                    outcome = {InstallOutcome::Status::Failed, reasonOf(error)};
                }
                if (!self)
                    co_return;
                if (lockLost())
                    break;
                if (outcome.status == InstallOutcome::Status::Stopped)
                    co_return;
                if (outcome.diskFull()) {
                    // What is left: the packages not installed yet, unpacked one at a time.
                    success = false;
                    qint64 largest = 0;
                    for (int j = number; j <= version; ++j)
                        largest = std::max(largest, sizes.at(j));
                    const QFuture<qint64> measuring = QtConcurrent::run(availableBytes, folder);
                    const qint64 available = co_await measuring;
                    if (!self)
                        co_return;
                    change([&] { m_statusText = diskFullText(largest, available); });
                    break;
                }
                report.add(number, outcome);
            }
            if (success && report.hasFailures())
                failRun(report.failureText());
        }
    }

    // The end: the outcome, and the button back.
    change([&] { m_progress = 1.0; });
    emit snackBarRequested(success ? QStringLiteral("Téléchargement et stockage réussis !")
                                   : QStringLiteral("Erreur lors du téléchargement."));
    change([&] {
        m_isInstalled = success;
        m_isDownloading = false;
        m_remainingTimeText.clear();
        if (success)
            m_statusText = report.withNotes(QStringLiteral("Installation terminée !"));
        m_detailText.clear();
    });
}

Routine SetupScreenState::openPlayer()
{
    QPointer<SetupScreenState> self(this);
    m_opening = true;
    emit openingChanged();
    const QFuture<ScanResult> scanning = FolderManager::getSongsFromFolder();
    const ScanResult scan = co_await scanning;
    if (!self)
        co_return;
    m_opening = false;
    emit openingChanged();
    if (!scan.ok()) {
        emit snackBarRequested(QStringLiteral("Impossible de lire le dossier des vidéos : %1").arg(scan.error));
        co_return;
    }
    emit playerRequested(scan.songs);
}

} // namespace vexalo
