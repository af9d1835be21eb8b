#pragma once

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <vector>

#include <sys/resource.h>

namespace bench {

// Median wall time, in seconds, of several runs of work; before and after
// each run, untimed, whatever sets it up and clears it away.
inline double medianSeconds(int runs, const std::function<void()> &work, const std::function<void()> &before = {},
                            const std::function<void()> &after = {})
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (before)
            before();
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e9);
        if (after)
            after();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Runs the event loop as the program's own does, asleep while no event
// comes, until done() holds or the time is up; returns done(). A loop of
// QCoreApplication::processEvents(flags, ms) instead never sleeps (it drops
// WaitForMoreEvents) and would take a core from the player it measures.
inline bool runEventsUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Checked each time the loop has handled what came and is about to
    // sleep, and every 10 ms for what changes on another thread unsaid.
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, check);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, check);
    poll.start(10);
    deadline.start(timeoutMs);
    loop.exec();
    return done();
}

// Runs the event loop, asleep between events, for that long.
inline void runEventsFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs a command as a whole process, its output thrown away; false when it failed.
inline bool runProcess(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// Peak resident memory of this process so far, in MiB.
inline double peakMib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// CPU time (user and system), in seconds, of this process or of its children
// that have ended.
inline double cpuSeconds(int who = RUSAGE_SELF)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Whether a song carries the loudness tags vexalo-publish writes into the
// packaged copy. A song without them is measured in the background the
// first time it plays.
enum class LoudnessTags { Absent, Written };

// A song as the catalogue has them, 20 s of 1280x720 H.264 and two AAC
// tracks, made by ffmpeg in folder; empty when ffmpeg failed.
inline QString karaokeLikeVideo(const QString &folder, LoudnessTags tags = LoudnessTags::Absent, int seconds = 20)
{
    const QString path = folder + "/song.mp4";
    QStringList arguments{"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-f",
                          "lavfi", "-i", "sine=frequency=330:sample_rate=44100", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=44100", "-map", "0:v", "-map", "1:a", "-map", "2:a",
                          "-t", QString::number(seconds), "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a",
                          "aac"};
    if (tags == LoudnessTags::Written) {
        // The publisher's tags, as MP4 metadata keys.
        arguments << "-metadata" << "REPLAYGAIN_TRACK_GAIN=-3.00 dB" << "-metadata"
                  << "REPLAYGAIN_TRACK_PEAK=0.501187" << "-movflags" << "use_metadata_tags+faststart";
    }
    arguments << path;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", arguments);
    if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0)
        return {};
    return path;
}

// The interface thread's heartbeat: a 16 ms timer on it, and the longest
// lateness of its ticks while it runs (how long the thread was kept busy).
class Heartbeat
{
public:
    static constexpr int kTickMs = 16;

    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_lastTick >= 0) {
                const qint64 late = now - m_lastTick - kTickMs * 1000000LL;
                m_worstNs = std::max(m_worstNs, late);
                if (m_onLate)
                    m_onLate(late);
            }
            m_lastTick = now;
        });
    }
    // Told of each tick's lateness, in ns, as it comes.
    void onLate(std::function<void(qint64)> told) { m_onLate = std::move(told); }
    void start()
    {
        m_clock.start();
        m_lastTick = -1;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double worstLatenessMs() const { return double(m_worstNs) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastTick = -1;
    qint64 m_worstNs = 0;
    std::function<void(qint64)> m_onLate;
};

} // namespace bench
