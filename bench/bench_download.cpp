// Downloads a 1 GiB package from nginx over TLS on loopback, with this
// program's client and with curl(1) as a whole process, in the same run.
#include "await_future.h"
#include "bench_util.h"
#include "catalogue/content_server.h"
#include "nginx_origin.h"
#include "test_pki.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char *argv[])
{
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
    // What the process holds before any download: the player's libraries, Qt, TLS.
    const double before = bench::peakMib();

    bool ok = true;
    const double ours = bench::medianSeconds(3, [&] {
        const auto result = await(server.downloadPackage(1, library.path()), 600000);
        ok = ok && result.value && result.value->receivedBytes == (1LL << 30);
        QFile::remove(library.path() + "/k1.zip");
    });
    const double peak = bench::peakMib();
    const double curl = bench::medianSeconds(3, [&] {
        ok = ok && bench::runProcess("curl", {"-s", "--cacert", TestPki::instance().caCertificate, "-o",
                                              library.path() + "/curl.zip", nginx.baseUrl() + "/k1.zip"});
        QFile::remove(library.path() + "/curl.zip");
    });

    std::printf("1 GiB over TLS: client %.2f s, curl %.2f s (medians of 3); process peak %.1f MiB, "
                "%.1f MiB before the downloads\n",
                ours, curl, peak, before);
    // peak_mib: what the downloads add to the process's peak memory.
    std::printf("download ratio_vs_curl=%.3f peak_mib=%.1f\n", curl / ours, peak - before);
    return ok ? 0 : 1;
}
