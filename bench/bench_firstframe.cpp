// Time from a song choice to its first picture drawn in the real window,
// against mpv --vo=null --ao=null --frames=1 on the same file as a whole
// process. Needs an X display with OpenGL (bench/run starts Xvfb).
#include "bench_util.h"
#include "catalogue_builder.h"
#include "player_window.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(VexaloPlugin)

int main(int argc, char *argv[])
{
    PlayerWindow::useOpenGL();
    QGuiApplication app(argc, argv);
    PlayerWindow::setUpApplication();

    const QString video = testVideo(5.0);
    if (video.isEmpty())
        return 1;
    PlayerWindow player(video, {"A - Un", "B - Deux"});
    if (!player.open())
        return 1;
    QQuickWindow *window = player.window();
    QObject *screen = player.screen();
    auto *videoItem = screen->findChild<QQuickItem *>("video");

    // The picture is on screen once the frame after the first drawn one is
    // swapped. Swaps are reported here later, maybe after the run they were
    // waited for: each report counts for the run current when it arrives.
    int run = -1;
    int shownRun = -2;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (videoItem->property("hasPicture").toBool())
            shownRun = run;
    });
    std::vector<double> ours;
    const QStringList titles{"A - Un", "B - Deux"};
    for (run = 0; run < 9; ++run) {
        QElapsedTimer timer;
        timer.start();
        player.play(titles[run % 2]);
        bench::runEventsUntil([&] { return shownRun == run; }, 15000);
        ours.push_back(double(timer.nsecsElapsed()) / 1e9);
        if (shownRun != run)
            return 1;
    }
    // The first choice is the window's first action: libmpv is loaded and an
    // engine started for it then. The later ones find an engine started ahead.
    const double first = ours.front();
    std::sort(ours.begin(), ours.end());
    const double oursMedian = ours[ours.size() / 2];

    const double mpv = bench::medianSeconds(9, [&] {
        bench::runProcess("mpv", {"--no-config", "--vo=null", "--ao=null", "--frames=1", "--really-quiet", video});
    });
    std::printf("first picture: player %.0f ms, mpv process %.0f ms (medians of 9); the very first song %.0f ms\n",
                oursMedian * 1e3, mpv * 1e3, first * 1e3);
    std::printf("firstframe ratio_vs_mpv=%.3f first_choice_ratio_vs_mpv=%.3f\n", oursMedian / mpv, first / mpv);
    return 0;
}
