// Downloads a 1 GiB package from nginx over TLS on loopback, with this
// program's client (without and with the manifest's SHA-256 to check) and
// with curl(1) as a whole process, in the same run, and watches how late a
// 16 ms timer of the GUI thread fires meanwhile. The client puts each
// package on disk before it takes its name; curl flushes nothing, so it is
// measured again followed by sync(1) of the file it wrote.
#include "await_future.h"
#include "bench_util.h"
#include "catalogue/content_server.h"
#include "catalogue/network_init.h"
#include "catalogue/sha256.h"
#include "nginx_origin.h"
#include "test_pki.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// The digest that a manifest would give for the file.
vexalo::PackageDigest digestOf(const QString &path)
{
    QFile file(path);
    vexalo::Sha256 hash;
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (qint64 read; (read = file.read(buffer.data(), buffer.size())) > 0;)
        hash.add(QByteArrayView(buffer.constData(), read));
    return {file.size(), hash.hexDigest()};
}

} // namespace

int main(int argc, char *argv[])
{
    vexalo::initialiseNetwork();
    QCoreApplication app(argc, argv);
    QTemporaryDir origin;
    // Made by another process, so that this one's peak memory is the client's.
    if (!bench::runProcess("dd", {"if=/dev/urandom", "of=" + origin.path() + "/k1.zip", "bs=1M", "count=1024",
                                  "status=none"}))
        return 1;
    TestPki::trustTestCa();
    NginxOrigin nginx;
    if (!nginx.start(origin.path())) {
        std::fprintf(stderr, "nginx did not start: %s\n", qPrintable(nginx.errorLog()));
        return 1;
    }
    vexalo::ContentSettings settings = vexalo::ContentSettings::builtIn();
    settings.contentBaseUrl = nginx.baseUrl();
    vexalo::ContentServer server(settings);
    QTemporaryDir library;
    const vexalo::PackageDigest digest = digestOf(origin.path() + "/k1.zip");

    // The GUI thread's frame timer: the longest gap between two of its ticks.
    QTimer frame;
    QElapsedTimer sinceTick;
    qint64 maxGapNs = 0;
    frame.setTimerType(Qt::PreciseTimer);
    QObject::connect(&frame, &QTimer::timeout, [&] {
        maxGapNs = std::max(maxGapNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    qint64 progressCalls = 0;
    bool ok = true;
    const auto download = [&](std::optional<vexalo::PackageDigest> expected) {
        sinceTick.start();
        frame.start(16);
        const auto result = await(
            server.downloadPackage(1, library.path(), [&](qint64, qint64) { ++progressCalls; }, expected), 600000);
        frame.stop();
        ok = ok && result.value && result.value->receivedBytes == (1LL << 30);
        if (!result.value)
            std::fprintf(stderr, "download failed: %s\n", qPrintable(result.failure));
        QFile::remove(library.path() + "/k1.zip");
    };

    // What the process holds before any download: the player's libraries, Qt, TLS.
    const double before = bench::peakMib();
    // CPU time too: on a busy machine it says more than the wall time.
    const double cpuStart = bench::cpuSeconds();
    const double ours = bench::medianSeconds(3, [&] { download(std::nullopt); });
    const double cpuOurs = (bench::cpuSeconds() - cpuStart) / 3;
    const double cpuVerifiedStart = bench::cpuSeconds();
    const double verified = bench::medianSeconds(3, [&] { download(digest); });
    const double cpuVerified = (bench::cpuSeconds() - cpuVerifiedStart) / 3;
    const double peak = bench::peakMib();
    const double cpuChildren = bench::cpuSeconds(RUSAGE_CHILDREN);
    const double curl = bench::medianSeconds(3, [&] {
        ok = ok && bench::runProcess("curl", {"-s", "--cacert", TestPki::instance().caCertificate, "-o",
                                              library.path() + "/curl.zip", nginx.baseUrl() + "/k1.zip"});
        QFile::remove(library.path() + "/curl.zip");
    });
    const double cpuCurl = (bench::cpuSeconds(RUSAGE_CHILDREN) - cpuChildren) / 3;
    const double curlSync = bench::medianSeconds(3, [&] {
        const QString file = library.path() + "/curl.zip";
        ok = ok && bench::runProcess("curl", {"-s", "--cacert", TestPki::instance().caCertificate, "-o", file,
                                              nginx.baseUrl() + "/k1.zip"});
        ok = ok && bench::runProcess("sync", {file});
        QFile::remove(file);
    });

    std::printf("1 GiB over TLS: client %.2f s (CPU %.2f s), with SHA-256 check %.2f s (CPU %.2f s), curl %.2f s "
                "(CPU %.2f s), curl then sync %.2f s, medians of 3; process peak %.1f MiB, %.1f MiB before the downloads; %lld progress "
                "calls in 6 downloads\n",
                ours, cpuOurs, verified, cpuVerified, curl, cpuCurl, curlSync, peak, before, progressCalls);
    // peak_mib: what the downloads add to the process's peak memory.
    std::printf("download ratio_vs_curl=%.3f verified_ratio_vs_curl=%.3f ratio_vs_curl_sync=%.3f "
                "verified_ratio_vs_curl_sync=%.3f peak_mib=%.1f gui_max_gap_ms=%.1f\n",
                curl / ours, curl / verified, curlSync / ours, curlSync / verified, peak - before,
                double(maxGapNs) / 1e6);
    return ok ? 0 : 1;
}
