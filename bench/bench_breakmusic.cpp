// The music between singers on a folder of 10,000 tracks (100 albums of 100,
// and a cover and a text file in each): its listing in process against
// find(1) as a whole process, and how long the interface thread is kept from
// running (the longest lateness of a 16 ms timer on it) from the folder's
// choice to the first track heard. No sound device: ao=null.
#include "bench_util.h"
#include "breakmusic/break_music.h"
#include "breakmusic/music_folder_listing.h"
#include "music_tracks.h"
#include "playback/mpv_handle.h"
#include "settings_sandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <clocale>
#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    useTemporarySettings();
    vexalo::BreakMusic::engineDefaults().audioOutput = QStringLiteral("null");

    QTemporaryDir root;
    const QString folder = root.path() + "/Musique";
    const QString track = musicTrack("mp3", 30.0);
    if (track.isEmpty())
        return 1;
    for (int album = 0; album < 100; ++album) {
        const QString albumFolder = folder + QStringLiteral("/Artiste %1 - Album %1").arg(album);
        QDir().mkpath(albumFolder);
        for (int i = 0; i < 100; ++i) {
            const QString name = albumFolder + QStringLiteral("/%1 - Morceau %1.mp3").arg(i, 2, 10, QChar(u'0'));
            if (::link(QFile::encodeName(track).constData(), QFile::encodeName(name).constData()) != 0)
                return 1;
        }
        QFile(albumFolder + "/cover.jpg").open(QIODevice::WriteOnly);
        QFile(albumFolder + "/notes.txt").open(QIODevice::WriteOnly);
    }

    qsizetype listed = 0;
    const double listing = bench::medianSeconds(15, [&] { listed = vexalo::listMusicFolder(folder).tracks.size(); });
    const QStringList findArgs{folder, "-type", "f", "-iname", "*.mp3", "-printf", "%s %p\\n"};
    const double find = bench::medianSeconds(15, [&] { bench::runProcess("find", findArgs); });

    // From the choice to the first sound, as the user makes it.
    double worstMs = 0;
    double firstTrackMs = 0;
    for (int run = 0; run < 5; ++run) {
        clearTemporarySettings();
        vexalo::BreakMusic music;
        if (!bench::runEventsUntil([&] { return music.ready(); }, 10000))
            return 1;
        bench::Heartbeat heartbeat;
        heartbeat.start();
        QElapsedTimer chosen;
        chosen.start();
        music.chooseFolder(QUrl::fromLocalFile(folder));
        if (!bench::runEventsUntil([&] { return music.audible(); }, 20000))
            return 1;
        firstTrackMs = std::max(firstTrackMs, double(chosen.elapsed()));
        heartbeat.stop();
        worstMs = std::max(worstMs, heartbeat.worstLatenessMs());
    }
    vexalo::MpvHandle::waitForEnded();

    std::printf("listed %lld tracks: listing %.2f ms, find %.2f ms (medians of 15); choice to first sound at most "
                "%.0f ms, interface thread late by at most %.1f ms (5 runs)\n",
                qlonglong(listed), listing * 1e3, find * 1e3, firstTrackMs, worstMs);
    std::printf("breakmusic ratio_vs_find=%.3f interface_late_ms=%.1f\n", listing / find, worstMs);
    return listed == 10000 ? 0 : 1;
}
