#pragma once

#include "loudness/mpv_loudness_meter.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThread;

namespace vexalo::loudness {

class LoudnessIndex;

// The player's measurements of videos that carry no ReplayGain tags. A video
// played for the first time is measured in the background, and its gain is
// known from the next time it is opened, across restarts (LoudnessIndex).
//
// One video at a time, on one thread of the lowest priority (mpv's threads
// for the measurement inherit it), so that the song playing keeps the
// processor. The interface thread only adds to the queue: it never waits on
// the index file, which is read and written on other threads.
class BackgroundLoudness
{
public:
    static BackgroundLoudness &instance();

    // The gain measured for the video, if the index holds it for this very
    // file (same name, size and modification time). Reads the index file the
    // first time: never call it on the interface thread.
    std::optional<double> knownGain(const QString &videoPath);

    // Measures the video later, unless it is measured already or waiting.
    // Returns at once.
    void measureLater(const QString &videoPath);

    // Waits until no video waits or is being measured; false when time ran out.
    bool waitUntilIdle(int milliseconds);

    // Stops the measurement under way and waits for its thread; nothing is
    // measured afterwards. Called as the application ends.
    void stop();

    // As after a restart of the program with the index at indexPath: the
    // measurement under way is stopped, what is in memory is forgotten, and
    // the file is read again when next needed. For tests; empty gives the
    // default path back.
    void restartForTests(const QString &indexPath);
    // What measures a video; empty for the real meter (measureVideoLoudness).
    using Meter = std::function<VideoLoudness(const QString &path, const std::atomic<bool> &stop)>;
    void setMeterForTests(Meter meter);

    ~BackgroundLoudness();

private:
    BackgroundLoudness();
    void run();
    void measure(const QString &videoPath, const Meter &meter);
    // Call with m_indexMutex held.
    LoudnessIndex &loadedIndex();

    // The queue: held briefly, never across a file or mpv.
    std::mutex m_queueMutex;
    std::condition_variable m_changed;
    std::deque<QString> m_waiting;
    bool m_busy = false;
    bool m_stopping = false;
    std::atomic<bool> m_stop{false};
    QThread *m_thread = nullptr;
    Meter m_meter;

    // The index, read once; held while the file is read, off the interface thread.
    std::mutex m_indexMutex;
    std::unique_ptr<LoudnessIndex> m_index;
    QString m_indexPath;
};

} // namespace vexalo::loudness
