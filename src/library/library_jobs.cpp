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
    m_lostText.clear();
    ++m_leaseNumber;
    auto lease = std::unique_ptr<Lease>(new Lease(std::move(stop)));
    m_lease = lease.get();
    emit busyChanged();
    return lease;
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

QString LibraryJobs::Lease::lostText() const
{
    return jobs && jobs->m_lease == this ? jobs->m_lostText : QString();
}

void LibraryJobs::startRefreshing(const QString &lockFilePath)
{
    // A job lasts as long as its downloads: its lock is touched all along,
    // on a worker, so that it never looks stale to another program.
    m_lockFilePath = lockFilePath;
    if (!m_lockRefresh) {
        m_lockRefresh = new QTimer(this);
        connect(m_lockRefresh, &QTimer::timeout, this, &LibraryJobs::refreshFolderLock);
    }
    m_lockRefresh->start(kLockRefreshEvery);
}

void LibraryJobs::refreshFolderLock()
{
    if (!m_lockRefresh || !m_lockRefresh->isActive())
        return;
    const quint64 lease = m_leaseNumber;
    const QString path = m_lockFilePath;
    QtConcurrent::run(refreshLockFile, path).then(this, [this, lease, path](const LockRefresh &refresh) {
        lockRefreshed(lease, path, refresh);
    });
}

void LibraryJobs::lockRefreshed(quint64 lease, const QString &lockFilePath, const LockRefresh &refresh)
{
    // A job whose lock is no longer its own would write beside the program
    // that took it: it stops, and says why.
    if (refresh.touched() || lease != m_leaseNumber || !m_lostText.isEmpty())
        return;
    m_lostText = refresh.text(lockFilePath);
    stopRefreshing();
    if (auto stop = m_stop.lock())
        stop->store(true);
    qWarning("%s", qPrintable(m_lostText));
    emit folderLockLost(m_lostText);
}

void LibraryJobs::stopRefreshing()
{
    if (m_lockRefresh)
        m_lockRefresh->stop();
}

LibraryJobs::Lease::~Lease()
{
    if (jobs) {
        jobs->stopRefreshing();
        // A refresh still on its way concerns a lease that is over.
        ++jobs->m_leaseNumber;
        jobs->m_lease = nullptr;
    }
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
