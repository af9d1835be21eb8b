// Resident memory of the real player window: idle on the player screen with
// 1,000 songs listed, before anyone acts (no video engine yet) and once a key
// has been pressed (the engine started ahead and readied); then after many
// song changes, each waited for until its picture is on screen. Needs an X
// display with OpenGL (bench/run starts Xvfb).
//
//     bench_memory [CHANGES] [--untagged]     (300 changes by default)
//
// The songs carry the loudness tags the publisher writes, as the catalogue's
// do. With --untagged they do not: each song is then measured in the
// background after it starts, one at a time, and the measuring engine adds
// its own memory while it runs.
#include "bench_util.h"
#include "player_window.h"
#include "playback/mpv_handle.h"
#include "playback/mpv_player.h"
#include "playback/spare_engine.h"
#include "library/library_folder.h"
#include "library/song_entry.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Resident pages of the OpenGL driver's own code, in MiB. Under Xvfb that is
// Mesa's software renderer: its driver and LLVM, which compiles every shader
// to machine code. A graphics card's driver keeps neither.
double softwareRendererCodeMib()
{
    // Line by line: the file is long, and reading it must not grow the heap
    // that is being measured.
    std::FILE *maps = std::fopen("/proc/self/smaps", "r");
    if (!maps)
        return -1;
    char line[512];
    double kib = 0;
    bool renderer = false;
    while (std::fgets(line, sizeof line, maps)) {
        if (std::isxdigit(static_cast<unsigned char>(line[0])) && std::strchr(line, '-')) {
            renderer = std::strstr(line, "libLLVM") || std::strstr(line, "_dri.so") || std::strstr(line, "libgallium");
        } else if (renderer && std::strncmp(line, "Rss:", 4) == 0) {
            kib += std::atof(line + 4);
        }
    }
    std::fclose(maps);
    return kib / 1024.0;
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
                 "%s: %.1f MiB resident (%.1f private, %.1f mapped files, %.1f of them the software renderer's "
                 "code); malloc: %.1f MiB in use, %.1f MiB free in its arenas; %d engines\n",
                 moment, residentMib(), statusMib("RssAnon"), statusMib("RssFile"), softwareRendererCodeMib(),
                 double(heap.uordblks + heap.hblkhd) / 1048576.0, double(heap.fordblks) / 1048576.0,
                 vexalo::MpvHandle::liveCount());
    std::fflush(figures);
}

void runFor(int milliseconds)
{
    bench::runEventsFor(milliseconds);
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
    int changes = kDefaultChanges;
    bench::LoudnessTags tags = bench::LoudnessTags::Written;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--untagged") == 0)
            tags = bench::LoudnessTags::Absent;
        else
            changes = std::max(0, std::atoi(argv[i]));
    }

    QTemporaryDir folder;
    const QString video = bench::karaokeLikeVideo(folder.path(), tags);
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

    // Idle: the list shown, nobody has acted yet.
    runFor(5000);
    const double idle = residentMib();
    report("idle, 1000 songs listed");

    // Then a key (Shift, which does nothing else): the engine for the first
    // song is started ahead and readied.
    QTest::keyPress(window, Qt::Key_Shift);
    QTest::keyRelease(window, Qt::Key_Shift);
    const bool engineReady = bench::runEventsUntil(
        [] { return vexalo::SpareEngine::current() && vexalo::SpareEngine::current()->drawable(); }, 15000);
    if (!engineReady) {
        std::fprintf(stderr, "no engine was started ahead after a key\n");
        return 1;
    }
    runFor(5000);
    const double idleReady = residentMib();
    report("idle, a key pressed");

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
        if (!bench::runEventsUntil([&] { return shownChoice == choice; }, 15000)) {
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
    std::fprintf(figures, "memory idle_mib=%.0f idle_engine_ready_mib=%.0f after_switches_mib=%.0f\n", idle, idleReady,
                 after);
    return 0;
}
