// The content server's operations against nginx as a real static origin.
#include "await_future.h"
#include "catalogue/content_server.h"
#include "catalogue/manifest.h"
#include "catalogue_builder.h"
#include "nginx_origin.h"
#include "test_pki.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexalo;

namespace {

QByteArray digestOf(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

} // namespace

class TestCatalogueNginx : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void manifestSizesAndDownloads();
    void resumption_data();
    void resumption();

private:
    QTemporaryDir m_origin;
    NginxOrigin m_nginx;
};

void TestCatalogueNginx::initTestCase()
{
    QVERIFY(!TestPki::instance().caCertificate.isEmpty());
    TestPki::trustTestCa();
    QCOMPARE(buildCatalogue(m_origin.path(), 3, 2).size(), 6);
    QVERIFY2(m_nginx.start(m_origin.path()), qPrintable(m_nginx.errorLog()));
}

void TestCatalogueNginx::manifestSizesAndDownloads()
{
    ContentSettings settings = ContentSettings::builtIn();
    settings.contentBaseUrl = m_nginx.baseUrl();
    ContentServer server(settings);

    const auto manifest = await(server.fetchManifest());
    QVERIFY2(manifest.value, qPrintable(manifest.failure));
    QCOMPARE(manifest.value->status, 200);
    QCOMPARE(versionNumber(manifestVersionText(manifest.value->body)), 3);

    QTemporaryDir library;
    for (int k = 1; k <= 3; ++k) {
        const QString served = m_origin.path() + QStringLiteral("/k%1.zip").arg(k);
        const auto size = await(server.packageSize(k));
        QVERIFY2(size.value, qPrintable(size.failure));
        QCOMPARE(size.value->status, 200);
        QCOMPARE(size.value->contentLength.toLongLong(), QFileInfo(served).size());

        const auto download = await(server.downloadPackage(k, library.path()));
        QVERIFY2(download.value, qPrintable(download.failure));
        QCOMPARE(download.value->status, 200);
        QCOMPARE(download.value->declaredLength, QFileInfo(served).size());
        QCOMPARE(digestOf(library.path() + QStringLiteral("/k%1.zip").arg(k)), digestOf(served));
    }

    const auto missing = await(server.downloadPackage(4, library.path()));
    QVERIFY2(missing.value, qPrintable(missing.failure));
    QCOMPARE(missing.value->status, 404);
    QCOMPARE(await(server.packageSize(4)).value->status, 404);
    QVERIFY(!QFileInfo::exists(library.path() + "/k4.zip"));
}

void TestCatalogueNginx::resumption_data()
{
    QTest::addColumn<QByteArray>("validatorHeader"); // the header whose value the part keeps; empty: a stale one
    QTest::addColumn<bool>("resumed");

    QTest::newRow("ETag") << QByteArray("ETag") << true;
    QTest::newRow("Last-Modified") << QByteArray("Last-Modified") << true;
    QTest::newRow("stale validator") << QByteArray() << false;
}

void TestCatalogueNginx::resumption()
{
    // A part left by an earlier transfer, with the validator nginx gives the
    // package now (or another): nginx sends the rest, or the whole package.
    QFETCH(QByteArray, validatorHeader);
    QFETCH(bool, resumed);

    const QString served = m_origin.path() + "/k2.zip";
    QFile file(served);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray package = file.readAll();
    const qint64 cut = package.size() * 40 / 100;

    QByteArray validator = "\"stale\"";
    if (!validatorHeader.isEmpty()) {
        QNetworkAccessManager network;
        QNetworkReply *reply = network.head(QNetworkRequest(QUrl(m_nginx.baseUrl() + "/k2.zip")));
        QTRY_VERIFY(reply->isFinished());
        validator = reply->rawHeader(validatorHeader);
        reply->deleteLater();
        QVERIFY(!validator.isEmpty());
    }
    QTemporaryDir library;
    QFile part(library.path() + "/k2.zip.part");
    QVERIFY(part.open(QIODevice::WriteOnly));
    part.write(resumed ? package.left(cut) : QByteArray(cut, 'x'));
    part.close();
    QFile validatorFile(library.path() + "/k2.zip.part.validator");
    QVERIFY(validatorFile.open(QIODevice::WriteOnly));
    validatorFile.write(validator);
    validatorFile.close();

    ContentSettings settings = ContentSettings::builtIn();
    settings.contentBaseUrl = m_nginx.baseUrl();
    ContentServer server(settings);
    const PackageDigest expected{package.size(), QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex()};
    const qsizetype before = m_nginx.accessLog().size();
    const auto download = await(server.downloadPackage(2, library.path(), {}, expected));
    QVERIFY2(download.value, qPrintable(download.failure));
    QCOMPARE(download.value->status, 200);
    QCOMPARE(download.value->receivedBytes, package.size());
    QCOMPARE(QDir(library.path()).entryList(QDir::Files), QStringList{"k2.zip"});
    QCOMPARE(digestOf(library.path() + "/k2.zip"), digestOf(served));
    // One request, with the part's length and validator; answered 206 when
    // the validator is current, else 200 with the whole package.
    QTRY_COMPARE(m_nginx.accessLog().size(), before + 1);
    QCOMPARE(m_nginx.accessLog().last(), QStringLiteral("GET /k2.zip %1 \"bytes=%2-\" \"%3\"")
                                             .arg(resumed ? 206 : 200)
                                             .arg(cut)
                                             .arg(QString::fromLatin1(validator)));
}

QTEST_GUILESS_MAIN(TestCatalogueNginx)
#include "tst_catalogue_nginx.moc"
