// Resident memory of the real player window: idle on the player screen with
// 1,000 songs listed, then after many song changes, each waited for until its
// picture is on screen. Needs an X display with OpenGL (bench/run starts Xvfb).
//
//     bench_memory [CHANGES]     (300 by default)
#include "bench_util.h"
#include "player_window.h"
#include "playback/mpv_handle.h"
#include "library/library_folder.h"
#include "library/song_entry.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <malloc.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(VexaloPlugin)

namespace {

constexpr int kSongs = 1000;
constexpr int kDefaultChanges = 300;

QString title(int index)
{
    return QStringLiteral("Artiste %1 - Chanson numéro %1").arg(index, 4, 10, QLatin1Char('0'));
}

// One line of /proc/self/status in MiB: VmRSS (the resident set), RssAnon
// (the heap and other private memory) or RssFile (pages of mapped files:
// program code and libraries).
double statusMib(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

double residentMib()
{
    return statusMib("VmRSS");
}

// The player writes two lines at every choice on standard output: they go
// to /dev/null, and the figures to what standard output was.
FILE *figures = stdout;

void report(const char *moment)
{
    const struct mallinfo2 heap = mallinfo2();
    std::fprintf(figures,
                 "%s: %.1f MiB resident (%.1f private, %.1f mapped files); malloc: %.1f MiB in use, %.1f MiB "
                 "free in its arenas; %d engines\n",
                 moment, residentMib(), statusMib("RssAnon"), statusMib("RssFile"),
                 double(heap.uordblks + heap.hblkhd) / 1048576.0, double(heap.fordblks) / 1048576.0,
                 vexalo::MpvHandle::liveCount());
    std::fflush(figures);
}

void runFor(int milliseconds)
{
    QDeadlineTimer until(milliseconds);
    while (!until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

} // namespace

int main(int argc, char *argv[])
{
    if (FILE *saved = fdopen(dup(STDOUT_FILENO), "w")) {
        figures = saved;
        if (!std::freopen("/dev/null", "w", stdout))
            return 1;
    }
    PlayerWindow::useOpenGL();
    QGuiApplication app(argc, argv);
    PlayerWindow::setUpApplication();
    // No sound device here: mpv would search five audio drivers at every song.
    vexalo::PlayerOptions::defaults().audioOutput = QStringLiteral("null");
    const int changes = argc > 1 ? std::max(0, std::atoi(argv[1])) : kDefaultChanges;

    QTemporaryDir folder;
    const QString video = bench::karaokeLikeVideo(folder.path());
    if (video.isEmpty()) {
        std::fprintf(stderr, "ffmpeg could not make the test song\n");
        return 1;
    }
    PlayerWindow player(video, {title(0)});
    // The other songs are links to the same file: a thousand copies would
    // take gigabytes for nothing.
    const QString library = vexalo::libraryFolderPath().value_or(QString());
    const QByteArray first = QFile::encodeName(library + u'/' + title(0) + ".mp4");
    for (int i = 1; i < kSongs; ++i) {
        const QByteArray link = QFile::encodeName(library + u'/' + title(i) + ".mp4");
        if (::link(first.constData(), link.constData()) != 0) {
            std::perror("link");
            return 1;
        }
    }
    if (!player.open(30000)) {
        std::fprintf(stderr, "the player screen did not open\n");
        return 1;
    }
    QQuickWindow *window = player.window();
    auto *videoItem = player.screen()->findChild<QQuickItem *>("video");
    if (!videoItem || player.karaoke()->property("songs").value<vexalo::SongList>().count() != kSongs) {
        std::fprintf(stderr, "the player screen does not list %d songs\n", kSongs);
        return 1;
    }

    // Idle: the list shown, the engine started ahead and readied.
    runFor(5000);
    const double idle = residentMib();
    report("idle, 1000 songs listed");

    // A change counts once its picture is on screen: the frame after the
    // first drawn one is swapped.
    int choice = 0;
    int shownChoice = -1;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (videoItem->property("hasPicture").toBool())
            shownChoice = choice;
    });
    for (choice = 1; choice <= changes; ++choice) {
        player.play(title((choice * 7) % kSongs));
        QDeadlineTimer wait(15000);
        while (shownChoice != choice && !wait.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        if (shownChoice != choice) {
            std::fprintf(stderr, "change %d: no picture within 15 s\n", choice);
            return 1;
        }
        runFor(300); // the song plays a moment while the last one ends
        if (choice % 50 == 0)
            report(qPrintable(QStringLiteral("after %1 changes").arg(choice)));
    }
    // The last song plays on while the engines let go end.
    runFor(3000);
    const double after = residentMib();
    report("the last song playing on");
    std::fprintf(figures, "memory idle_mib=%.0f after_switches_mib=%.0f\n", idle, after);
    return 0;
}
