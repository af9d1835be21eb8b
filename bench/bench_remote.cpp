// Twenty phones on loopback, each making one action a second for 30 s while
// a song plays in the real window: the time from an action to its arrival on
// every phone (p99), and how long the interface thread is kept from running
// (the longest lateness of a 16 ms timer on it), with when it came and the
// longest once the song has settled (its opening stalls the interface on
// its own, phones or not). The phones are a separate process
// (bench/remote/phones.py). Needs an X display with OpenGL.
#include "bench_util.h"
#include "player_window.h"
#include "playback/mpv_handle.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(VexaloPlugin)

namespace {

constexpr int kTickMs = bench::Heartbeat::kTickMs;
// From the song's start to the end of its opening: the phones are still
// connecting then.
constexpr qint64 kSettleMs = 2000;

void runFor(const std::function<bool()> &done, int milliseconds)
{
    bench::runEventsUntil(done, milliseconds);
}

} // namespace

int main(int argc, char *argv[])
{
    PlayerWindow::useOpenGL();
    QGuiApplication app(argc, argv);
    PlayerWindow::setUpApplication();
    vexalo::PlayerOptions::defaults().audioOutput = QStringLiteral("null");
    const int clients = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    // The phones reach the player on loopback only.
    qputenv("VEXALO_REMOTE_ADDRESS", "127.0.0.1");
    qputenv("VEXALO_REMOTE_PORT", "0");

    QTemporaryDir folder;
    const QString video = bench::karaokeLikeVideo(folder.path(), bench::LoudnessTags::Absent, seconds + 30);
    if (video.isEmpty()) {
        std::fprintf(stderr, "ffmpeg could not make the test song\n");
        return 1;
    }
    QStringList titles;
    for (int i = 0; i < 40; ++i)
        titles << QStringLiteral("Artiste %1 - Chanson %1").arg(i);
    PlayerWindow player(video, titles);
    if (!player.open())
        return 1;
    QObject *remote = player.screen()->findChild<QObject *>(QStringLiteral("remote"));
    if (!remote) {
        std::fprintf(stderr, "no remote on the player screen\n");
        return 1;
    }
    runFor([&] { return remote->property("ready").toBool(); }, 10000);
    remote->setProperty("enabled", true);
    runFor([&] { return remote->property("listening").toBool(); }, 10000);
    const QString link = remote->property("guestUrl").toString();
    if (link.isEmpty()) {
        std::fprintf(stderr, "the remote did not start: %s\n", qPrintable(remote->property("problem").toString()));
        return 1;
    }

    player.play(titles[0]);
    runFor([&] { return player.karaoke()->property("playing").toBool(); }, 15000);
    if (!player.karaoke()->property("playing").toBool()) {
        std::fprintf(stderr, "the song did not start\n");
        return 1;
    }

    bench::Heartbeat heartbeat;
    QElapsedTimer sinceStart;
    qint64 worstNs = 0;
    qint64 worstAtMs = 0;
    qint64 worstSettledNs = 0;
    heartbeat.onLate([&](qint64 late) {
        const qint64 at = sinceStart.elapsed();
        if (late > worstNs) {
            worstNs = late;
            worstAtMs = at;
        }
        if (at >= kSettleMs)
            worstSettledNs = std::max(worstSettledNs, late);
    });

    QProcess phones;
    phones.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    phones.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VEXALO_BENCH_DIR "/remote/phones.py"), link, QStringLiteral("--clients"),
                  QString::number(clients), QStringLiteral("--seconds"), QString::number(seconds)});
    sinceStart.start();
    heartbeat.start();
    runFor([&] { return phones.state() == QProcess::NotRunning; }, (seconds + 90) * 1000);
    heartbeat.stop();
    const bool stillPlaying = player.karaoke()->property("playing").toBool();
    const QString report = QString::fromUtf8(phones.readAllStandardOutput()).trimmed();
    const QString last = report.section(u'\n', -1);
    std::printf("%s\n", qPrintable(report));
    if (phones.exitCode() != 0 || !last.startsWith(QStringLiteral("actions="))) {
        std::fprintf(stderr, "the phones did not finish\n");
        return 1;
    }
    const auto figure = [&](const char *name) {
        const QRegularExpression pattern(QStringLiteral("%1=([-0-9.]+)").arg(QLatin1String(name)));
        return pattern.match(last).captured(1);
    };
    std::printf("song still playing at the end: %s; longest heartbeat interval %.1f ms (nominal %d ms)\n",
                stillPlaying ? "yes" : "no", heartbeat.worstLatenessMs() + kTickMs, kTickMs);
    std::printf("remote clients=%d p99_ms=%s max_gui_gap_ms=%.1f gap_at_s=%.1f settled_gui_gap_ms=%.1f p50_ms=%s "
                "actions=%s missed=%s playing=%d\n",
                clients, qPrintable(figure("p99_ms")), heartbeat.worstLatenessMs(), double(worstAtMs) / 1000.0,
                double(worstSettledNs) / 1e6, qPrintable(figure("p50_ms")), qPrintable(figure("actions")),
                qPrintable(figure("missed")), stillPlaying ? 1 : 0);
    return 0;
}
