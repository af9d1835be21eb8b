// The content server's operations, against an HTTPS origin in this process
// that can misbehave, plus the manifest's version and the local copy.
#include "await_future.h"
#include "catalogue/connectivity_probe.h"
#include "catalogue/content_server.h"
#include "catalogue/manifest.h"
#include "catalogue/response_head.h"
#include "catalogue/tls_trust.h"
#include "env_guard.h"
#include "https_test_server.h"
#include "silent_listener.h"
#include "skip_unless_ci.h"
#include "test_pki.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <cstdio>
#include <mutex>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vexalo;
using Fault = HttpsTestServer::Fault;

// Tests how manifests and packages are fetched, verified and stored, mostly by running a
// ContentServer against a local HTTPS origin. A typical transfer test sets a fault on one path,
// awaits the future, then compares the outcome, the files left in a temporary library and the
// requests the origin logged. The origin is shared, so init() puts its package, validator and
// faults back before each run. The program also puts its own fsync, fdatasync and rename before
// the system's to observe their order, and starts itself again as a child to test quitting in the
// middle of a download.
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(HttpsTestServer::Validator)

namespace {

// Byte i is the low byte of i * 131 + i / 7: for i = 8 that is 1048 + 1 = 1049, hence 25. The
// second term keeps the bytes from repeating every 256, so a block misplaced by that much shows up
// in a comparison.
QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 7) & 0xff);
    return bytes;
}

// Hidden files are listed too, so a temporary file with a leading dot would not go unnoticed. The
// names are sorted, so expected lists must be written in sorted order.
QStringList filesIn(const QString &dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

// Starts from the built-in settings rather than fromEnvironment(), so only the address differs
// from what the program ships with.
ContentSettings settingsFor(const QString &baseUrl)
{
    ContentSettings settings = ContentSettings::builtIn();
    settings.contentBaseUrl = baseUrl;
    return settings;
}

// A failed check in here returns from this helper only: the test is marked as failed, but its
// caller goes on. The file is closed on return, so the bytes can be read back at once.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file that cannot be opened reads as empty, so comparing it with a package that has bytes fails
// instead of needing a check of its own.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The hash is 64 lower-case hexadecimal digits, the form manifestPackageDigests() also gives out,
// so the two can be compared as bytes.
PackageDigest digestOf(const QByteArray &bytes)
{
    return {bytes.size(), QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()};
}

// Whether a future's failure was of the given class.
template<typename Error>
bool failedWith(const std::exception_ptr &exception)
{
    // An exception_ptr does not show its type, so it is thrown again and caught. Catching by
    // reference also accepts derived classes, which lets a test ask for a common base. A null
    // pointer, meaning no failure, gives false.
    try {
        if (exception)
            std::rethrow_exception(exception);
    } catch (const Error &) {
        return true;
    } catch (...) {
    }
    return false;
}

// The leftovers of a download that failed after bytes arrived: the part and
// its validator, never the package's own name.
const QStringList kResumable{"k1.zip.part", "k1.zip.part.validator"};

// The calls that put files on disk, as the code under test makes them:
// recorded while a test asks, then passed on to the system.
namespace durability {

// Guards the events, which transfer threads may add while the test's thread reads them. The
// recording flag is atomic so that the hooks can check it without taking the lock on each call.
std::mutex mutex;
QStringList events;
std::atomic<bool> recording{false};

// Asks the kernel which file a descriptor stands for. readlink does not end its result with a zero
// byte, so the returned length bounds the text; a failure gives an empty path. The path has its
// symbolic links resolved, which the paths it is compared with must match.
QString pathOf(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target);
    return length > 0 ? QFile::decodeName(QByteArray(target, int(length))) : QString();
}

void record(const QString &event)
{
    const std::lock_guard lock(mutex);
    events << event;
}

// The old events are cleared before recording is turned on, under the same lock that record()
// takes, so nothing from an earlier recording gets into the new one.
void start()
{
    const std::lock_guard lock(mutex);
    events.clear();
    recording = true;
}

QStringList stop()
{
    recording = false;
    const std::lock_guard lock(mutex);
    return events;
}

// RTLD_NEXT looks past this program for the following definition of the name. A plain call by name
// from within a hook would come back to the hook and recurse without end.
template<typename Function>
Function next(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace durability

// Threads of this process.
int threadCount()
{
    // Linux keeps one folder per thread under /proc/self/task, so counting the folders counts the
    // threads, the main one included.
    return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

extern "C" {

// A definition in the executable is found before the C library's when the program is linked at run
// time, so calls from the tested code and from Qt land here. The real function is looked up once.
// The event is recorded before the call is passed on, so the list follows the order in which the
// calls were begun.
int fsync(int fd)
{
    static const auto real = durability::next<int (*)(int)>("fsync");
    if (durability::recording)
        durability::record("fsync " + durability::pathOf(fd));
    return real(fd);
}

// Recorded under its own name, because flushedBeforeRename() accepts either call for the package's
// part but only fsync for the folder.
int fdatasync(int fd)
{
    static const auto real = durability::next<int (*)(int)>("fdatasync");
    if (durability::recording)
        durability::record("fdatasync " + durability::pathOf(fd));
    return real(fd);
}

// Records both paths as the caller gave them, unlike the two hooks above, which resolve a
// descriptor. noexcept matches the way the system header declares this function.
int rename(const char *from, const char *to) noexcept
{
    static const auto real = durability::next<int (*)(const char *, const char *)>("rename");
    if (durability::recording)
        durability::record(QStringLiteral("rename %1 %2").arg(QFile::decodeName(from), QFile::decodeName(to)));
    return real(from, to);
}

} // extern "C"

namespace {

// The child of quitDuringDownload(): a player whose user quits while a
// package comes, with its content server outliving the event loop, as one
// held by a routine that never resumes does. Exits with 0 when no transfer
// thread is left once the event loop has returned.
int quitMidDownload(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Counted once the application exists but before the content server does, so that threads the
    // application itself starts are not blamed on the transfer.
    const int threadsBefore = threadCount();
    // Never deleted, so the server's destructor cannot be what stops the transfer: only the end of
    // the event loop can.
    static ContentServer *server = new ContentServer(settingsFor(qEnvironmentVariable("VEXALO_TEST_BASE_URL")));
    const QByteArray sha256 = qgetenv("VEXALO_TEST_SHA256");
    server->downloadPackage(
        1, qEnvironmentVariable("VEXALO_TEST_FOLDER"),
        [](qint64 received, qint64) {
            // Waits for the first bytes before quitting, so that a transfer is truly under way and
            // leaves a part behind. If no byte ever came, the loop would go on until the parent's
            // wait ran out.
            if (received > 0)
                QCoreApplication::quit();
        },
        PackageDigest{qEnvironmentVariable("VEXALO_TEST_SIZE").toLongLong(), sha256});
    const int code = app.exec();
    const int threadsAfter = threadCount();
    // Status 3 tells a thread left running from an ordinary end, for which quit() makes exec()
    // return 0. The message goes to standard error, which the parent shows when its check fails.
    if (threadsAfter > threadsBefore) {
        std::fprintf(stderr, "%d threads still running after the event loop\n", threadsAfter - threadsBefore);
        return 3;
    }
    return code;
}

} // namespace

// A slot with a _data partner runs once for each row, and init() comes before each of those runs.
// The content server under test is made anew inside the tests, while the origin and the package's
// bytes are shared.
class TestCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void versionText_data();
    void versionText();
    void unreadableManifest_data();
    void unreadableManifest();
    void packageDigests_data();
    void packageDigests();

    void responseHead_data();
    void responseHead();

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
    void progressReachesCallerThread();
    void emptyBodyIsWritten();
    void brokenTransfers_data();
    void brokenTransfers();
    void silentServerStalls();
    void resumption_data();
    void resumption();
    void integrity_data();
    void integrity();
    void manifestBound_data();
    void manifestBound();
    void localFileFailures();
    void diskFull();
    void flushedBeforeRename();
    void resumedPartHashedBeforeRequest();
    void hostileOrigin_data();
    void hostileOrigin();
    void destroyedMidTransfer();
    void quitDuringDownload();
    void untrustedCertificate();
    void extraCertificatesAddToSystemStore();

    void localCopyRoundTrip();
    void localCopyFaults();

    void probe();

private:
    // The folder that m_server serves. It is declared first, hence destroyed last, so the files
    // outlive the server that reads them.
    QTemporaryDir m_origin;
    // 3145745 bytes: enough to arrive in several pieces and to overfill the 2 MiB disk of
    // diskFull(), with 17 odd bytes at the end so that the size is no round number of blocks.
    QByteArray m_package = patterned(3 * 1024 * 1024 + 17);
    std::unique_ptr<HttpsTestServer> m_server;
};

void TestCatalogue::initTestCase()
{
    QVERIFY(!TestPki::instance().caCertificate.isEmpty());
    // Done before any content server is made, since the origin's certificate is accepted only
    // through this authority.
    TestPki::trustTestCa();
    QFile manifest(m_origin.path() + "/update.json");
    QVERIFY(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"version": 3, "date": "2026-12-01"})");
    manifest.close();
    // The three packages hold the same bytes, so a digest of one fits the others. Packages 4 and 9
    // are left out on purpose: asking for them gives the 404 rows.
    for (const char *name : {"/k1.zip", "/k2.zip", "/k10.zip"}) {
        QFile package(m_origin.path() + name);
        QVERIFY(package.open(QIODevice::WriteOnly));
        package.write(m_package);
    }
    m_server = std::make_unique<HttpsTestServer>(m_origin.path());
    QVERIFY(m_server->start());
}

void TestCatalogue::init()
{
    // Every test starts from the package as served, free of faults.
    writeFile(m_origin.path() + "/k1.zip", m_package);
    // resumption() changes the validator and the package's bytes, and several tests end with their
    // fault still set. Without this reset their traces would reach the next test.
    m_server->setValidator(HttpsTestServer::Validator::ETag);
    for (const char *path : {"/update.json", "/k1.zip", "/k2.zip", "/k4.zip", "/k10.zip"})
        m_server->setFault(path, {});
}

void TestCatalogue::versionText_data()
{
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");

    // The text is kept close to what the manifest says, and the number is then read from that
    // text. Only a whole number that fits an int converts, so "05" gives 5 and "-2" gives -2,
    // while "7.0", "abc" and 99999999999 fall back to 1.
    QTest::newRow("integer") << QByteArray(R"({"version": 7})") << "7" << 7;
    QTest::newRow("string") << QByteArray(R"({"version": "7"})") << "7" << 7;
    QTest::newRow("zero-padded string") << QByteArray(R"({"version": "05"})") << "05" << 5;
    QTest::newRow("fraction") << QByteArray(R"({"version": 7.0})") << "7.0" << 1;
    QTest::newRow("exponent") << QByteArray(R"({"version": 7e0})") << "7.0" << 1;
    QTest::newRow("string with fraction") << QByteArray(R"({"version": "7.5"})") << "7.5" << 1;
    QTest::newRow("null") << QByteArray(R"({"version": null})") << "null" << 1;
    QTest::newRow("true") << QByteArray(R"({"version": true})") << "true" << 1;
    QTest::newRow("missing") << QByteArray(R"({"other": 9})") << "null" << 1;
    // An array or object is not written out: a short placeholder takes its place, and as it is no
    // number the version becomes 1.
    QTest::newRow("array member") << QByteArray(R"({"version": [7]})") << "[…]" << 1;
    QTest::newRow("object member") << QByteArray(R"({"version": {"n": 7}})") << "{…}" << 1;
    QTest::newRow("negative") << QByteArray(R"({"version": -2})") << "-2" << -2;
    QTest::newRow("text") << QByteArray(R"({"version": "abc"})") << "abc" << 1;
    QTest::newRow("too large") << QByteArray(R"({"version": 99999999999})") << "99999999999" << 1;
}

void TestCatalogue::versionText()
{
    QFETCH(QByteArray, manifest);
    QFETCH(QString, text);
    QFETCH(int, number);
    // The two functions are checked as a chain: the number comes from the text just compared, not
    // from the manifest directly.
    QCOMPARE(manifestVersionText(manifest), text);
    QCOMPARE(versionNumber(manifestVersionText(manifest)), number);
}

void TestCatalogue::unreadableManifest_data()
{
    QTest::addColumn<QByteArray>("manifest");
    // A top level that is not an object throws, even when an object with a version lies inside it.
    // An object that merely lacks the version is readable and gives "null", as versionText_data()
    // shows.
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

void TestCatalogue::responseHead_data()
{
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QByteArray>("validator");

    // In these rows a status of 0 stands for a code that could not be read, and a length of -1 for
    // one that is absent or unusable. Header names match in any case, and lines may come with or
    // without their line ending.
    QTest::newRow("plain") << QByteArrayList{"HTTP/1.1 200 OK\r\n", "content-length: 12\r\n", "ETag: \"abc\"\r\n"}
                           << 200 << qint64(12) << QByteArray("\"abc\"");
    QTest::newRow("HTTP/2, no reason") << QByteArrayList{"HTTP/2 206\r\n", "Last-Modified: Tue\r\n"} << 206
                                       << qint64(-1) << QByteArray("Tue");
    // A new status line starts the head over. The redirect's length 5 must give way to 9, and its
    // ETag must vanish although the final response brings none: it would vouch for another body.
    QTest::newRow("final response after a redirect")
        << QByteArrayList{"HTTP/1.1 302 Found", "Location: /k2.zip", "Content-Length: 5", "ETag: \"old\"",
                          "HTTP/1.1 200 OK", "Content-Length: 9"}
        << 200 << qint64(9) << QByteArray();
    // A weak ETag does not promise identical bytes, so it cannot vouch for a partial download, and
    // the modification date is taken instead.
    QTest::newRow("weak ETag gives way") << QByteArrayList{"HTTP/1.1 200 OK", "ETag: W/\"a\"", "Last-Modified: Mon"}
                                         << 200 << qint64(-1) << QByteArray("Mon");
    // A bad status line spoils only the status: the length that follows is still read as 3.
    QTest::newRow("four-digit code") << QByteArrayList{"HTTP/1.1 2000 OK", "Content-Length: 3"} << 0 << qint64(3)
                                     << QByteArray();
    QTest::newRow("code not a number") << QByteArrayList{"HTTP/1.1 2x0 OK"} << 0 << qint64(-1) << QByteArray();
    // The leading space marks an old-style continuation line. It must not pass for a header of its
    // own, so the length stays at -1 and the ETag before it is left as it was.
    QTest::newRow("folded line is no header")
        << QByteArrayList{"HTTP/1.1 200 OK", "ETag: \"a\"", " Content-Length: 9"} << 200 << qint64(-1)
        << QByteArray("\"a\"");
    // Only plain digits count as a length. The sign here and the twenty digits of the next row,
    // too many for 64 bits, both give -1 rather than a wrong or wrapped number.
    QTest::newRow("signed length") << QByteArrayList{"HTTP/1.1 200 OK", "Content-Length: +5"} << 200 << qint64(-1)
                                   << QByteArray();
    QTest::newRow("huge length") << QByteArrayList{"HTTP/1.1 200 OK", "Content-Length: 99999999999999999999"} << 200
                                 << qint64(-1) << QByteArray();
    // The useful lines come first, then 100000 padding lines, more than five million bytes in all.
    // What was read at the start must still stand after them.
    QByteArrayList endless{"HTTP/1.1 200 OK", "Content-Length: 7", "ETag: \"e\""};
    for (int i = 0; i < 100000; ++i)
        endless << "X-Padding-" + QByteArray::number(i) + ": " + QByteArray(40, 'p');
    QTest::newRow("endless head") << endless << 200 << qint64(7) << QByteArray("\"e\"");
}

void TestCatalogue::responseHead()
{
    QFETCH(QByteArrayList, lines);
    QFETCH(int, status);
    QFETCH(qint64, length);
    QFETCH(QByteArray, validator);
    ResponseHead head;
    // Lines are given one at a time, as they would come off the connection, and the results are
    // read only after the last one.
    for (const QByteArray &line : lines)
        head.addLine(line);
    QCOMPARE(head.status(), status);
    QCOMPARE(head.contentLength(), length);
    QCOMPARE(head.validator(), validator);
}

void TestCatalogue::baseUrlOverride_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected"); // empty: the built-in value stays

    QTest::newRow("https") << "https://cdn.example.org/karaoke" << "https://cdn.example.org/karaoke";
    // The slash goes because the addresses are built by adding "/k1.zip" and the like to the base,
    // which would otherwise contain two slashes in a row.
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
    // A refused value is not repaired: the built-in address is used whole, as if the variable were
    // not set.
    QCOMPARE(ContentSettings::fromEnvironment().contentBaseUrl, expected.isEmpty() ? builtIn : expected);
}

void TestCatalogue::probeTarget_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    // Without a port the target gets 53. An IPv6 address is itself full of colons, so a port can
    // follow it only after brackets: "::1" is all address, while "[::1]:853" splits into ::1 and
    // 853.
    QTest::newRow("address") << "1.1.1.1" << true << "1.1.1.1" << 53;
    QTest::newRow("address and port") << "127.0.0.1:5353" << true << "127.0.0.1" << 5353;
    QTest::newRow("IPv6") << "::1" << true << "::1" << 53;
    QTest::newRow("IPv6 and port") << "[::1]:853" << true << "::1" << 853;
    QTest::newRow("host name refused") << "dns.example.org" << false << "" << 0;
    // 99999 is above 65535, the highest port. The whole target is refused, rather than keeping the
    // address and using the default port.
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
    // The two outputs are compared only on success, so nothing is promised about them after a
    // refusal.
    if (accepted) {
        QCOMPARE(parsedHost, host);
        QCOMPARE(int(parsedPort), port);
    }
    EnvGuard env;
    env.set("VEXALO_PROBE_HOST", value.toUtf8());
    const ContentSettings settings = ContentSettings::fromEnvironment();
    // The same text is also passed through the environment, where a refusal must leave the
    // built-in host in place.
    QCOMPARE(settings.probeHost, accepted ? host : ContentSettings::builtIn().probeHost);
}

void TestCatalogue::packageUrls()
{
    const ContentSettings settings = settingsFor("https://cdn.example.org/base");
    QCOMPARE(settings.manifestUrl().toString(), "https://cdn.example.org/base/update.json");
    // Numbers are written without padding, so 1 gives k1.zip and 10 gives k10.zip. The manifest's
    // digests go by the same names, which is why "k01.zip" is refused among them.
    QCOMPARE(settings.packageUrl(1).toString(), "https://cdn.example.org/base/k1.zip");
    QCOMPARE(settings.packageUrl(10).toString(), "https://cdn.example.org/base/k10.zip");
}

void TestCatalogue::manifestStatuses_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("status");
    QTest::newRow("200") << Fault{} << 200;
    // An HTTP error is still an answer: the future yields a value that carries the status. Only a
    // request that gets no complete answer ends in an exception.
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
    // Cleared before the checks, because a failed check leaves the function at once.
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
    // The length is handed over as the text of the header, even for an error answer, whose 9 bytes
    // are those of its own body. It is therefore only a package's size when the status is 200.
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
    // Takes the number out of the path: "/k1.zip" without its first two characters is "1.zip", and
    // without its last four "1".
    const auto response = await(server.packageSize(path.mid(2).chopped(4).toInt()));
    m_server->setFault(path, {});
    QVERIFY2(response.value, qPrintable(response.failure));
    QCOMPARE(response.value->status, status);
    QCOMPARE(response.value->contentLength, length);
    // The size must be asked for with HEAD, which brings the headers without the package.
    QVERIFY(m_server->requests().contains("HEAD " + path));
}

void TestCatalogue::downloads_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("status");     // 0: the request fails
    QTest::addColumn<bool>("declared");
    QTest::addColumn<QStringList>("files"); // what the library folder holds after

    const QStringList none;
    QTest::newRow("whole body") << 1 << Fault{} << 200 << true << QStringList{"k1.zip"};
    QTest::newRow("package 10") << 10 << Fault{} << 200 << true << QStringList{"k10.zip"};
    // Chunked answers name no length, so declaredLength and the second figure of the progress are
    // 0 here, while the body is still saved whole.
    QTest::newRow("chunked") << 2 << Fault{Fault::Chunked} << 200 << false << QStringList{"k2.zip"};
    QTest::newRow("slow first byte") << 1 << Fault{Fault::SlowFirstByte, 200, 700} << 200 << true
                                     << QStringList{"k1.zip"};
    // An error status writes nothing at all, whereas a body that breaks off, in the last two rows,
    // leaves the part and its validator.
    QTest::newRow("404") << 4 << Fault{} << 404 << false << none;
    QTest::newRow("500") << 1 << Fault{Fault::Status, 500} << 500 << false << none;
    QTest::newRow("cut short") << 1 << Fault{Fault::CutShort} << 0 << true << kResumable;
    QTest::newRow("reset mid-body") << 1 << Fault{Fault::Reset} << 0 << true << kResumable;
}

void TestCatalogue::downloads()
{
    QFETCH(int, number);
    QFETCH(Fault, fault);
    QFETCH(int, status);
    QFETCH(bool, declared);
    QFETCH(QStringList, files);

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
    QCOMPARE(filesIn(library.path()), files);
    // The checks below need a finished package, which only a 200 leaves.
    if (status != 200)
        return;

    QFile file(library.path() + path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == m_package);
    QCOMPARE(response.value->receivedBytes, m_package.size());
    QCOMPARE(response.value->declaredLength, declared ? m_package.size() : 0);
    // Progress grows up to the whole body, the last figures exact.
    QVERIFY(!chunks.isEmpty());
    // Strictly greater: a figure reported twice would fail as much as one that goes back.
    for (qsizetype i = 1; i < chunks.size(); ++i)
        QVERIFY(chunks[i].first > chunks[i - 1].first);
    // The final call must carry the exact total, so both figures are 3145745 for a declared body,
    // and 3145745 with 0 for a chunked one.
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
    // The new bytes went into the part, which is why the earlier k1.zip is still there beside the
    // two leftovers.
    QCOMPARE(filesIn(library.path()), QStringList{"k1.zip"} + kResumable);
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("earlier"));
}

void TestCatalogue::untrustedCertificate()
{
    // This origin's certificate does not come from the trusted test authority, so all three
    // operations have to fail against it.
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
    // The certificate is judged during the TLS handshake, before any request is sent. An entry
    // here would mean that the client had spoken to a server it does not trust.
    QCOMPARE(impostor.requests(), QStringList{}); // nothing was asked of it
}

void TestCatalogue::packageDigests_data()
{
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<QList<int>>("numbers"); // the packages with a digest

    // A SHA-256 hash written in hexadecimal has 64 digits, so this is well formed although it
    // belongs to no real package.
    const QByteArray hash(64, 'a');
    // Wraps one entry in a whole manifest: the name k1.zip and the body 5 give {"version": 3,
    // "packages": {"k1.zip": 5}}.
    const auto entry = [&](const QByteArray &name, const QByteArray &body) {
        return QByteArray(R"({"version": 3, "packages": {")") + name + "\": " + body + "}}";
    };
    QTest::newRow("no member") << QByteArray(R"({"version": 3})") << QList<int>{};
    QTest::newRow("not an object") << QByteArray(R"({"version": 3, "packages": [1]})") << QList<int>{};
    QTest::newRow("valid") << entry("k12.zip", R"({"size": 5, "sha256": ")" + hash + "\"}") << QList<int>{12};
    // Zero is a valid size, in keeping with emptyBodyIsWritten(), where a package without bytes is
    // saved as one.
    QTest::newRow("size zero") << entry("k1.zip", R"({"size": 0, "sha256": ")" + hash + "\"}") << QList<int>{1};
    QTest::newRow("negative size") << entry("k1.zip", R"({"size": -5, "sha256": ")" + hash + "\"}") << QList<int>{};
    QTest::newRow("fractional size") << entry("k1.zip", R"({"size": 5.5, "sha256": ")" + hash + "\"}")
                                     << QList<int>{};
    QTest::newRow("size as text") << entry("k1.zip", R"({"size": "5", "sha256": ")" + hash + "\"}") << QList<int>{};
    QTest::newRow("short hash") << entry("k1.zip", R"({"size": 5, "sha256": "abc"})") << QList<int>{};
    QTest::newRow("hash not hex") << entry("k1.zip", R"({"size": 5, "sha256": ")" + QByteArray(64, 'g') + "\"}")
                                  << QList<int>{};
    QTest::newRow("no hash") << entry("k1.zip", R"({"size": 5})") << QList<int>{};
    QTest::newRow("leading zero") << entry("k01.zip", R"({"size": 5, "sha256": ")" + hash + "\"}") << QList<int>{};
    QTest::newRow("other name") << entry("videos.zip", R"({"size": 5, "sha256": ")" + hash + "\"}")
                                << QList<int>{};
    QTest::newRow("entry not an object") << entry("k1.zip", "5") << QList<int>{};
    // An unusable entry takes only itself out: k2 has no hash and is dropped, while 1 and 3 stay.
    // This manifest has no version, so the test expects "null" for it.
    QTest::newRow("good beside bad")
        << QByteArray(R"({"packages": {"k1.zip": {"size": 1, "sha256": ")" + hash
                      + R"("}, "k2.zip": {"size": 2}, "k3.zip": {"size": 3, "sha256": ")" + hash + R"("}}})")
        << QList<int>{1, 3};
}

void TestCatalogue::packageDigests()
{
    QFETCH(QByteArray, manifest);
    QFETCH(QList<int>, numbers);
    const QHash<int, PackageDigest> digests = manifestPackageDigests(manifest);
    QList<int> found = digests.keys();
    // QHash gives its keys in no fixed order, so they are sorted before the comparison.
    std::sort(found.begin(), found.end());
    QCOMPARE(found, numbers);
    for (const PackageDigest &digest : digests) {
        QVERIFY(digest.size >= 0);
        QCOMPARE(digest.sha256, QByteArray(64, 'a'));
    }
    // The version reads as ever beside it.
    QCOMPARE(manifestVersionText(manifest), manifest.contains("version") ? "3" : "null");

    // Upper-case hexadecimal comes out in lower case; an unreadable manifest throws.
    const auto upper = manifestPackageDigests(R"({"packages": {"k1.zip": {"size": 1, "sha256": ")"
                                              + QByteArray(64, 'B') + "\"}}}");
    // Hashes are brought to one case so that a plain comparison with a computed digest works
    // however the manifest was written.
    QCOMPARE(upper.value(1).sha256, QByteArray(64, 'b'));
    QVERIFY_THROWS_EXCEPTION(ManifestError, manifestPackageDigests("[1]"));
}

void TestCatalogue::progressReachesCallerThread()
{
    // A body that comes in many pieces: the figures arrive on this thread,
    // growing, the exact final ones last, before the future completes.
    m_server->setFault("/k1.zip", {Fault::Trickle, 200, 5});
    QTemporaryDir library;
    ContentServer server(settingsFor(m_server->baseUrl()));
    QList<std::pair<qint64, qint64>> chunks;
    bool otherThread = false;
    bool afterCompletion = false;
    auto future = server.downloadPackage(1, library.path(), [&](qint64 received, qint64 declared) {
        // thread() is the thread this test object lives in, the one that started the download. One
        // call from elsewhere is enough to set the flag for good.
        otherThread = otherThread || QThread::currentThread() != thread();
        chunks.append({received, declared});
    });
    // The continuation runs through the event loop of the server's thread. It notes whether
    // progress had already come by then, so the flag stays false if the future completes before
    // the first figures.
    future.then(&server, [&](const DownloadResponse &) { afterCompletion = !chunks.isEmpty(); });
    const auto response = await(future);
    QVERIFY2(response.value, qPrintable(response.failure));
    // Polled, because the continuation may still be waiting in the event loop when await()
    // returns.
    QTRY_VERIFY(afterCompletion);
    QVERIFY(!otherThread);
    QVERIFY(chunks.size() >= 2);
    for (qsizetype i = 1; i < chunks.size(); ++i)
        QVERIFY(chunks[i].first > chunks[i - 1].first);
    QCOMPARE(chunks.last(), std::make_pair(qint64(m_package.size()), qint64(m_package.size())));
}

void TestCatalogue::emptyBodyIsWritten()
{
    // A 200 without a body is an empty package, written as such.
    writeFile(m_origin.path() + "/k7.zip", {});
    QTemporaryDir library;
    ContentServer server(settingsFor(m_server->baseUrl()));
    const auto response = await(server.downloadPackage(7, library.path()));
    QVERIFY2(response.value, qPrintable(response.failure));
    QCOMPARE(response.value->status, 200);
    // The package appears under its final name with no part beside it, just as a larger one would.
    QCOMPARE(filesIn(library.path()), QStringList{"k7.zip"});
    QCOMPARE(QFileInfo(library.path() + "/k7.zip").size(), 0);
    QFile::remove(m_origin.path() + "/k7.zip");
}

void TestCatalogue::brokenTransfers_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("serverOnBothLoopbacks");
    QTest::addColumn<QString>("order"); // the addresses that localhost gives, in order

    // localhost resolving to ::1 first, as on a stock system, to 127.0.0.1
    // first, and to ::1 first while the server listens on 127.0.0.1 alone.
    const QList<std::tuple<const char *, bool, QString>> hosts{
        {"::1 first", true, "[::1],127.0.0.1"},
        {"127.0.0.1 first", true, "127.0.0.1,[::1]"},
        {"::1 first, server on IPv4", false, "[::1],127.0.0.1"},
    };
    for (const auto &[host, both, order] : hosts) {
        QTest::addRow("cut, %s", host) << Fault{Fault::CutShort} << both << order;
        QTest::addRow("reset, %s", host) << Fault{Fault::Reset} << both << order;
        QTest::addRow("stalled, %s", host) << Fault{Fault::Stall} << both << order;
    }
}

void TestCatalogue::brokenTransfers()
{
    QFETCH(Fault, fault);
    QFETCH(bool, serverOnBothLoopbacks);
    QFETCH(QString, order);

    // Uses an origin of its own, because the addresses it listens on are chosen at its start and
    // m_server is already running.
    HttpsTestServer origin(m_origin.path());
    QVERIFY(origin.start(serverOnBothLoopbacks));
    origin.setFault("/k1.zip", fault);
    QTemporaryDir library;
    ContentServer server(settingsFor(origin.baseUrl()));
    HttpOptions options = server.httpOptions();
    options.pinnedAddresses = {QStringLiteral("localhost:%1:%2").arg(origin.port()).arg(order)};
    // Only the stalled body may wait for the stall limit; a cut or a reset
    // must be noticed at once.
    const bool stalls = fault.kind == Fault::Stall;
    options.stallLimit = stalls ? std::chrono::milliseconds(1500) : std::chrono::milliseconds(30000);
    server.setHttpOptions(options);

    // The waits are set against the stall limits. A cut or a reset gets 2000 ms, far below its
    // limit of 30000, so it cannot pass by merely stalling; a stalled body gets 5000 ms for a
    // limit of 1500.
    const auto response = await(server.downloadPackage(1, library.path()), stalls ? 5000 : 2000);
    // The request went where the order and the listening sockets send it.
    QCOMPARE(origin.log().size(), 1);
    // IPv6 is expected only if it comes first in the list and the server listens there too;
    // otherwise the connection must have come over IPv4.
    const bool overIpv6 = serverOnBothLoopbacks && order.startsWith(u'[');
    QCOMPARE(origin.log().first().peer, overIpv6 ? QHostAddress(QHostAddress::LocalHostIPv6)
                                                 : QHostAddress(QHostAddress::LocalHost));
    QVERIFY(!response.value);
    QVERIFY2(failedWith<RequestError>(response.exception), qPrintable(response.failure));
    if (stalls)
        QVERIFY2(response.failure.contains(u"rien envoyé depuis 1500 ms"), qPrintable(response.failure));
    // What arrived stays to be resumed.
    QCOMPARE(filesIn(library.path()), kResumable);
    const qint64 kept = QFileInfo(library.path() + "/k1.zip.part").size();
    QVERIFY(kept > 0 && kept <= m_package.size() / 2);
}

void TestCatalogue::silentServerStalls()
{
    // A server that never answers counts as stalled from the first moment.
    SilentListener silent;
    QVERIFY(silent.isValid());
    QTemporaryDir library;
    ContentServer server(settingsFor(QStringLiteral("https://127.0.0.1:%1").arg(silent.port())));
    HttpOptions options = server.httpOptions();
    // Short enough for both requests below to run into it well within the 5000 ms each is allowed.
    options.stallLimit = std::chrono::milliseconds(400);
    server.setHttpOptions(options);
    const auto manifest = await(server.fetchManifest(), 5000);
    QVERIFY2(manifest.failure.contains(u"rien envoyé depuis 400 ms"), qPrintable(manifest.failure));
    const auto download = await(server.downloadPackage(1, library.path()), 5000);
    QVERIFY2(download.failure.contains(u"rien envoyé"), qPrintable(download.failure));
    // Not a single byte came, so there is nothing to resume and not even an empty part may be
    // left.
    QCOMPARE(filesIn(library.path()), QStringList{});
}

void TestCatalogue::resumption_data()
{
    using Validator = HttpsTestServer::Validator;
    QTest::addColumn<Validator>("validator");
    QTest::addColumn<Fault>("secondFault");
    QTest::addColumn<bool>("contentChanges"); // the package changes between the attempts
    QTest::addColumn<bool>("resumed");        // the rest was appended to the part
    QTest::addColumn<int>("gets");            // GET requests of the second attempt

    QTest::newRow("206 appends") << Validator::ETag << Fault{} << false << true << 1;
    QTest::newRow("206 after Last-Modified") << Validator::LastModified << Fault{} << false << true << 1;
    // The server answers the request for the rest with the whole package. That body replaces the
    // part, so no second request is needed.
    QTest::newRow("answered 200") << Validator::ETag << Fault{Fault::IgnoreRange} << false << false << 1;
    // The content has changed, so the If-Range condition no longer holds and the server sends the
    // whole new package in the same answer.
    QTest::newRow("validator changed") << Validator::ETag << Fault{} << true << false << 1;
    // A 416 brings no usable body, so the package is asked for again from its start, which makes
    // two requests.
    QTest::newRow("416") << Validator::ETag << Fault{Fault::NoRange} << false << false << 2;
    // The server sends the end of the new package although the part belongs to the old one. The
    // joined bytes do not match the digest, and the package is fetched whole in a second request.
    QTest::newRow("206 of other bytes") << Validator::ETag << Fault{Fault::IgnoreIfRange} << true << false << 2;
}

void TestCatalogue::resumption()
{
    using Validator = HttpsTestServer::Validator;
    QFETCH(Validator, validator);
    QFETCH(Fault, secondFault);
    QFETCH(bool, contentChanges);
    QFETCH(bool, resumed);
    QFETCH(int, gets);

    m_server->setValidator(validator);
    QTemporaryDir library;
    ContentServer server(settingsFor(m_server->baseUrl()));

    // The first attempt is cut at 40 %: the part and its validator stay.
    m_server->setFault("/k1.zip", {Fault::CutShort, 200, 0, 40});
    QVERIFY(!await(server.downloadPackage(1, library.path(), {}, digestOf(m_package))).value);
    QCOMPARE(filesIn(library.path()), kResumable);
    // 40 % of 3145745 bytes is 1258298, so the second attempt has to ask for "bytes=1258298-".
    const qint64 cut = m_package.size() * 40 / 100;
    QCOMPARE(QFileInfo(library.path() + "/k1.zip.part").size(), cut);

    QByteArray served = m_package;
    if (contentChanges) {
        // Reversing the bytes changes the content but not its size, so a client that compared only
        // lengths would not notice.
        std::reverse(served.begin(), served.end());
        writeFile(m_origin.path() + "/k1.zip", served);
    }
    m_server->setFault("/k1.zip", secondFault);
    // The origin's log runs on through all the tests; remembering its size lets the second
    // attempt's requests be taken out alone.
    const qsizetype before = m_server->log().size();
    QList<qint64> progress;
    const auto response = await(server.downloadPackage(
        1, library.path(), [&](qint64 received, qint64) { progress << received; }, digestOf(served)));
    QVERIFY2(response.value, qPrintable(response.failure));

    // Byte for byte the package as served, under its own name, nothing else.
    QCOMPARE(response.value->status, 200);
    QCOMPARE(filesIn(library.path()), QStringList{"k1.zip"});
    QVERIFY(readFile(library.path() + "/k1.zip") == served);
    QCOMPARE(response.value->receivedBytes, served.size());
    QCOMPARE(response.value->declaredLength, served.size());

    // The second attempt asked for the rest, under the first response's validator.
    const QList<HttpsTestServer::Request> requests = m_server->log().mid(before);
    QCOMPARE(requests.size(), gets);
    QCOMPARE(requests.first().headers.value("range"), "bytes=" + QByteArray::number(cut) + '-');
    // The condition must name the package as first seen, even in the rows where the origin now
    // serves other bytes.
    QCOMPARE(requests.first().headers.value("if-range"), m_server->validatorOf(m_package));
    if (gets > 1)
        QVERIFY(!requests.last().headers.contains("range")); // started over
    // The origin's log shows how the transfer really ended, 206 for a resumed one, while the
    // caller is told 200 in both cases.
    QCOMPARE(requests.last().status, resumed ? 206 : 200);
    // Progress counts the whole package: a resumed one starts at the part.
    QVERIFY(!progress.isEmpty());
    if (resumed)
        QVERIFY(progress.first() >= cut);
    QCOMPARE(progress.last(), served.size());
}

void TestCatalogue::integrity_data()
{
    QTest::addColumn<qint64>("sizeDelta");
    QTest::addColumn<bool>("hashMatches");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("matching") << qint64(0) << true << true;
    QTest::newRow("hash mismatch") << qint64(0) << false << false;
    // The difference is applied to the expected size, not to the served package: -1000 makes the
    // digest announce 3144745 bytes while 3145745 arrive. The hash still matches in both size
    // rows, so the size alone must bring the refusal.
    QTest::newRow("larger than said") << qint64(-1000) << true << false;
    QTest::newRow("smaller than said") << qint64(1000) << true << false;
}

void TestCatalogue::integrity()
{
    QFETCH(qint64, sizeDelta);
    QFETCH(bool, hashMatches);
    QFETCH(bool, accepted);

    PackageDigest expected = digestOf(m_package);
    expected.size += sizeDelta;
    if (!hashMatches)
        expected.sha256 = QCryptographicHash::hash("other", QCryptographicHash::Sha256).toHex();
    QTemporaryDir library;
    ContentServer server(settingsFor(m_server->baseUrl()));
    const auto response = await(server.downloadPackage(1, library.path(), {}, expected));
    if (accepted) {
        QVERIFY2(response.value, qPrintable(response.failure));
        QCOMPARE(filesIn(library.path()), QStringList{"k1.zip"});
        return;
    }
    QVERIFY(!response.value);
    // The transfer itself went well, so the failure has to be of its own class, distinct from the
    // RequestError of a broken connection.
    QVERIFY2(failedWith<IntegrityError>(response.exception), qPrintable(response.failure));
    QVERIFY2(response.failure.contains(u"k1.zip reçu ne correspond pas au catalogue"), qPrintable(response.failure));
    QCOMPARE(filesIn(library.path()), QStringList{}); // nothing kept, not even to resume
}

void TestCatalogue::manifestBound_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("accepted");

    const qint64 limit = ContentServer::kManifestMaxSize;
    // A declared length can be refused from the headers, but a chunked body announces none and
    // must be counted as it comes. Both forms are therefore tried at the limit, one byte above it
    // and far beyond it.
    for (const auto &[form, fault] : {std::pair{"declared", Fault{}}, std::pair{"chunked", Fault{Fault::Chunked}}}) {
        QTest::addRow("1 MiB, %s", form) << limit << fault << true;
        QTest::addRow("1 MiB and a byte, %s", form) << limit + 1 << fault << false;
        QTest::addRow("5 MiB, %s", form) << 5 * limit << fault << false;
    }
}

void TestCatalogue::manifestBound()
{
    QFETCH(qint64, size);
    QFETCH(Fault, fault);
    QFETCH(bool, accepted);

    QTemporaryDir origin;
    QByteArray manifest = R"({"version": 4, "pad": ")";
    // Fills the text up to the exact size, with 2 bytes kept for the closing quote and brace. The
    // opening takes 23, so a size of 1048576 needs 1048551 letters. The result is valid JSON,
    // which leaves the size as the only ground for refusal.
    manifest += QByteArray(size - manifest.size() - 2, 'x') + "\"}";
    QCOMPARE(manifest.size(), size);
    writeFile(origin.path() + "/update.json", manifest);
    HttpsTestServer large(origin.path());
    QVERIFY(large.start());
    large.setFault("/update.json", fault);
    ContentServer server(settingsFor(large.baseUrl()));
    const auto response = await(server.fetchManifest());
    if (accepted) {
        QVERIFY2(response.value, qPrintable(response.failure));
        QCOMPARE(versionNumber(manifestVersionText(response.value->body)), 4);
        return;
    }
    QVERIFY(!response.value);
    QVERIFY2(failedWith<RequestError>(response.exception), qPrintable(response.failure));
    QVERIFY2(response.failure.contains(u"le manifeste dépasse 1 Mio"), qPrintable(response.failure));
}

void TestCatalogue::localFileFailures()
{
    // A folder that cannot take the package: the failure names the file, and
    // is no failure of the request.
    QTemporaryDir library;
    const QString missing = library.path() + "/missing";
    ContentServer server(settingsFor(m_server->baseUrl()));
    const auto download = await(server.downloadPackage(1, missing));
    QVERIFY(!download.value);
    QVERIFY2(failedWith<LocalFileError>(download.exception), qPrintable(download.failure));
    // The path in the message is that of the part, since this is the file a download writes first.
    QVERIFY2(download.failure.contains(missing + "/k1.zip.part"), qPrintable(download.failure));

    // Another status writes nothing, so the folder is not even looked at.
    const auto absent = await(server.downloadPackage(4, missing));
    QVERIFY2(absent.value, qPrintable(absent.failure));
    QCOMPARE(absent.value->status, 404);

    // A local copy that cannot be read (here a folder in its place) is a
    // local failure, not a manifest's.
    QVERIFY(QDir(library.path()).mkdir("update.json"));
    QVERIFY_THROWS_EXCEPTION(LocalFileError, readLocalVersionText(library.path()));
}

void TestCatalogue::diskFull()
{
    // A library on a disk too small for the package: the failure says the
    // disk is full, the bytes that fitted stay with their validator, and once
    // room is made the next download goes on from there.
    if (::geteuid() != 0)
        SKIP_UNLESS_CI("mounting a small disk needs root");
    QTemporaryDir library;
    const QByteArray path = QFile::encodeName(library.path());
    // The disk of 2 MiB is smaller than the package, so writing must fail partway, after some
    // bytes have been saved.
    if (::mount("tmpfs", path.constData(), "tmpfs", 0, "size=2m") != 0)
        SKIP_UNLESS_CI("no tmpfs can be mounted here");
    // Declared after the temporary folder, so it runs first: the disk is gone before the folder is
    // removed. MNT_DETACH takes it out of the tree even if something still uses it.
    const auto unmount = qScopeGuard([&] { ::umount2(path.constData(), MNT_DETACH); });
    ContentServer server(settingsFor(m_server->baseUrl()));

    const auto full = await(server.downloadPackage(1, library.path(), {}, digestOf(m_package)));
    QVERIFY(!full.value);
    QVERIFY2(failedWith<DiskFullError>(full.exception), qPrintable(full.failure));
    QVERIFY2(full.failure.contains(library.path() + "/k1.zip.part") && full.failure.contains(u"plus de place"),
             qPrintable(full.failure));
    QCOMPARE(filesIn(library.path()), kResumable);
    const QByteArray kept = readFile(library.path() + "/k1.zip.part");
    QVERIFY(kept.size() > 0 && kept.size() < m_package.size());
    // The part must be an exact beginning of the package. A gap or a doubled piece would spoil
    // what the next download adds to it.
    QVERIFY(kept == m_package.left(kept.size())); // what reached the disk, exactly

    // A remount enlarges the same file system and keeps its files, so the part from the first
    // attempt is still there to be resumed.
    QCOMPARE(::mount("tmpfs", path.constData(), "tmpfs", MS_REMOUNT, "size=8m"), 0);
    const qsizetype before = m_server->log().size();
    const auto resumed = await(server.downloadPackage(1, library.path(), {}, digestOf(m_package)));
    QVERIFY2(resumed.value, qPrintable(resumed.failure));
    // One more request, and not two: the rest was asked for from the first missing byte and
    // accepted without starting over.
    QCOMPARE(m_server->log().size(), before + 1);
    QCOMPARE(m_server->log().last().headers.value("range"), "bytes=" + QByteArray::number(kept.size()) + '-');
    QCOMPARE(m_server->log().last().status, 206);
    QCOMPARE(filesIn(library.path()), QStringList{"k1.zip"});
    QVERIFY(readFile(library.path() + "/k1.zip") == m_package);
}

void TestCatalogue::flushedBeforeRename()
{
    // The package's bytes reach the disk before it takes its name, and the
    // rename reaches it after: a power cut never leaves a k1.zip that is
    // short or empty.
    QTemporaryDir library;
    // The recorded descriptors give paths with their links resolved. If the temporary folder lay
    // behind a symbolic link, the events would not match its plain path.
    const QString folder = QFileInfo(library.path()).canonicalFilePath();
    const QString part = folder + "/k1.zip.part";
    ContentServer server(settingsFor(m_server->baseUrl()));
    durability::start();
    const auto response = await(server.downloadPackage(1, folder, {}, digestOf(m_package)));
    const QStringList events = durability::stop();
    QVERIFY2(response.value, qPrintable(response.failure));

    // Either call puts the file's content on the disk, so whichever was recorded is accepted.
    qsizetype flushed = events.indexOf("fdatasync " + part);
    if (flushed < 0)
        flushed = events.indexOf("fsync " + part);
    const qsizetype renamed = events.indexOf(QStringLiteral("rename %1 %2/k1.zip").arg(part, folder));
    // The last flush of the folder is the one that counts, since an earlier one, before the
    // rename, would not cover the new name.
    const qsizetype folderFlushed = events.lastIndexOf("fsync " + folder);
    // A missing event has index -1 and breaks this chain at some point, so it proves that all
    // three happened as well as their order.
    QVERIFY2(flushed >= 0 && flushed < renamed && renamed < folderFlushed, qPrintable(events.join(u'\n')));
}

void TestCatalogue::resumedPartHashedBeforeRequest()
{
    // A part to resume against a digest is read before the request goes out:
    // once the server answers, its body is read without a pause, which a
    // server's send time-out would otherwise cut, again at every attempt.
    // The part's access time tells when it was read.
    QTemporaryDir library;
    const qint64 cut = m_package.size() / 2;
    // The leftovers of an interrupted download are made by hand: the first 1572872 bytes and the
    // validator the origin gives for the whole package, so that the rest is answered with a 206.
    writeFile(library.path() + "/k1.zip.part", m_package.left(cut));
    writeFile(library.path() + "/k1.zip.part.validator", m_server->validatorOf(m_package));
    // Puts the access time in 2001 and leaves the modification time alone. Being older than the
    // modification, it is renewed by the next read even on a disk mounted with relatime.
    const timespec longAgo[2] = {{1000000000, 0}, {0, UTIME_OMIT}}; // access time only
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(library.path() + "/k1.zip.part").constData(), longAgo, 0), 0);
    const auto accessTime = [&] {
        struct stat status{};
        ::stat(QFile::encodeName(library.path() + "/k1.zip.part").constData(), &status);
        return status.st_atim.tv_sec;
    };

    time_t atRequest = 0;
    // The access time is noted as the request reaches the origin. Looking only after the download
    // would not tell whether the part was read before the request or after it.
    const auto connection = connect(m_server.get(), &HttpsTestServer::requestReceived, this,
                                    [&](const HttpsTestServer::Request &request) {
                                        if (request.path == u"/k1.zip")
                                            atRequest = accessTime();
                                    });
    const auto disconnect = qScopeGuard([&] { QObject::disconnect(connection); });
    ContentServer server(settingsFor(m_server->baseUrl()));
    const auto response = await(server.downloadPackage(1, library.path(), {}, digestOf(m_package)));
    QVERIFY2(response.value, qPrintable(response.failure));
    QCOMPARE(m_server->log().last().status, 206);
    QVERIFY(readFile(library.path() + "/k1.zip") == m_package);
    if (atRequest == longAgo[0].tv_sec && accessTime() == longAgo[0].tv_sec)
        QSKIP("this file system does not record reading times");
    QVERIFY(atRequest > longAgo[0].tv_sec);
}

void TestCatalogue::hostileOrigin_data()
{
    QTest::addColumn<bool>("manifest"); // the manifest, else package 1
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<bool>("withDigest");
    QTest::addColumn<QString>("failure"); // empty: succeeds
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("requests");

    const QByteArray port = QByteArray::number(m_server->port());
    // Builds a 302 that points to the given location; the fields in between are of no use to a
    // redirect and stay 0.
    const auto redirect = [](const QByteArray &location) { return Fault{Fault::Redirect, 302, 0, 0, 0, location}; };
    const QStringList none;
    const QStringList whole{"k1.zip"};

    // Redirects stay within the origin: its scheme, host and port.
    QTest::newRow("redirect within the origin") << false << redirect("/k2.zip") << true << "" << whole << 2;
    // k2.zip holds the same bytes as k1.zip, so the digest still fits, and the file is saved under
    // the name that was asked for. The two requests are the redirect and its target.
    QTest::newRow("redirect to the origin, absolute")
        << false << redirect("https://localhost:" + port + "/k2.zip") << true << "" << whole << 2;
    QTest::newRow("redirect to http")
        << false << redirect("http://localhost:" + port + "/k1.zip") << true << "adresse non sécurisée" << none << 1;
    QTest::newRow("redirect to another host")
        << false << redirect("https://127.0.0.1:" + port + "/k1.zip") << true << "autre serveur" << none << 1;
    QTest::newRow("redirect to another port")
        << false << redirect("https://localhost:" + QByteArray::number(m_server->port() + 1) + "/k1.zip") << true
        << "autre serveur" << none << 1;
    QTest::newRow("manifest redirected to another host")
        << true << redirect("https://127.0.0.1:" + port + "/update.json") << false << "autre serveur" << none << 1;

    // A length that lies: a body cut short is resumable, a longer body is
    // only read as far as declared, which the digest then refuses.
    Fault longer{Fault::LengthLie};
    // The origin announces 3146745 bytes and sends 3145745: the body ends early, like a cut one,
    // and can be resumed.
    longer.lengthDelta = 1000;
    Fault shorter{Fault::LengthLie};
    shorter.lengthDelta = -1000;
    QTest::newRow("declared longer than sent") << false << longer << true << "avant la fin" << kResumable << 1;
    QTest::newRow("declared shorter than sent") << false << shorter << true << "octets au lieu de" << none << 1;
    // Only the 3144745 declared bytes are read. With no digest to contradict the length, they
    // count as the whole package.
    QTest::newRow("declared shorter, no digest") << false << shorter << false << "" << whole << 1;

    // A body that trickles never stalls, yet must end.
    Fault trickle{Fault::Trickle, 200, 100};
    // One byte at a time is still progress, so the stall limit never applies; only the rule on low
    // speed can end these two rows.
    trickle.pieceBytes = 1;
    QTest::newRow("trickling body") << false << trickle << true << "trop lentement" << kResumable << 1;
    QTest::newRow("trickling manifest") << true << trickle << false << "trop lentement" << none << 1;

    // Heads without end.
    for (const bool manifest : {false, true}) {
        QTest::addRow("endless header lines%s", manifest ? ", manifest" : "")
            << manifest << Fault{Fault::EndlessHead} << false << "en-têtes de réponse trop longs" << none << 1;
        QTest::addRow("endless header line%s", manifest ? ", manifest" : "")
            << manifest << Fault{Fault::EndlessLine} << false << "en-têtes de réponse trop longs" << none << 1;
    }
}

void TestCatalogue::hostileOrigin()
{
    QFETCH(bool, manifest);
    QFETCH(Fault, fault);
    QFETCH(bool, withDigest);
    QFETCH(QString, failure);
    QFETCH(QStringList, files);
    QFETCH(int, requests);

    const QString path = manifest ? "/update.json" : "/k1.zip";
    m_server->setFault(path, fault);
    // Empties the log, so that its size at the end is the number of requests of this row alone.
    m_server->clearRequests();
    const qint64 endlessBefore = m_server->endlessBytesSent();
    QTemporaryDir library;
    ContentServer server(settingsFor(m_server->baseUrl()));
    HttpOptions options = server.httpOptions();
    // Shortened so that a body that trickles is given up well before the 10000 ms allowed to
    // await().
    options.lowSpeedWindow = std::chrono::milliseconds(1000);
    server.setHttpOptions(options);

    QString failed;
    std::exception_ptr exception;
    if (manifest) {
        const auto response = await(server.fetchManifest(), 10000);
        failed = response.failure;
        exception = response.exception;
        if (failure.isEmpty())
            QVERIFY2(response.value && response.value->status == 200, qPrintable(failed));
    } else {
        // Without a digest there is nothing to check the body against, which is what the row
        // "declared shorter, no digest" relies on.
        const auto response = await(server.downloadPackage(1, library.path(), {},
                                                           withDigest ? std::optional(digestOf(m_package))
                                                                      : std::nullopt),
                                    10000);
        failed = response.failure;
        exception = response.exception;
        if (failure.isEmpty()) {
            QVERIFY2(response.value && response.value->status == 200, qPrintable(failed));
            // Never more than declared, whatever came after.
            const qint64 declared = m_package.size() + (fault.kind == Fault::LengthLie ? fault.lengthDelta : 0);
            QVERIFY(readFile(library.path() + "/k1.zip") == m_package.left(declared));
        }
    }
    if (!failure.isEmpty()) {
        // A wait that ran out also leaves a text, so it has to be told apart from a refusal by the
        // client itself.
        QVERIFY(!failed.isEmpty() && failed != u"<still running>");
        // The rows fail in different ways, so the test asks only for the common base class and
        // leaves the distinction to the message.
        QVERIFY2(failedWith<CatalogueError>(exception), qPrintable(failed));
        QVERIFY2(failed.contains(failure), qPrintable(failed));
    }
    QCOMPARE(filesIn(library.path()), files);
    QCOMPARE(m_server->log().size(), requests); // a refused redirect is never followed
    // The limit is 2 MiB, or 2097152 bytes. An endless head has to be given up early, and what the
    // origin managed to send shows when the client stopped reading.
    QVERIFY(m_server->endlessBytesSent() - endlessBefore < 2 << 20);
}

void TestCatalogue::destroyedMidTransfer()
{
    // A content server that goes while a body is coming: its future ends,
    // canceled, and what arrived stays to be resumed.
    m_server->setFault("/k1.zip", {Fault::Stall});
    QTemporaryDir library;
    auto server = std::make_unique<ContentServer>(settingsFor(m_server->baseUrl()));
    qint64 seen = 0;
    auto future = server->downloadPackage(1, library.path(), [&](qint64 received, qint64) { seen = received; });
    QTRY_VERIFY(seen > 0);
    // The checks below follow without returning to the event loop, so the destructor itself must
    // have ended the future and left the part in order.
    server.reset();
    QVERIFY(future.isFinished());
    QVERIFY(future.isCanceled());
    QCOMPARE(filesIn(library.path()), kResumable);
}

void TestCatalogue::quitDuringDownload()
{
    // A player quit while a package comes stops its transfers before main()
    // returns, whoever still holds its content server: no transfer thread is
    // left to read TLS while the process ends, and what arrived stays.
    Fault slow{Fault::Trickle, 200, 50};
    // The body comes slowly, so that the child can quit at its first bytes long before the package
    // is complete.
    m_server->setFault("/k1.zip", slow);
    QTemporaryDir library;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // main() looks at this variable and runs quitMidDownload() instead of the tests, so the child
    // is this very program. The other variables hand it what it cannot share with its parent.
    environment.insert("VEXALO_TEST_CHILD", "quit-mid-download");
    environment.insert("VEXALO_TEST_BASE_URL", m_server->baseUrl());
    environment.insert("VEXALO_TEST_FOLDER", library.path());
    environment.insert("VEXALO_TEST_SIZE", QString::number(m_package.size()));
    environment.insert("VEXALO_TEST_SHA256", QString::fromLatin1(digestOf(m_package).sha256));
    // The child is a separate process and has to be told of the test authority, or its connection
    // would be refused before any byte arrived.
    environment.insert("VEXALO_EXTRA_CA_CERTS", TestPki::instance().caCertificate);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    // The server answers from this thread's event loop: wait with it running.
    QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 20000);
    const QByteArray errors = child.readAllStandardError();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, errors.constData());
    // Searched for apart from the exit status, since a sanitizer may report a problem and still
    // let the program end with 0.
    QVERIFY2(!errors.contains("Sanitizer") && !errors.contains("runtime error"), errors.constData());
    QCOMPARE(filesIn(library.path()), kResumable);
}

void TestCatalogue::extraCertificatesAddToSystemStore()
{
    const TestPki &pki = TestPki::instance();
    // The other CA stands for the system's store; the test CA is the extra one.
    HttpsTestServer systemSigned(m_origin.path(), pki.otherServerCertificate, pki.otherServerKey);
    HttpsTestServer extraSigned(m_origin.path());
    HttpsTestServer unknown(m_origin.path(), false);
    for (HttpsTestServer *origin : {&systemSigned, &extraSigned, &unknown})
        QVERIFY(origin->start());

    EnvGuard env;
    env.set("VEXALO_EXTRA_CA_CERTS", QFile::encodeName(pki.caCertificate));
    TlsTrust trust = TlsTrust::fromEnvironment();
    QVERIFY(!trust.extraPem.isEmpty());
    // Set after reading the environment, in place of the machine's own store, so the result does
    // not depend on the certificates installed there.
    trust.systemFolder = pki.otherCaFolder;

    // Tries one fetch with a content server of its own, so that no connection or setting carries
    // over between cases. Any failure counts as not reached.
    const auto reaches = [&](const TlsTrust &given, const HttpsTestServer &origin) {
        ContentServer server(settingsFor(origin.baseUrl()));
        HttpOptions options = server.httpOptions();
        options.trust = given;
        server.setHttpOptions(options);
        const auto response = await(server.fetchManifest());
        return response.value && response.value->status == 200;
    };
    QVERIFY(reaches(trust, systemSigned));
    QVERIFY(reaches(trust, extraSigned));
    QVERIFY(!reaches(trust, unknown));

    // Without the extra certificates, the store alone decides.
    TlsTrust storeOnly = trust;
    // The same trust without its extra part: an origin that was reached a moment ago must now be
    // refused, which shows that the extra certificate alone had let it in.
    storeOnly.extraPem.clear();
    QVERIFY(reaches(storeOnly, systemSigned));
    QVERIFY(!reaches(storeOnly, extraSigned));

    // A file without a certificate adds nothing.
    env.set("VEXALO_EXTRA_CA_CERTS", QFile::encodeName(m_origin.path() + "/update.json"));
    // The file exists and can be read but holds JSON, so this covers the content and not a missing
    // path.
    QVERIFY(TlsTrust::fromEnvironment().extraPem.isEmpty());
}

void TestCatalogue::localCopyRoundTrip()
{
    QTemporaryDir library;
    // No copy at all gives nullopt, which is not the same as the text "null" of a copy that has no
    // version.
    QCOMPARE(readLocalVersionText(library.path()), std::nullopt);

    const QByteArray first = R"({"version": 5, "titre": "Chansons françaises"})";
    storeLocalCopy(library.path(), first);
    QCOMPARE(readLocalVersionText(library.path()), std::optional<QString>("5"));
    const QByteArray second = R"({"version": "12"})";
    // The second store goes over the first, so a copy already in place must be replaced and not
    // added to.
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
    // The middle text has the bytes ff and fe put directly into the file, and reading it is
    // refused. storeLocalCopy() decodes such bytes before writing, which is why the copy it makes
    // in localCopyRoundTrip() can be read.
    for (const QByteArray &bad : {QByteArray("[5]"), QByteArray("{\"version\": \"\xff\xfe\"}"), QByteArray("{")}) {
        QFile copy(library.path() + "/update.json");
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(bad);
        copy.close();
        QVERIFY_THROWS_EXCEPTION(ManifestError, readLocalVersionText(library.path()));
    }
    // A copy that cannot be written leaves the old one in place.
    QVERIFY_THROWS_EXCEPTION(LocalFileError, storeLocalCopy(library.path() + "/missing-folder", "{}"));
}

void TestCatalogue::probe()
{
    // Answers: a listening port.
    QTcpServer listening;
    // Port 0 lets the system choose a free one, which serverPort() then gives; a fixed number
    // might already be in use.
    QVERIFY(listening.listen(QHostAddress::LocalHost, 0));
    ConnectivityProbe reachable(QHostAddress::LocalHost, listening.serverPort());
    // An empty text means that the check succeeded, so the three cases differ by this result
    // alone.
    QCOMPARE(awaitFailure(reachable.check()), QString());

    // Refused: a port nobody listens on.
    ConnectivityProbe refused(QHostAddress::LocalHost, closedLoopbackPort());
    QVERIFY(!awaitFailure(refused.check()).isEmpty());

    // Silent: no answer within the time-out.
    SilentListener silentPort;
    QVERIFY(silentPort.isValid());
    ConnectivityProbe silent(QHostAddress::LocalHost, silentPort.port());
    // The probe gives up after the 400 ms passed to check(), with this exact word. A refusal, by
    // contrast, only has to give some text.
    QCOMPARE(awaitFailure(silent.check(400)), QString("timeout"));
}

int main(int argc, char *argv[])
{
    // Decided before any application object is made, because quitMidDownload() creates its own and
    // a process can have only one at a time.
    if (qEnvironmentVariable("VEXALO_TEST_CHILD") == u"quit-mid-download")
        return quitMidDownload(argc, argv);
    QCoreApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestCatalogue test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_catalogue.moc"
