#include "party/video_durations.h"

#include "library/library_folder.h"
#include "party/mp4_duration.h"

#include <QCoreApplication>
#include <QFile>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace vexalo {

namespace {

class FileSource : public ByteSource
{
public:
    explicit FileSource(QFile &file) : m_file(file), m_size(std::uint64_t(std::max<qint64>(file.size(), 0))) {}
    std::uint64_t size() const override { return m_size; }
    bool read(std::uint64_t offset, void *into, std::size_t count) override
    {
        return m_file.seek(qint64(offset)) && m_file.read(static_cast<char *>(into), qint64(count)) == qint64(count);
    }

private:
    QFile &m_file;
    std::uint64_t m_size;
};

// One thread, at low priority: the songs playing come first.
QThreadPool *readingThread()
{
    static QThreadPool *pool = [] {
        auto *threads = new QThreadPool(QCoreApplication::instance());
        threads->setMaxThreadCount(1);
        threads->setThreadPriority(QThread::LowPriority);
        return threads;
    }();
    return pool;
}

} // namespace

std::optional<double> videoFileDuration(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    FileSource source(file);
    return mp4Duration(source);
}

VideoDurations::VideoDurations(QObject *parent) : QObject(parent) {}

void VideoDurations::request(const QString &title)
{
    if (title.isEmpty() || m_known.contains(title) || m_reading.contains(title))
        return;
    const std::optional<QString> folder = libraryFolderPath();
    if (!folder) {
        m_known.insert(title, kTypicalSongSeconds);
        emit read(title);
        return;
    }
    m_reading.insert(title);
    auto *watcher = new QFutureWatcher<std::optional<double>>(this);
    connect(watcher, &QFutureWatcher<std::optional<double>>::finished, this, [this, watcher, title] {
        watcher->deleteLater();
        m_reading.remove(title);
        m_known.insert(title, watcher->result().value_or(kTypicalSongSeconds));
        emit read(title);
    });
    const QString path = pathInLibrary(*folder, title + QStringLiteral(".mp4"));
    watcher->setFuture(QtConcurrent::run(readingThread(), [path] { return videoFileDuration(path); }));
}

std::optional<double> VideoDurations::seconds(const QString &title) const
{
    const auto found = m_known.constFind(title);
    if (found == m_known.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace vexalo
