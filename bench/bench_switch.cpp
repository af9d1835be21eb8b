// Thirty song changes in the real window: how long the interface thread is
// kept from running (the longest lateness of a 16 ms timer on it, over the
// whole run), the render thread's longest gap between two frames while a
// song plays on (from 200 ms after its picture to the next choice), and the
// median time from a choice to its first picture on screen, with its parts.
// Needs an X display with OpenGL (bench/run starts Xvfb).
//
// SWITCH_TRACE=1 prints each late beat of the timer on standard error:
// which change it fell in, and when after its choice.
#include "catalogue_builder.h"
#include "bench_util.h"
#include "player_window.h"
#include "playback/mpv_handle.h"
#include "playback/mpv_player.h"
#include "playback/mpv_video_item.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <vector>

Q_IMPORT_QML_PLUGIN(VexaloPlugin)

namespace {

constexpr int kChanges = 30;
constexpr int kTickMs = bench::Heartbeat::kTickMs;
constexpr qint64 kTraceLateNs = 8'000'000;

// The parts of a change, in ns after the choice, each as the interface
// thread hears of it: the new player's engine has come (the one started
// ahead, as a rule), its file is loaded and plays, the render thread has
// drawn its first frame, and the frame with that picture is swapped onto the
// screen. Negative: not yet.
struct Parts
{
    qint64 engine = -1, loaded = -1, drawn = -1, shown = -1;
};

double medianMs(std::vector<Parts> changes, qint64 Parts::*part)
{
    std::sort(changes.begin(), changes.end(), [part](const Parts &a, const Parts &b) { return a.*part < b.*part; });
    return double(changes[changes.size() / 2].*part) / 1e6;
}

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
    auto *videoItem = player.screen()->findChild<vexalo::MpvVideoItem *>("video");
    const bool trace = qEnvironmentVariableIsSet("SWITCH_TRACE");

    // The interface thread's heartbeat.
    QElapsedTimer clock;
    int choice = 0;
    qint64 choiceAt = 0;
    bench::Heartbeat heartbeat;
    if (trace) {
        heartbeat.onLate([&](qint64 late) {
            if (late <= kTraceLateNs)
                return;
            const qint64 now = clock.nsecsElapsed();
            std::fprintf(stderr, "late beat: %.1f ms, change %d, %.0f to %.0f ms after its choice\n",
                         double(late) / 1e6, choice, double(now - choiceAt - late) / 1e6 - kTickMs,
                         double(now - choiceAt) / 1e6);
        });
    }

    Parts parts;
    auto sinceChoice = [&] { return clock.nsecsElapsed() - choiceAt; };
    // Frames are swapped on the render thread and reported here later, maybe
    // after the choice they were waited for: each report is for the choice
    // current when it arrives.
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (parts.shown < 0 && videoItem->hasPicture())
            parts.shown = sinceChoice();
    });
    QObject::connect(videoItem, &vexalo::MpvVideoItem::hasPictureChanged, window, [&] {
        if (parts.drawn < 0 && videoItem->hasPicture())
            parts.drawn = sinceChoice();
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

    auto choose = [&](const QString &title) -> Parts {
        ++choice;
        parts = Parts();
        choiceAt = clock.nsecsElapsed();
        if (trace) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            std::fprintf(stderr, "choice %d at %ld.%06ld (monotonic clock)\n", choice, long(now.tv_sec), now.tv_nsec / 1000);
        }
        player.play(title);
        QObject watching;
        if (auto *chosen = player.karaoke()->property("videoController").value<vexalo::MpvPlayer *>()) {
            QObject::connect(chosen, &vexalo::MpvPlayer::engineChanged, &watching, [&] {
                if (parts.engine < 0)
                    parts.engine = sinceChoice();
            });
            QObject::connect(chosen, &vexalo::MpvPlayer::playingChanged, &watching, [&, chosen] {
                if (parts.loaded < 0 && chosen->playing())
                    parts.loaded = sinceChoice();
            });
        }
        bench::runEventsUntil([&] { return parts.shown >= 0; }, 15000);
        return parts;
    };

    // The first song is a choice, not a change: the run starts once it plays.
    clock.start();
    if (choose(titles[0]).shown < 0)
        return 1;
    bench::runEventsFor(500);
    heartbeat.start();
    std::vector<Parts> changes;
    for (int change = 1; change <= kChanges; ++change) {
        const Parts change_ = choose(titles[change % titles.size()]);
        if (change_.shown < 0) {
            std::fprintf(stderr, "change %d: no picture within 15 s\n", change);
            return 1;
        }
        changes.push_back(change_);
        bench::runEventsFor(200);
        lastFrame = -1;
        watchingFrames = true;
        bench::runEventsFor(200); // the song plays a moment while the last one ends
        watchingFrames = false;
    }
    heartbeat.stop();
    const double median = medianMs(changes, &Parts::shown);
    const auto [fastest, slowest] = std::minmax_element(
        changes.begin(), changes.end(), [](const Parts &a, const Parts &b) { return a.shown < b.shown; });
    std::printf("%d changes: choice to picture min %.0f ms, median %.0f ms, max %.0f ms; longest heartbeat "
                "interval %.1f ms (nominal %d ms); longest render gap %.1f ms while a song plays on\n",
                kChanges, double(fastest->shown) / 1e6, median, double(slowest->shown) / 1e6,
                heartbeat.worstLatenessMs() + kTickMs, kTickMs, double(worstFrameGap) / 1e6);
    std::printf("parts, medians after the choice: engine %.0f ms, file loaded %.0f ms, first frame drawn %.0f ms, "
                "on screen %.0f ms\n",
                medianMs(changes, &Parts::engine), medianMs(changes, &Parts::loaded),
                medianMs(changes, &Parts::drawn), median);
    std::printf("switch max_gui_gap_ms=%.1f median_ms=%.0f max_render_gap_ms=%.1f\n", heartbeat.worstLatenessMs(),
                median, double(worstFrameGap) / 1e6);
    return 0;
}
