#include "loudness/background_loudness.h"

#include "loudness/loudness_index.h"
#include "loudness/loudness_target.h"
#include "loudness/mpv_loudness_meter.h"
#include "platform/heap_trim.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace vexalo::loudness {

namespace {

void stopAtExit()
{
    BackgroundLoudness::instance().stop();
}

} // namespace

BackgroundLoudness &BackgroundLoudness::instance()
{
    static BackgroundLoudness service;
    return service;
}

BackgroundLoudness::BackgroundLoudness() = default;

BackgroundLoudness::~BackgroundLoudness()
{
    stop();
}

LoudnessIndex &BackgroundLoudness::loadedIndex()
{
    if (!m_index) {
        if (m_indexPath.isEmpty())
            m_indexPath = LoudnessIndex::defaultPath();
        m_index = std::make_unique<LoudnessIndex>(LoudnessIndex::read(m_indexPath));
    }
    return *m_index;
}

std::optional<double> BackgroundLoudness::knownGain(const QString &videoPath)
{
    const QFileInfo video(videoPath);
    std::lock_guard lock(m_indexMutex);
    return loadedIndex().gainFor(video);
}

void BackgroundLoudness::measureLater(const QString &videoPath)
{
    {
        std::lock_guard lock(m_queueMutex);
        if (m_stopping || m_waiting.end() != std::find(m_waiting.begin(), m_waiting.end(), videoPath))
            return;
        m_waiting.push_back(videoPath);
        if (!m_thread) {
            m_thread = QThread::create([this] { run(); });
            // Lowest: on Linux the thread and every thread made from it
            // (mpv's) only get the processor when nothing else wants it.
            m_thread->start(QThread::IdlePriority);
            static const bool routine = (qAddPostRoutine(stopAtExit), true);
            Q_UNUSED(routine);
        }
    }
    m_changed.notify_all();
}

void BackgroundLoudness::run()
{
    for (;;) {
        QString next;
        Meter meter;
        {
            std::unique_lock lock(m_queueMutex);
            m_changed.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
            if (m_stopping)
                return;
            next = m_waiting.front();
            m_waiting.pop_front();
            m_busy = true;
            meter = m_meter;
        }
        measure(next, meter);
        // The measuring engine has ended: what it freed goes back to the
        // system once no song opens or plays, from a thread of normal
        // priority (a trim holds the heap's locks, and this thread can be
        // preempted for long).
        platform::HeapTrim::owe();
        {
            std::lock_guard lock(m_queueMutex);
            m_busy = false;
        }
        m_changed.notify_all();
    }
}

void BackgroundLoudness::measure(const QString &videoPath, const Meter &meter)
{
    if (knownGain(videoPath))
        return; // measured while it waited
    // Read now: a QFileInfo reads the file only when first asked.
    const QFileInfo atStart(videoPath);
    const qint64 sizeBefore = atStart.size();
    const QDateTime modifiedBefore = atStart.lastModified();
    const VideoLoudness loudness = meter ? meter(videoPath, m_stop) : measureVideoLoudness(videoPath, m_stop);
    double gain = 0;
    switch (loudness.outcome) {
    case VideoLoudness::Outcome::Measured:
        gain = evenLoudnessGain(loudness.integratedLufs, loudness.truePeakDbtp).value_or(0.0);
        break;
    case VideoLoudness::Outcome::Silent:
        break; // known, and left as it is
    case VideoLoudness::Outcome::Tagged:
    case VideoLoudness::Outcome::Failed:
    case VideoLoudness::Outcome::Stopped:
        return;
    }
    const QFileInfo after(videoPath);
    if (!after.exists() || after.size() != sizeBefore || after.lastModified() != modifiedBefore)
        return; // replaced while it was measured: measured again at its next play

    LoudnessIndex snapshot;
    QString path;
    {
        std::lock_guard lock(m_indexMutex);
        loadedIndex().record(after, gain);
        snapshot = *m_index;
        path = m_indexPath;
    }
    // Only this thread writes the file.
    QString error;
    if (!snapshot.save(path, &error))
        std::fprintf(stderr, "%s\n",
                     QStringLiteral("Mesures de volume non enregistrées (%1) : %2").arg(path, error).toUtf8().constData());
}

void BackgroundLoudness::setMeterForTests(Meter meter)
{
    std::lock_guard lock(m_queueMutex);
    m_meter = std::move(meter);
}

bool BackgroundLoudness::waitUntilIdle(int milliseconds)
{
    std::unique_lock lock(m_queueMutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                              [this] { return m_waiting.empty() && !m_busy; });
}

void BackgroundLoudness::stop()
{
    QThread *thread = nullptr;
    {
        std::lock_guard lock(m_queueMutex);
        m_stopping = true;
        m_waiting.clear();
        thread = m_thread;
        m_thread = nullptr;
    }
    m_stop = true;
    m_changed.notify_all();
    if (thread) {
        thread->wait();
        delete thread;
    }
}

void BackgroundLoudness::restartForTests(const QString &indexPath)
{
    stop();
    {
        std::lock_guard lock(m_queueMutex);
        m_stopping = false;
    }
    m_stop = false;
    std::lock_guard lock(m_indexMutex);
    m_index.reset();
    m_indexPath = indexPath;
}

} // namespace vexalo::loudness
