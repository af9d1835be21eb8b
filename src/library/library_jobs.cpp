#include "library/library_jobs.h"

#include "library/library_folder.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QLockFile>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace vexalo {

LibraryJobs::LibraryJobs(QObject *parent) : QObject(parent)
{
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        if (auto stop = m_stop.lock())
            stop->store(true);
    });
}

namespace {
QPointer<LibraryJobs> jobs;
}

LibraryJobs *LibraryJobs::instance()
{
    if (!jobs) {
        Q_ASSERT(QCoreApplication::instance());
        jobs = new LibraryJobs(QCoreApplication::instance());
    }
    return jobs;
}

LibraryJobs *LibraryJobs::create(QQmlEngine *, QJSEngine *)
{
    LibraryJobs *shared = instance();
    QJSEngine::setObjectOwnership(shared, QJSEngine::CppOwnership);
    return shared;
}

std::unique_ptr<LibraryJobs::Lease> LibraryJobs::acquire(std::shared_ptr<std::atomic_bool> stop)
{
    if (m_busy)
        return nullptr;
    m_busy = true;
    m_stop = stop;
    emit busyChanged();
    return std::unique_ptr<Lease>(new Lease(std::move(stop)));
}

QFuture<FolderLock> LibraryJobs::lockFolder(const QString &libraryFolder)
{
    return lockLibraryFolder(libraryFolder);
}

void LibraryJobs::Lease::holdFolderLock(std::shared_ptr<QLockFile> lock)
{
    m_folderLock = std::move(lock);
    if (m_folderLock && jobs)
        jobs->startRefreshing(m_folderLock->fileName());
}

void LibraryJobs::startRefreshing(const QString &lockFilePath)
{
    // A job lasts as long as its downloads: its lock is touched all along,
    // on a worker, so that it never looks stale to another program.
    m_lockFilePath = lockFilePath;
    if (!m_lockRefresh) {
        m_lockRefresh = new QTimer(this);
        connect(m_lockRefresh, &QTimer::timeout, this, [this] {
            (void)QtConcurrent::run(refreshLockFile, m_lockFilePath);
        });
    }
    m_lockRefresh->start(kLockRefreshEvery);
}

void LibraryJobs::stopRefreshing()
{
    if (m_lockRefresh)
        m_lockRefresh->stop();
}

LibraryJobs::Lease::~Lease()
{
    if (jobs)
        jobs->stopRefreshing();
    if (!m_folderLock) {
        if (jobs)
            jobs->release();
        return;
    }
    // Unlocking deletes the lock file: a worker does it, and the library is
    // free again only then, so that the next job never finds its own
    // process's lock still there.
    QFuture<void> unlocking = QtConcurrent::run([lock = std::move(m_folderLock)]() mutable { lock.reset(); });
    if (jobs) {
        unlocking.then(jobs.data(), [] {
            if (jobs)
                jobs->release();
        });
    }
}

void LibraryJobs::release()
{
    m_busy = false;
    m_stop.reset();
    emit busyChanged();
}

void LibraryJobs::publishSongs(const SongList &songs)
{
    emit songsChanged(songs);
}

} // namespace vexalo
