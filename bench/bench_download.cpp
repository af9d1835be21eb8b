// Downloads a 1 GiB package from nginx over TLS on loopback, with this
// program's client and with curl(1) as a whole process, in the same run.
#include "await_future.h"
#include "bench_util.h"
#include "catalogue/content_server.h"
#include "nginx_origin.h"
#include "test_pki.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir origin;
    {
        QFile package(origin.path() + "/k1.zip");
        if (!package.open(QIODevice::WriteOnly))
            return 1;
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (int i = 0; i < 1024; ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
            package.write(chunk);
        }
    }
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

    std::printf("1 GiB over TLS: client %.2f s, curl %.2f s (medians of 3)\n", ours, curl);
    std::printf("download ratio_vs_curl=%.3f peak_mib=%.1f\n", curl / ours, peak);
    return ok ? 0 : 1;
}
