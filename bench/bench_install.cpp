// Installs a 1 GiB package of stored videos, against unzip(1) into a folder
// followed by moving its videos, and against the same followed by sync(1),
// in the same run.
#include "bench_util.h"
#include "library/package_installer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kVideos = 16;
constexpr qint64 kVideoSize = 64LL << 20; // 16 x 64 MiB = 1 GiB

bool makePackage(const QString &dir, const QString &package)
{
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < kVideos; ++i) {
        QFile file(dir + QStringLiteral("/songs/Artiste %1 - Chanson %1.mp4").arg(i));
        QDir().mkpath(dir + "/songs");
        if (!file.open(QIODevice::WriteOnly))
            return false;
        for (qint64 written = 0; written < kVideoSize; written += chunk.size()) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
            file.write(chunk);
        }
    }
    QProcess zip;
    zip.setWorkingDirectory(dir);
    zip.start("zip", {"-0", "-q", "-r", package, "songs"});
    const bool ok = zip.waitForFinished(-1) && zip.exitCode() == 0;
    QDir(dir + "/songs").removeRecursively();
    return ok;
}

} // namespace

int main()
{
    QTemporaryDir root;
    const QString package = root.path() + "/k1.zip";
    if (!makePackage(root.path(), package)) {
        std::fprintf(stderr, "could not build the package (is zip installed?)\n");
        return 1;
    }
    const QString library = root.path() + "/lib";

    // Each run starts on a quiet disk: an empty library, and what earlier
    // runs wrote flushed or removed, outside the timed part.
    const auto fresh = [&] {
        QDir(library).removeRecursively();
        QDir().mkpath(library);
        ::sync();
    };
    bool ok = true;
    const auto installed = [&] { ok = ok && QDir(library).entryList({"*.mp4"}).size() == kVideos; };

    // The installation flushes each video to disk before it counts as installed.
    const double ours = bench::medianSeconds(
        3,
        [&] {
            const auto outcome = vexalo::installPackageNow(library, library + "/k1.zip", [](const QString &) {}, {});
            ok = ok && outcome.installed();
        },
        [&] {
            fresh();
            // A hard link stands for the downloaded file, which the installation deletes.
            ::link(QFile::encodeName(package).constData(), QFile::encodeName(library + "/k1.zip").constData());
        },
        installed);
    const double peak = bench::peakMib();

    // The peer, as a shell user would run it; then the same followed by
    // sync(1), for videos on the disk as the installation leaves them.
    const auto peerRun = [&](bool flushed) {
        const QString staging = library + "/__tmp_extract__";
        ok = ok && bench::runProcess("unzip", {"-q", package, "-d", staging});
        QDirIterator it(staging, {"*.mp4"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            ok = ok && QFile::rename(file, library + u'/' + QFileInfo(file).fileName());
        }
        QDir(staging).removeRecursively();
        if (flushed)
            ok = ok && bench::runProcess("sync", {});
    };
    const double unzip = bench::medianSeconds(3, [&] { peerRun(false); }, fresh, installed);
    const double unzipSync = bench::medianSeconds(3, [&] { peerRun(true); }, fresh, installed);
    QDir(library).removeRecursively();

    std::printf("1 GiB package: install %.2f s, unzip + move %.2f s, the same then sync %.2f s (medians of 3)\n",
                ours, unzip, unzipSync);
    std::printf("install ratio_vs_unzip=%.3f ratio_vs_unzip_sync=%.3f peak_mib=%.1f\n", ours / unzip,
                ours / unzipSync, peak);
    return ok ? 0 : 1;
}
