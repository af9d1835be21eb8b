/*
 * Lets one library job at a time run in this process, and offers a lock file to keep other
 * programs off the folder. A job calls acquire and holds the Lease until it ends, since destroying
 * the Lease frees the place through release. The busy flag and the stop pointer have no lock of
 * their own, so leases must be taken and dropped on one thread.
 */
#include "utils/library_jobs.h"

#include "utils/library_folder.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QLockFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace vexalo {

LibraryJobs::LibraryJobs(QObject *parent) : QObject(parent)
{
    // m_stop does not keep the flag alive: a job still holding it sees it turn true at quit, and
    // after the job there is nothing to set.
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
    // The application object owns the instance, and this pointer turns null when it is destroyed.
    if (!jobs) {
        Q_ASSERT(QCoreApplication::instance());
        jobs = new LibraryJobs(QCoreApplication::instance());
    }
    return jobs;
}

LibraryJobs *LibraryJobs::create(QQmlEngine *, QJSEngine *)
{
    LibraryJobs *shared = instance();
    // Without this the QML engine could delete an object that belongs to the application.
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

QFuture<std::shared_ptr<QLockFile>> LibraryJobs::lockFolder(const QString &libraryFolder)
{
    return QtConcurrent::run([libraryFolder]() -> std::shared_ptr<QLockFile> {
        // Given back on a worker too: unlocking deletes the file.
        std::shared_ptr<QLockFile> lock(new QLockFile(pathInLibrary(libraryFolder, QStringLiteral("vexalo.lock"))),
                                        [](QLockFile *held) {
                                            if (QCoreApplication::instance())
                                                (void)QtConcurrent::run([held] { delete held; });
                                            else
                                                delete held;
                                        });
        // A job lasts as long as its downloads: a lock is stale only when
        // the process that took it is gone, never for its age.
        lock->setStaleLockTime(0);
        // A wait of 0 makes a single attempt; a null result means the lock was not obtained.
        if (!lock->tryLock(0))
            return nullptr;
        return lock;
    });
}

QString LibraryJobs::heldElsewhereText()
{
    return QStringLiteral("Un autre programme Vexalo Karaoke met à jour la bibliothèque. "
                          "Réessayez quand il aura terminé.");
}

LibraryJobs::Lease::~Lease()
{
    // A lease may outlive the application object, and the instance with it.
    if (jobs)
        jobs->release();
}

void LibraryJobs::release()
{
    // Cleared before the signal, so that a slot reacting to it can acquire again at once.
    m_busy = false;
    m_stop.reset();
    emit busyChanged();
}

void LibraryJobs::publishSongs(const SongList &songs)
{
    emit songsChanged(songs);
}

} // namespace vexalo
