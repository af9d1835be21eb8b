// Thirty song changes in the real window: how long the interface thread is
// kept from running (the longest lateness of a 16 ms timer on it, over the
// whole run), the render thread's longest gap between two frames while a
// song plays on (from 200 ms after its picture to the next choice), and the
// median time from a choice to its first picture on screen. Needs an X
// display with OpenGL (bench/run starts Xvfb).
#include "catalogue_builder.h"
#include "bench_util.h"
#include "player_window.h"
#include "playback/mpv_handle.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(VexaloPlugin)

namespace {

constexpr int kChanges = 30;
constexpr int kTickMs = 16;

} // namespace

int main(int argc, char *argv[])
{
    PlayerWindow::useOpenGL();
    QGuiApplication app(argc, argv);
    PlayerWindow::setUpApplication();
    // This machine has no sound device: mpv would try five audio drivers in
    // turn at every song, and the run would time that search, not the player.
    vexalo::PlayerOptions::defaults().audioOutput = QStringLiteral("null");

    QTemporaryDir folder;
    const QString video = bench::karaokeLikeVideo(folder.path());
    if (video.isEmpty()) {
        std::fprintf(stderr, "ffmpeg could not make the test song\n");
        return 1;
    }
    const QStringList titles{"Artiste A - Chanson un", "Artiste B - Chanson deux", "Artiste C - Chanson trois"};
    PlayerWindow player(video, titles);
    if (!player.open())
        return 1;
    QQuickWindow *window = player.window();
    auto *videoItem = player.screen()->findChild<QQuickItem *>("video");

    // The interface thread's heartbeat.
    QElapsedTimer clock;
    qint64 lastTick = -1;
    qint64 worstLateness = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(kTickMs);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTick >= 0)
            worstLateness = std::max(worstLateness, now - lastTick - kTickMs * 1000000LL);
        lastTick = now;
    });

    // Frames are swapped on the render thread and reported here later, maybe
    // after the choice they were waited for: each report is for the choice
    // current when it arrives.
    int choice = 0;
    int shownChoice = -1;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (videoItem->property("hasPicture").toBool())
            shownChoice = choice;
    });
    // The render thread: the longest time between two frames while watched.
    std::atomic<bool> watchingFrames{false};
    std::atomic<qint64> lastFrame{-1};
    std::atomic<qint64> worstFrameGap{0};
    QObject::connect(window, &QQuickWindow::afterRendering, window, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 last = lastFrame.exchange(now);
        if (watchingFrames && last >= 0 && now - last > worstFrameGap)
            worstFrameGap = now - last;
    }, Qt::DirectConnection);
    auto choose = [&](const QString &title) -> double {
        QElapsedTimer timer;
        ++choice;
        timer.start();
        player.play(title);
        // The picture is on screen once the frame after the first drawn one is swapped.
        QDeadlineTimer wait(15000);
        while (shownChoice != choice && !wait.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        return shownChoice == choice ? double(timer.nsecsElapsed()) / 1e6 : -1;
    };
    auto playFor = [](int milliseconds) {
        QDeadlineTimer until(milliseconds);
        while (!until.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    };

    // The first song is a choice, not a change: the run starts once it plays.
    clock.start();
    if (choose(titles[0]) < 0)
        return 1;
    playFor(500);
    heartbeat.start();
    std::vector<double> changes;
    for (int change = 1; change <= kChanges; ++change) {
        const double ms = choose(titles[change % titles.size()]);
        if (ms < 0) {
            std::fprintf(stderr, "change %d: no picture within 15 s\n", change);
            return 1;
        }
        changes.push_back(ms);
        playFor(200);
        lastFrame = -1;
        watchingFrames = true;
        playFor(200); // the song plays a moment while the last one ends
        watchingFrames = false;
    }
    heartbeat.stop();
    std::sort(changes.begin(), changes.end());
    const double median = changes[changes.size() / 2];
    std::printf("%d changes: choice to picture min %.0f ms, median %.0f ms, max %.0f ms; longest heartbeat "
                "interval %.1f ms (nominal %d ms); longest render gap %.1f ms while a song plays on\n",
                kChanges, changes.front(), median, changes.back(), double(worstLateness) / 1e6 + kTickMs, kTickMs,
                double(worstFrameGap) / 1e6);
    std::printf("switch max_gui_gap_ms=%.1f median_ms=%.0f max_render_gap_ms=%.1f\n", double(worstLateness) / 1e6,
                median, double(worstFrameGap) / 1e6);
    return 0;
}
