// The content server's operations, against an HTTPS origin in this process
// that can misbehave, plus the manifest's version and the local copy.
#include "await_future.h"
#include "catalogue/connectivity_probe.h"
#include "catalogue/content_server.h"
#include "catalogue/manifest.h"
#include "env_guard.h"
#include "https_test_server.h"
#include "silent_listener.h"
#include "test_pki.h"

#include <QDir>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>


using namespace vexalo;
using Fault = HttpsTestServer::Fault;

Q_DECLARE_METATYPE(Fault)

namespace {

QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 7) & 0xff);
    return bytes;
}

QStringList filesIn(const QString &dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

ContentSettings settingsFor(const QString &baseUrl)
{
    ContentSettings settings = ContentSettings::builtIn();
    settings.contentBaseUrl = baseUrl;
    return settings;
}

} // namespace

class TestCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void versionText_data();
    void versionText();
    void unreadableManifest_data();
    void unreadableManifest();

    void baseUrlOverride_data();
    void baseUrlOverride();
    void probeTarget_data();
    void probeTarget();
    void packageUrls();

    void manifestStatuses_data();
    void manifestStatuses();
    void packageSizes_data();
    void packageSizes();
    void downloads_data();
    void downloads();
    void failedDownloadKeepsEarlierPackage();
    void untrustedCertificate();

    void localCopyRoundTrip();
    void localCopyFaults();

    void probe();

private:
    QTemporaryDir m_origin;
    QByteArray m_package = patterned(3 * 1024 * 1024 + 17);
    std::unique_ptr<HttpsTestServer> m_server;
};

void TestCatalogue::initTestCase()
{
    QVERIFY(!TestPki::instance().caCertificate.isEmpty());
    TestPki::trustTestCa();
    QFile manifest(m_origin.path() + "/update.json");
    QVERIFY(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"version": 3, "date": "2026-12-01"})");
    manifest.close();
    for (const char *name : {"/k1.zip", "/k2.zip", "/k10.zip"}) {
        QFile package(m_origin.path() + name);
        QVERIFY(package.open(QIODevice::WriteOnly));
        package.write(m_package);
    }
    m_server = std::make_unique<HttpsTestServer>(m_origin.path());
    QVERIFY(m_server->start());
}

void TestCatalogue::versionText_data()
{
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");

    QTest::newRow("integer") << QByteArray(R"({"version": 7})") << "7" << 7;
    QTest::newRow("string") << QByteArray(R"({"version": "7"})") << "7" << 7;
    QTest::newRow("zero-padded string") << QByteArray(R"({"version": "05"})") << "05" << 5;
    QTest::newRow("fraction") << QByteArray(R"({"version": 7.0})") << "7.0" << 1;
    QTest::newRow("exponent") << QByteArray(R"({"version": 7e0})") << "7.0" << 1;
    QTest::newRow("string with fraction") << QByteArray(R"({"version": "7.5"})") << "7.5" << 1;
    QTest::newRow("null") << QByteArray(R"({"version": null})") << "null" << 1;
    QTest::newRow("true") << QByteArray(R"({"version": true})") << "true" << 1;
    QTest::newRow("missing") << QByteArray(R"({"other": 9})") << "null" << 1;
    QTest::newRow("array member") << QByteArray(R"({"version": [7]})") << "[7]" << 1;
    QTest::newRow("object member") << QByteArray(R"({"version": {"n": 7}})") << R"({"n":7})" << 1;
    QTest::newRow("negative") << QByteArray(R"({"version": -2})") << "-2" << -2;
    QTest::newRow("text") << QByteArray(R"({"version": "abc"})") << "abc" << 1;
    QTest::newRow("too large") << QByteArray(R"({"version": 99999999999})") << "99999999999" << 1;
}

void TestCatalogue::versionText()
{
    QFETCH(QByteArray, manifest);
    QFETCH(QString, text);
    QFETCH(int, number);
    QCOMPARE(manifestVersionText(manifest), text);
    QCOMPARE(versionNumber(manifestVersionText(manifest)), number);
}

void TestCatalogue::unreadableManifest_data()
{
    QTest::addColumn<QByteArray>("manifest");
    QTest::newRow("array top level") << QByteArray("[{\"version\": 7}]");
    QTest::newRow("not JSON") << QByteArray("<html>version 7</html>");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("number top level") << QByteArray("7");
}

void TestCatalogue::unreadableManifest()
{
    QFETCH(QByteArray, manifest);
    QVERIFY_THROWS_EXCEPTION(ManifestError, manifestVersionText(manifest));
}

void TestCatalogue::baseUrlOverride_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected"); // empty: the built-in value stays

    QTest::newRow("https") << "https://cdn.example.org/karaoke" << "https://cdn.example.org/karaoke";
    QTest::newRow("trailing slash dropped") << "https://cdn.example.org/karaoke/" << "https://cdn.example.org/karaoke";
    QTest::newRow("with port") << "https://localhost:8443" << "https://localhost:8443";
    QTest::newRow("plain http refused") << "http://cdn.example.org" << "";
    QTest::newRow("relative refused") << "cdn.example.org/karaoke" << "";
    QTest::newRow("empty refused") << "" << "";
    QTest::newRow("query refused") << "https://cdn.example.org/?x=1" << "";
}

void TestCatalogue::baseUrlOverride()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    EnvGuard env;
    env.set("VEXALO_CONTENT_BASE_URL", value.toUtf8());
    const QString builtIn = ContentSettings::builtIn().contentBaseUrl;
    QVERIFY(builtIn.startsWith("https://"));
    QCOMPARE(ContentSettings::fromEnvironment().contentBaseUrl, expected.isEmpty() ? builtIn : expected);
}

void TestCatalogue::probeTarget_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("address") << "1.1.1.1" << true << "1.1.1.1" << 53;
    QTest::newRow("address and port") << "127.0.0.1:5353" << true << "127.0.0.1" << 5353;
    QTest::newRow("IPv6") << "::1" << true << "::1" << 53;
    QTest::newRow("IPv6 and port") << "[::1]:853" << true << "::1" << 853;
    QTest::newRow("host name refused") << "dns.example.org" << false << "" << 0;
    QTest::newRow("bad port refused") << "127.0.0.1:99999" << false << "" << 0;
    QTest::newRow("empty refused") << "" << false << "" << 0;
}

void TestCatalogue::probeTarget()
{
    QFETCH(QString, value);
    QFETCH(bool, accepted);
    QFETCH(QString, host);
    QFETCH(int, port);
    QString parsedHost;
    quint16 parsedPort = 0;
    QCOMPARE(parseProbeTarget(value, &parsedHost, &parsedPort), accepted);
    if (accepted) {
        QCOMPARE(parsedHost, host);
        QCOMPARE(int(parsedPort), port);
    }
    EnvGuard env;
    env.set("VEXALO_PROBE_HOST", value.toUtf8());
    const ContentSettings settings = ContentSettings::fromEnvironment();
    QCOMPARE(settings.probeHost, accepted ? host : ContentSettings::builtIn().probeHost);
}

void TestCatalogue::packageUrls()
{
    const ContentSettings settings = settingsFor("https://cdn.example.org/base");
    QCOMPARE(settings.manifestUrl().toString(), "https://cdn.example.org/base/update.json");
    QCOMPARE(settings.packageUrl(1).toString(), "https://cdn.example.org/base/k1.zip");
    QCOMPARE(settings.packageUrl(10).toString(), "https://cdn.example.org/base/k10.zip");
}

void TestCatalogue::manifestStatuses_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("status");
    QTest::newRow("200") << Fault{} << 200;
    QTest::newRow("404") << Fault{Fault::Status, 404} << 404;
    QTest::newRow("500") << Fault{Fault::Status, 500} << 500;
    QTest::newRow("chunked") << Fault{Fault::Chunked} << 200;
    QTest::newRow("slow first byte") << Fault{Fault::SlowFirstByte, 200, 500} << 200;
}

void TestCatalogue::manifestStatuses()
{
    QFETCH(Fault, fault);
    QFETCH(int, status);
    m_server->setFault("/update.json", fault);
    ContentServer server(settingsFor(m_server->baseUrl()));
    const auto response = await(server.fetchManifest());
    m_server->setFault("/update.json", {});
    QVERIFY2(response.value, qPrintable(response.failure));
    QCOMPARE(response.value->status, status);
    if (status == 200)
        QCOMPARE(manifestVersionText(response.value->body), "3");
}

void TestCatalogue::packageSizes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("length");

    QTest::newRow("declared") << "/k1.zip" << Fault{} << 200 << QByteArray::number(3 * 1024 * 1024 + 17);
    QTest::newRow("no content-length") << "/k1.zip" << Fault{Fault::Chunked} << 200 << QByteArray();
    QTest::newRow("404") << "/k9.zip" << Fault{} << 404 << QByteArray("9");
    QTest::newRow("500") << "/k1.zip" << Fault{Fault::Status, 500} << 500 << QByteArray("10");
}

void TestCatalogue::packageSizes()
{
    QFETCH(QString, path);
    QFETCH(Fault, fault);
    QFETCH(int, status);
    QFETCH(QByteArray, length);
    m_server->setFault(path, fault);
    ContentServer server(settingsFor(m_server->baseUrl()));
    const auto response = await(server.packageSize(path.mid(2).chopped(4).toInt()));
    m_server->setFault(path, {});
    QVERIFY2(response.value, qPrintable(response.failure));
    QCOMPARE(response.value->status, status);
    QCOMPARE(response.value->contentLength, length);
    QVERIFY(m_server->requests().contains("HEAD " + path));
}

void TestCatalogue::downloads_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("status");     // 0: the request fails
    QTest::addColumn<bool>("declared");
    QTest::addColumn<bool>("written");

    QTest::newRow("whole body") << 1 << Fault{} << 200 << true << true;
    QTest::newRow("package 10") << 10 << Fault{} << 200 << true << true;
    QTest::newRow("chunked") << 2 << Fault{Fault::Chunked} << 200 << false << true;
    QTest::newRow("slow first byte") << 1 << Fault{Fault::SlowFirstByte, 200, 700} << 200 << true << true;
    QTest::newRow("404") << 4 << Fault{} << 404 << false << false;
    QTest::newRow("500") << 1 << Fault{Fault::Status, 500} << 500 << false << false;
    QTest::newRow("cut short") << 1 << Fault{Fault::CutShort} << 0 << true << false;
    QTest::newRow("reset mid-body") << 1 << Fault{Fault::Reset} << 0 << true << false;
}

void TestCatalogue::downloads()
{
    QFETCH(int, number);
    QFETCH(Fault, fault);
    QFETCH(int, status);
    QFETCH(bool, declared);
    QFETCH(bool, written);

    const QString path = QStringLiteral("/k%1.zip").arg(number);
    m_server->setFault(path, fault);
    QTemporaryDir library;
    ContentServer server(settingsFor(m_server->baseUrl()));
    QList<std::pair<qint64, qint64>> chunks;
    const auto response = await(server.downloadPackage(number, library.path(), [&](qint64 received, qint64 length) {
        chunks.append({received, length});
    }));
    m_server->setFault(path, {});

    if (status == 0) {
        QVERIFY(!response.value);
        QVERIFY(!response.failure.isEmpty());
    } else {
        QVERIFY2(response.value, qPrintable(response.failure));
        QCOMPARE(response.value->status, status);
    }
    QCOMPARE(filesIn(library.path()), written ? QStringList{path.mid(1)} : QStringList{});
    if (!written)
        return;

    QFile file(library.path() + path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == m_package);
    QCOMPARE(response.value->receivedBytes, m_package.size());
    QCOMPARE(response.value->declaredLength, declared ? m_package.size() : 0);
    // Progress comes per chunk, growing, up to the whole body.
    QVERIFY(chunks.size() >= 2);
    for (qsizetype i = 1; i < chunks.size(); ++i)
        QVERIFY(chunks[i].first > chunks[i - 1].first);
    QCOMPARE(chunks.last(), std::make_pair(qint64(m_package.size()), response.value->declaredLength));
}

void TestCatalogue::failedDownloadKeepsEarlierPackage()
{
    // A package already downloaded is not spoiled by a later attempt that fails.
    QTemporaryDir library;
    QFile earlier(library.path() + "/k1.zip");
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();

    m_server->setFault("/k1.zip", {Fault::CutShort});
    ContentServer server(settingsFor(m_server->baseUrl()));
    QVERIFY(!await(server.downloadPackage(1, library.path())).value);
    m_server->setFault("/k1.zip", {});
    QCOMPARE(filesIn(library.path()), QStringList{"k1.zip"});
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("earlier"));
}

void TestCatalogue::untrustedCertificate()
{
    HttpsTestServer impostor(m_origin.path(), false);
    QVERIFY(impostor.start());
    QTemporaryDir library;
    ContentServer server(settingsFor(impostor.baseUrl()));

    QVERIFY(!await(server.fetchManifest()).value);
    QVERIFY(!await(server.packageSize(1)).value);
    const auto download = await(server.downloadPackage(1, library.path()));
    QVERIFY(!download.value);
    QVERIFY(!download.failure.isEmpty());
    QCOMPARE(filesIn(library.path()), QStringList{});
    QCOMPARE(impostor.requests(), QStringList{}); // nothing was asked of it
}

void TestCatalogue::localCopyRoundTrip()
{
    QTemporaryDir library;
    QCOMPARE(readLocalVersionText(library.path()), std::nullopt);

    const QByteArray first = R"({"version": 5, "titre": "Chansons françaises"})";
    storeLocalCopy(library.path(), first);
    QCOMPARE(readLocalVersionText(library.path()), std::optional<QString>("5"));
    const QByteArray second = R"({"version": "12"})";
    storeLocalCopy(library.path(), second);
    QCOMPARE(readLocalVersionText(library.path()), std::optional<QString>("12"));

    QFile copy(library.path() + "/update.json");
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), second); // the server's text, unchanged
    QCOMPARE(filesIn(library.path()), QStringList{"update.json"}); // no temporary left

    storeLocalCopy(library.path(), R"({"date": "x"})");
    QCOMPARE(readLocalVersionText(library.path()), std::optional<QString>("null"));

    // A body that is not clean UTF-8 is stored as the text it decodes to.
    storeLocalCopy(library.path(), "{\"version\": \"v\xff\"}");
    QCOMPARE(readLocalVersionText(library.path()), std::optional<QString>(QStringLiteral("v\uFFFD")));
}

void TestCatalogue::localCopyFaults()
{
    QTemporaryDir library;
    for (const QByteArray &bad : {QByteArray("[5]"), QByteArray("{\"version\": \"\xff\xfe\"}"), QByteArray("{")}) {
        QFile copy(library.path() + "/update.json");
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(bad);
        copy.close();
        QVERIFY_THROWS_EXCEPTION(ManifestError, readLocalVersionText(library.path()));
    }
    // A copy that cannot be written leaves the old one in place.
    QVERIFY_THROWS_EXCEPTION(RequestError, storeLocalCopy(library.path() + "/missing-folder", "{}"));
}

void TestCatalogue::probe()
{
    // Answers: a listening port.
    QTcpServer listening;
    QVERIFY(listening.listen(QHostAddress::LocalHost, 0));
    ConnectivityProbe reachable(QHostAddress::LocalHost, listening.serverPort());
    QCOMPARE(awaitFailure(reachable.check()), QString());

    // Refused: a port nobody listens on.
    ConnectivityProbe refused(QHostAddress::LocalHost, closedLoopbackPort());
    QVERIFY(!awaitFailure(refused.check()).isEmpty());

    // Silent: no answer within the time-out.
    SilentListener silentPort;
    QVERIFY(silentPort.isValid());
    ConnectivityProbe silent(QHostAddress::LocalHost, silentPort.port());
    QCOMPARE(awaitFailure(silent.check(400)), QString("timeout"));
}

QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
