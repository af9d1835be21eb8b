// A whole first-run setup of 3 x 300 MiB packages from nginx over TLS on
// loopback, against curl(1) fetching the same packages followed by unzip(1)
// of each and moving the videos, in the same run.
#include "bench_util.h"
#include "nginx_origin.h"
#include "screens/setup_screen_state.h"
#include "test_pki.h"
#include "library/library_jobs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kPackages = 3;
constexpr int kVideosPerPackage = 3;
constexpr int kVideoMib = 100;

// Stored entries of random bytes, made by other processes so that this
// one's peak memory is the setup's own.
bool makeOrigin(const QString &origin)
{
    for (int k = 1; k <= kPackages; ++k) {
        QTemporaryDir work;
        QDir().mkpath(work.path() + "/songs");
        for (int i = 1; i <= kVideosPerPackage; ++i) {
            const QString video = work.path() + QStringLiteral("/songs/Artiste %1.%2 - Chanson %1.%2.mp4").arg(k).arg(i);
            if (!bench::runProcess("dd", {"if=/dev/urandom", "of=" + video, "bs=1M",
                                          "count=" + QString::number(kVideoMib), "status=none"}))
                return false;
        }
        QProcess zip;
        zip.setWorkingDirectory(work.path());
        zip.start("zip", {"-0", "-q", "-r", origin + QStringLiteral("/k%1.zip").arg(k), "songs"});
        if (!zip.waitForFinished(-1) || zip.exitCode() != 0)
            return false;
    }
    QFile manifest(origin + "/update.json");
    return manifest.open(QIODevice::WriteOnly) && manifest.write("{\"version\": 3}\n") > 0;
}

int videosIn(const QString &library)
{
    return int(QDir(library).entryList({"*.mp4"}, QDir::Files).size());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir origin;
    if (!makeOrigin(origin.path())) {
        std::fprintf(stderr, "could not build the packages (are dd and zip installed?)\n");
        return 1;
    }
    TestPki::trustTestCa();
    NginxOrigin nginx;
    if (!nginx.start(origin.path())) {
        std::fprintf(stderr, "nginx did not start: %s\n", qPrintable(nginx.errorLog()));
        return 1;
    }
    qputenv("VEXALO_CONTENT_BASE_URL", nginx.baseUrl().toUtf8());
    qputenv("VEXALO_EXTRA_CA_CERTS", TestPki::instance().caCertificate.toUtf8());
    qunsetenv("USERPROFILE");
    vexalo::LibraryJobs::instance();
    const double idle = bench::peakMib();

    QTemporaryDir homes;
    bool ok = true;
    // Each run starts on a quiet disk: what earlier runs wrote is flushed,
    // and what they left is removed, outside the timed part.
    const auto quietDisk = [] { ::sync(); };
    int run = 0;
    QString home;
    const double ours = bench::medianSeconds(
        3,
        [&] {
            vexalo::SetupScreenState setup;
            setup.startDownloadAndSetup();
            QDeadlineTimer deadline(600000);
            while ((setup.isDownloading() || vexalo::LibraryJobs::instance()->busy()) && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            ok = ok && setup.isInstalled();
        },
        [&] {
            home = homes.path() + QStringLiteral("/home%1").arg(++run);
            qputenv("HOME", QFile::encodeName(home));
            quietDisk();
        },
        [&] {
            ok = ok && videosIn(home + "/Documents/VexaloKaraokeVideos") == kPackages * kVideosPerPackage;
            QDir(home).removeRecursively();
        });
    const double peak = bench::peakMib();

    // The peer, as a shell user would run it; then the same with the videos
    // flushed to disk at the end, as the setup does for each one it installs.
    const QString library = homes.path() + "/peer";
    const auto peerRun = [&](bool flushed) {
        for (int k = 1; k <= kPackages; ++k) {
            const QString package = library + QStringLiteral("/k%1.zip").arg(k);
            ok = ok && bench::runProcess("curl", {"-s", "--cacert", TestPki::instance().caCertificate, "-o", package,
                                                  nginx.baseUrl() + QStringLiteral("/k%1.zip").arg(k)});
        }
        for (int k = 1; k <= kPackages; ++k) {
            const QString package = library + QStringLiteral("/k%1.zip").arg(k);
            const QString staging = library + "/__tmp_extract__";
            ok = ok && bench::runProcess("unzip", {"-q", "-o", package, "-d", staging});
            QFile::remove(package);
            QDirIterator it(staging, {"*.mp4"}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString file = it.next();
                ok = ok && QFile::rename(file, library + u'/' + QFileInfo(file).fileName());
            }
            QDir(staging).removeRecursively();
        }
        if (flushed)
            ::sync();
    };
    const auto peerBefore = [&] {
        QDir().mkpath(library);
        quietDisk();
    };
    const auto peerAfter = [&] {
        ok = ok && videosIn(library) == kPackages * kVideosPerPackage;
        QDir(library).removeRecursively();
    };
    const double peer = bench::medianSeconds(3, [&] { peerRun(false); }, peerBefore, peerAfter);
    const double peerFlushed = bench::medianSeconds(3, [&] { peerRun(true); }, peerBefore, peerAfter);

    std::printf("setup of %d x %d MiB: %.2f s, curl + unzip + move %.2f s, the same then sync %.2f s "
                "(medians of 3); process peak %.1f MiB, %.1f MiB idle\n",
                kPackages, kVideosPerPackage * kVideoMib, ours, peer, peerFlushed, peak, idle);
    std::printf("setup ratio_vs_curl_unzip_sync=%.3f\n", ours / peerFlushed);
    // peak_mib: what the setup runs add to the process's idle peak.
    std::printf("setup ratio_vs_curl_unzip=%.3f peak_mib=%.1f\n", ours / peer, peak - idle);
    return ok ? 0 : 1;
}
