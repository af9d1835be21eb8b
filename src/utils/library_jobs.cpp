#include "utils/library_jobs.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QPointer>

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

LibraryJobs::Lease::~Lease()
{
    if (jobs)
        jobs->release();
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
