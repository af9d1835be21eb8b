// vexalo-publish: checks, packages, manifest, and what the player makes of them.
#include "await_future.h"
#include "catalogue/content_server.h"
#include "catalogue/manifest.h"
#include "catalogue_builder.h"
#include "nginx_origin.h"
#include "publisher/file_sync.h"
#include "publisher/publisher.h"
#include "test_pki.h"
#include "library/folder_manager.h"
#include "library/package_installer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>
#include <zip.h>

#include <functional>
#include <optional>

using namespace vexalo;
using namespace vexalo::publisher;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Every file and folder below dir (hidden ones too), with the files' bytes.
QMap<QString, QByteArray> snapshot(const QString &dir)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        entries.insert(QDir(dir).relativeFilePath(path), it.fileInfo().isDir() ? QByteArray("<dir>") : readFile(path));
    }
    return entries;
}

// Entry name -> (stored uncompressed, content) of a ZIP archive.
QMap<QString, std::pair<bool, QByteArray>> zipEntries(const QString &path)
{
    QMap<QString, std::pair<bool, QByteArray>> entries;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, nullptr);
    if (!archive)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        QByteArray content(qsizetype(stat.size), Qt::Uninitialized);
        zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        const bool read = file && zip_fread(file, content.data(), stat.size) == zip_int64_t(stat.size);
        if (file)
            zip_fclose(file);
        entries.insert(QString::fromUtf8(stat.name), {stat.comp_method == ZIP_CM_STORE, read ? content : "<bad>"});
    }
    zip_discard(archive);
    return entries;
}

nlohmann::json jsonOf(const QString &path)
{
    const QByteArray bytes = readFile(path);
    return nlohmann::json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
}

// A short media file made by ffmpeg from lavfi sources, once per process.
QString madeByFfmpeg(const QString &name, const QStringList &arguments)
{
    static QTemporaryDir dir;
    const QString path = dir.path() + u'/' + name;
    if (QFileInfo::exists(path))
        return path;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", QStringList{"-v", "error", "-y"} + arguments + QStringList{path});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        qWarning("ffmpeg failed: %s", ffmpeg.readAllStandardError().constData());
    return path;
}

// An origin folder and the videos to publish into it.
struct Fixture
{
    QTemporaryDir root;
    QString origin = root.path() + "/origine";
    int made = 0;

    Fixture() { QDir().mkpath(origin); }

    QString originFile(const QString &name) const { return origin + u'/' + name; }

    // A real MP4 under the given file name, in a folder of its own.
    QString video(const QString &fileName, const QString &source = testVideo())
    {
        const QString path = root.path() + QStringLiteral("/videos%1/").arg(++made) + fileName;
        QDir().mkpath(QFileInfo(path).path());
        QFile::copy(source, path);
        return path;
    }

    // Publishes the given titles as the next package; fails the test otherwise.
    void publish(const QStringList &titles)
    {
        QStringList paths;
        for (const QString &title : titles)
            paths << video(title + ".mp4");
        try {
            publishVideos(origin, paths);
        } catch (const PublishError &error) {
            QFAIL(qPrintable(error.message()));
        }
    }
};

using Arrange = std::function<QStringList(Fixture &)>;

// A second publication of video into the fixture's origin; what refused it,
// or an empty text when it went through.
using Contender = std::function<QString(Fixture &, const QString &video)>;

// While in scope, the publisher's folder flushes go through a test's function.
struct FolderSyncStandIn
{
    explicit FolderSyncStandIn(FolderSync sync) { setFolderSyncForTests(std::move(sync)); }
    ~FolderSyncStandIn() { setFolderSyncForTests({}); }
    FolderSyncStandIn(const FolderSyncStandIn &) = delete;
    FolderSyncStandIn &operator=(const FolderSyncStandIn &) = delete;
};

QStringList originEntries(const Fixture &fixture)
{
    return QDir(fixture.origin).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Runs vexalo-publish; its standard error when it fails as a refusal does.
QString refusalOfCommand(const QStringList &arguments)
{
    QProcess publish;
    publish.start(QStringLiteral(VEXALO_PUBLISH_EXE), arguments);
    if (!publish.waitForFinished(60000))
        return QStringLiteral("vexalo-publish did not finish");
    const QString err = QString::fromUtf8(publish.readAllStandardError());
    if (publish.exitStatus() != QProcess::NormalExit || publish.exitCode() != 1)
        return QStringLiteral("exit code %1, not 1: %2").arg(publish.exitCode()).arg(err);
    return err;
}

const QString kLune = QStringLiteral("Traditionnel - Au clair de la lune");
const QString kJacques = QStringLiteral("Traditionnel - Frère Jacques");
const QString kFontaine = QStringLiteral("Traditionnel - À la claire fontaine");

} // namespace

Q_DECLARE_METATYPE(Arrange)
Q_DECLARE_METATYPE(Contender)

class TestPublisher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstPackageIntoAnEmptyOrigin();
    void secondPackageBumpsTheVersionAndKeepsTheFirst();
    void refusalsLeaveTheOriginUntouched_data();
    void refusalsLeaveTheOriginUntouched();
    void folderFlushFailure_data();
    void folderFlushFailure();
    void secondPublicationWhileOneRuns_data();
    void secondPublicationWhileOneRuns();
    void lockOfAKilledPublicationIsTakenOver();
    void packageInstallsThroughThePlayer();
    void packagesMemberVerifiesThroughTheClient();
    void commandLine_data();
    void commandLine();
};

void TestPublisher::initTestCase()
{
    QVERIFY(!testVideo().isEmpty());
}

void TestPublisher::firstPackageIntoAnEmptyOrigin()
{
    Fixture fixture;
    const QStringList videos{fixture.video(kLune + ".mp4"), fixture.video(kFontaine + ".mp4")};

    Publication publication;
    try {
        publication = publishVideos(fixture.origin, videos);
    } catch (const PublishError &error) {
        QFAIL(qPrintable(error.message()));
    }
    QCOMPARE(publication.package.number, 1);
    QCOMPARE(publication.titles, (QStringList{kLune, kFontaine}));

    // Nothing else is left in the origin, no temporary file in particular.
    QCOMPARE(QDir(fixture.origin).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"k1.zip", "update.json"}));

    const auto entries = zipEntries(fixture.originFile("k1.zip"));
    QCOMPARE(entries.keys(), (QStringList{kLune + ".mp4", kFontaine + ".mp4"}));
    // Each video goes in as a copy tagged with its gain (the same video, the same copy).
    for (const auto &[stored, content] : entries) {
        QVERIFY(stored);
        QVERIFY(content.contains("REPLAYGAIN_TRACK_GAIN"));
        QCOMPARE(content, entries.first().second);
    }

    const QByteArray package = readFile(fixture.originFile("k1.zip"));
    const nlohmann::json manifest = jsonOf(fixture.originFile("update.json"));
    QVERIFY(manifest["version"].is_number_integer());
    QCOMPARE(manifest["version"].get<int>(), 1);
    QCOMPARE(manifest["packages"].size(), size_t(1));
    QCOMPARE(manifest["packages"]["k1.zip"]["size"].get<qint64>(), package.size());
    QCOMPARE(QByteArray::fromStdString(manifest["packages"]["k1.zip"]["sha256"].get<std::string>()),
             sha256Hex(package));
    QCOMPARE(publication.package.sha256, sha256Hex(package));
}

void TestPublisher::secondPackageBumpsTheVersionAndKeepsTheFirst()
{
    Fixture fixture;
    fixture.publish({kLune});
    // The operator's own members stay; a temporary file left by an
    // interrupted publication is no obstacle.
    nlohmann::ordered_json edited =
        nlohmann::ordered_json::parse(readFile(fixture.originFile("update.json")).toStdString());
    edited["notes"] = "catalogue de démonstration";
    writeFile(fixture.originFile("update.json"), QByteArray::fromStdString(edited.dump()));
    writeFile(fixture.originFile(".k2.zip.en-cours"), "restes");
    const QByteArray first = readFile(fixture.originFile("k1.zip"));

    fixture.publish({kJacques});

    QCOMPARE(readFile(fixture.originFile("k1.zip")), first);
    QCOMPARE(zipEntries(fixture.originFile("k2.zip")).keys(), QStringList{kJacques + ".mp4"});
    QVERIFY(!QFileInfo::exists(fixture.originFile(".k2.zip.en-cours")));
    const nlohmann::json manifest = jsonOf(fixture.originFile("update.json"));
    QCOMPARE(manifest["version"].get<int>(), 2);
    QCOMPARE(manifest["notes"].get<std::string>(), std::string("catalogue de démonstration"));
    for (const char *name : {"k1.zip", "k2.zip"}) {
        const QByteArray bytes = readFile(fixture.originFile(name));
        QCOMPARE(manifest["packages"][name]["size"].get<qint64>(), bytes.size());
        QCOMPARE(QByteArray::fromStdString(manifest["packages"][name]["sha256"].get<std::string>()),
                 sha256Hex(bytes));
    }
}

void TestPublisher::refusalsLeaveTheOriginUntouched_data()
{
    QTest::addColumn<Arrange>("arrange"); // lays out the origin, returns the videos to publish
    QTest::addColumn<QString>("reason");

    const auto one = [](const QString &fileName) {
        return Arrange([fileName](Fixture &f) { return QStringList{f.video(fileName)}; });
    };
    QTest::newRow("no artist") << one("Au clair de la lune.mp4") << "la forme « Artiste - Titre.mp4 »";
    QTest::newRow("empty title") << one("Traditionnel - .mp4") << "la forme « Artiste - Titre.mp4 »";
    QTest::newRow("leading underscore") << one("_Générique - Ouverture.mp4") << "commence par « _ »";
    QTest::newRow("upper-case extension") << one("Traditionnel - Alouette.MP4") << "en minuscules";
    QTest::newRow("not a video name") << one("Traditionnel - Alouette.mov") << "finir par « .mp4 »";
    QTest::newRow("refused by Windows") << one("Traditionnel - Où ? Quand ?.mp4") << "sous Windows";
    // 256 bytes of UTF-8 (171 UTF-16 units, which Windows would take): a
    // player elsewhere could not create it. No such file can be made here.
    QTest::newRow("a name of 256 bytes") << Arrange([](Fixture &f) {
        return QStringList{f.root.path() + "/Traditionnel - " + QString("é").repeated(118) + "a.mp4"};
    }) << "nom trop long (256 octets en UTF-8)";

    QTest::newRow("title in an earlier package") << Arrange([](Fixture &f) {
        f.publish({kLune, kJacques});
        return QStringList{f.video(kJacques + ".mp4")};
    }) << "« Traditionnel - Frère Jacques » est déjà publié dans k1.zip";
    QTest::newRow("same title in other case and accent encoding") << Arrange([](Fixture &f) {
        f.publish({kLune});
        f.publish({kJacques});
        // "È" written as E and a combining grave accent.
        return QStringList{f.video(QStringLiteral("TRADITIONNEL - FRE\u0300RE JACQUES.mp4"))};
    }) << "déjà publié dans k2.zip sous le nom « Traditionnel - Frère Jacques »";
    QTest::newRow("same title twice in one call") << Arrange([](Fixture &f) {
        return QStringList{f.video(kLune + ".mp4"), f.video(kLune + ".mp4")};
    }) << "même titre";

    QTest::newRow("missing file") << Arrange([](Fixture &f) {
        return QStringList{f.root.path() + "/Traditionnel - Absente.mp4"};
    }) << "introuvable";
    QTest::newRow("text named .mp4") << Arrange([](Fixture &f) {
        const QString path = f.root.path() + "/Traditionnel - Texte.mp4";
        writeFile(path, "Au clair de la lune, mon ami Pierrot\n");
        return QStringList{path};
    }) << "libmpv ne peut pas l'ouvrir";
    QTest::newRow("Matroska named .mp4") << Arrange([](Fixture &f) {
        const QString mkv = madeByFfmpeg("video.mkv", {"-f", "lavfi", "-i", "testsrc=size=160x90:rate=10", "-t", "1",
                                                       "-c:v", "libx264", "-preset", "ultrafast"});
        return QStringList{f.video("Traditionnel - Matroska.mp4", mkv)};
    }) << "ce n'est pas un fichier MP4";
    QTest::newRow("sound without picture") << Arrange([](Fixture &f) {
        const QString audio = madeByFfmpeg("audio.mp4", {"-f", "lavfi", "-i", "sine=frequency=440", "-t", "1",
                                                         "-c:a", "aac"});
        return QStringList{f.video("Traditionnel - Sans image.mp4", audio)};
    }) << "pas de piste vidéo";

    const auto withOrigin = [](std::function<void(Fixture &)> tamper) {
        return Arrange([tamper](Fixture &f) {
            f.publish({kLune});
            tamper(f);
            return QStringList{f.video(kFontaine + ".mp4")};
        });
    };
    QTest::newRow("manifest announces a missing package") << withOrigin([](Fixture &f) {
        writeFile(f.originFile("update.json"), R"({"version": 2})");
    }) << "update.json annonce la version 2 mais k2.zip manque";
    QTest::newRow("package beyond the manifest's version") << withOrigin([](Fixture &f) {
        QFile::copy(f.originFile("k1.zip"), f.originFile("k2.zip"));
    }) << "k2.zip est présent mais update.json annonce la version 1";
    QTest::newRow("packages without a manifest") << withOrigin([](Fixture &f) {
        QFile::remove(f.originFile("update.json"));
    }) << "contient k1.zip mais pas de update.json";
    QTest::newRow("package changed behind the manifest") << withOrigin([](Fixture &f) {
        QByteArray bytes = readFile(f.originFile("k1.zip"));
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
        writeFile(f.originFile("k1.zip"), bytes);
    }) << "k1.zip ne correspond pas à update.json : son SHA-256 est différent";
    QTest::newRow("package of another size") << withOrigin([](Fixture &f) {
        QFile file(f.originFile("k1.zip"));
        QVERIFY(file.open(QIODevice::Append));
        file.write("x");
    }) << "k1.zip ne correspond pas à update.json";
    QTest::newRow("manifest lists a package beyond its version") << withOrigin([](Fixture &f) {
        nlohmann::json manifest = jsonOf(f.originFile("update.json"));
        manifest["packages"]["k2.zip"] = manifest["packages"]["k1.zip"];
        writeFile(f.originFile("update.json"), QByteArray::fromStdString(manifest.dump()));
    }) << "mentionne k2.zip";
    QTest::newRow("manifest is not JSON") << withOrigin([](Fixture &f) {
        writeFile(f.originFile("update.json"), "version = 1");
    }) << "n'est pas un JSON valide";
    QTest::newRow("version is not a whole number") << withOrigin([](Fixture &f) {
        writeFile(f.originFile("update.json"), R"({"version": "1"})");
    }) << "nombre entier";
    QTest::newRow("no origin folder") << Arrange([](Fixture &f) {
        QDir(f.origin).removeRecursively();
        return QStringList{f.video(kLune + ".mp4")};
    }) << "le dossier d'origine n'existe pas";
}

void TestPublisher::refusalsLeaveTheOriginUntouched()
{
    QFETCH(Arrange, arrange);
    QFETCH(QString, reason);
    Fixture fixture;
    const QStringList videos = arrange(fixture);
    const auto before = snapshot(fixture.origin);
    const bool originExisted = QFileInfo::exists(fixture.origin);

    try {
        publishVideos(fixture.origin, videos);
        QFAIL("the publication was not refused");
    } catch (const PublishRefusal &refusal) {
        QVERIFY2(refusal.message().contains(reason), qPrintable(refusal.message()));
    }
    QCOMPARE(snapshot(fixture.origin), before);
    QCOMPARE(QFileInfo::exists(fixture.origin), originExisted);
}

void TestPublisher::folderFlushFailure_data()
{
    QTest::addColumn<int>("failingAtVersion"); // the manifest's version on disk when the folder flush fails
    QTest::addColumn<bool>("published");

    QTest::newRow("package named, manifest not replaced yet") << 1 << false;
    QTest::newRow("manifest replaced") << 2 << true;
}

void TestPublisher::folderFlushFailure()
{
    QFETCH(int, failingAtVersion);
    QFETCH(bool, published);
    Fixture fixture;
    fixture.publish({kLune});
    const QString video = fixture.video(kJacques + ".mp4");
    const auto before = snapshot(fixture.origin);

    int failures = 0;
    const FolderSyncStandIn standIn([&](const QString &, QString *errorText) {
        if (jsonOf(fixture.originFile("update.json"))["version"] != failingAtVersion)
            return true;
        ++failures;
        *errorText = QStringLiteral("erreur d'entrée/sortie");
        return false;
    });
    std::optional<Publication> publication;
    QString error;
    try {
        publication = publishVideos(fixture.origin, {video});
    } catch (const PublishError &e) {
        error = e.message();
    }
    QCOMPARE(failures, 1);

    if (!published) {
        // Before the manifest announces it, the package is taken back.
        QVERIFY2(!publication, "the publication went through");
        QVERIFY2(error.contains("impossible d'enregistrer k2.zip dans le dossier : erreur d'entrée/sortie"),
                 qPrintable(error));
        QCOMPARE(snapshot(fixture.origin), before);
        return;
    }
    // Once it does, the package stays and the trouble is a warning.
    QVERIFY2(publication, qPrintable(error));
    QCOMPARE(publication->package.number, 2);
    QCOMPARE(publication->warnings.size(), 1);
    QVERIFY2(publication->warnings.first().contains("erreur d'entrée/sortie"), qPrintable(publication->warnings.first()));
    QCOMPARE(originEntries(fixture), (QStringList{"k1.zip", "k2.zip", "update.json"}));
    QCOMPARE(zipEntries(fixture.originFile("k2.zip")).keys(), QStringList{kJacques + ".mp4"});
    try {
        QCOMPARE(checkOrigin(fixture.origin).version, 2);
    } catch (const PublishError &e) {
        QFAIL(qPrintable(e.message()));
    }
}

void TestPublisher::secondPublicationWhileOneRuns_data()
{
    QTest::addColumn<Contender>("contender");

    QTest::newRow("in the same process") << Contender([](Fixture &f, const QString &video) {
        try {
            publishVideos(f.origin, {video});
            return QString();
        } catch (const PublishError &error) {
            return error.message();
        }
    });
    QTest::newRow("another vexalo-publish") << Contender([](Fixture &f, const QString &video) {
        return refusalOfCommand({f.origin, video});
    });
    // However long the first one runs, its lock holds.
    QTest::newRow("another vexalo-publish, the lock an hour old") << Contender([](Fixture &f, const QString &video) {
        QFile lock(originLockPath(f.origin));
        if (!lock.open(QIODevice::ReadWrite)
            || !lock.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime))
            return QStringLiteral("could not age the lock file");
        lock.close();
        return refusalOfCommand({f.origin, video});
    });
}

void TestPublisher::secondPublicationWhileOneRuns()
{
    QFETCH(Contender, contender);
    Fixture fixture;
    fixture.publish({kLune});
    const QString first = fixture.video(kJacques + ".mp4");
    const QString second = fixture.video(kFontaine + ".mp4");

    // The second one comes while the first has named its package and not yet
    // replaced the manifest.
    bool contended = false;
    bool lockHeld = false;
    bool unchanged = false;
    QString refusal;
    const FolderSyncStandIn standIn([&](const QString &, QString *) {
        if (!std::exchange(contended, true)) {
            lockHeld = QFileInfo::exists(originLockPath(fixture.origin));
            const auto before = snapshot(fixture.origin);
            refusal = contender(fixture, second);
            unchanged = snapshot(fixture.origin) == before;
        }
        return true;
    });
    try {
        publishVideos(fixture.origin, {first});
    } catch (const PublishError &error) {
        QFAIL(qPrintable(error.message()));
    }
    QVERIFY(contended);
    QVERIFY(lockHeld);
    QVERIFY2(refusal.contains("une autre publication est en cours dans ce dossier"), qPrintable(refusal));
    QVERIFY(unchanged);

    // The first one went through alone, and let its lock go.
    QCOMPARE(originEntries(fixture), (QStringList{"k1.zip", "k2.zip", "update.json"}));
    QCOMPARE(zipEntries(fixture.originFile("k2.zip")).keys(), QStringList{kJacques + ".mp4"});
    QCOMPARE(jsonOf(fixture.originFile("update.json"))["version"].get<int>(), 2);
}

void TestPublisher::lockOfAKilledPublicationIsTakenOver()
{
    Fixture fixture;
    const QString lockPath = originLockPath(fixture.origin);
    // Enough videos to check that the process is caught holding its lock.
    QStringList arguments{fixture.origin};
    for (int i = 1; i <= 20; ++i)
        arguments << fixture.video(QStringLiteral("Traditionnel - Chanson %1.mp4").arg(i));
    QProcess publish;
    publish.start(QStringLiteral(VEXALO_PUBLISH_EXE), arguments);
    QVERIFY(publish.waitForStarted());
    // Killed once its lock names it: a lock file still empty tells nobody
    // whether its holder is gone.
    const auto lockWritten = [&] { return QFileInfo(lockPath).size() > 0; };
    QVERIFY(QTest::qWaitFor([&] { return lockWritten() || publish.state() == QProcess::NotRunning; }, 60000));
    QVERIFY2(lockWritten(), "vexalo-publish was not seen holding its lock");
    publish.kill();
    QVERIFY(publish.waitForFinished());
    QVERIFY(QFileInfo::exists(lockPath));

    fixture.publish({kLune});
    QCOMPARE(originEntries(fixture), (QStringList{"k1.zip", "update.json"}));
}

void TestPublisher::packageInstallsThroughThePlayer()
{
    Fixture fixture;
    // The longest name taken: 255 bytes of UTF-8 with its extension.
    const QString longest = "Traditionnel - " + QString("é").repeated(118);
    QCOMPARE((longest + ".mp4").toUtf8().size(), 255);
    const QStringList titles{kFontaine, QStringLiteral("Les Chanteurs d'Aubeterre - Ronde à l'envers"), longest};
    fixture.publish(titles);

    const QString library = fixture.root.path() + "/bibliotheque";
    QVERIFY(QDir().mkpath(library));
    QVERIFY(QFile::copy(fixture.originFile("k1.zip"), library + "/k1.zip"));
    QStringList lines;
    const InstallOutcome outcome =
        installPackageNow(library, library + "/k1.zip", [&](const QString &line) { lines << line; }, {true});
    QVERIFY2(outcome.installed(), qPrintable(outcome.error + lines.join('\n')));

    QStringList expected;
    for (const QString &title : titles)
        expected << title + ".mp4";
    expected.sort();
    QStringList installed = QDir(library).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    installed.sort();
    QCOMPARE(installed, expected);
    const auto entries = zipEntries(fixture.originFile("k1.zip"));
    for (const QString &name : expected)
        QCOMPARE(readFile(library + u'/' + name), entries.value(name).second);

    QStringList listed;
    const ScanResult scan = FolderManager::scanFolder(library);
    for (const SongEntry &song : scan.songs.entries())
        listed << song.title;
    listed.sort();
    QStringList sortedTitles = titles;
    sortedTitles.sort();
    QCOMPARE(listed, sortedTitles);
}

void TestPublisher::packagesMemberVerifiesThroughTheClient()
{
    Fixture fixture;
    fixture.publish({kLune, kFontaine});
    fixture.publish({kJacques});

    const QByteArray manifest = readFile(fixture.originFile("update.json"));
    QCOMPARE(versionNumber(manifestVersionText(manifest)), 2);
    const QHash<int, PackageDigest> digests = manifestPackageDigests(manifest);
    QCOMPARE(digests.size(), 2);
    for (int k = 1; k <= 2; ++k) {
        const QByteArray bytes = readFile(fixture.originFile(QStringLiteral("k%1.zip").arg(k)));
        QCOMPARE(digests.value(k).size, bytes.size());
        QCOMPARE(digests.value(k).sha256, sha256Hex(bytes));
    }

    // The same origin served by nginx: the client fetches the manifest and
    // downloads each package against the digest it lists.
    QVERIFY(!TestPki::instance().caCertificate.isEmpty());
    TestPki::trustTestCa();
    NginxOrigin nginx;
    QVERIFY2(nginx.start(fixture.origin), qPrintable(nginx.errorLog()));
    ContentSettings settings = ContentSettings::builtIn();
    settings.contentBaseUrl = nginx.baseUrl();
    ContentServer server(settings);

    const auto fetched = await(server.fetchManifest());
    QVERIFY2(fetched.value, qPrintable(fetched.failure));
    QCOMPARE(fetched.value->status, 200);
    const QHash<int, PackageDigest> served = manifestPackageDigests(fetched.value->body);
    QCOMPARE(served.size(), 2);

    QTemporaryDir library;
    for (int k = 1; k <= 2; ++k) {
        const auto download = await(server.downloadPackage(k, library.path(), {}, served.value(k)));
        QVERIFY2(download.value, qPrintable(download.failure));
        QCOMPARE(download.value->status, 200);
        QCOMPARE(readFile(library.path() + QStringLiteral("/k%1.zip").arg(k)),
                 readFile(fixture.originFile(QStringLiteral("k%1.zip").arg(k))));
    }
}

void TestPublisher::commandLine_data()
{
    QTest::addColumn<Arrange>("arrange"); // lays out the origin, returns the arguments
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // expected in stdout on success, stderr otherwise

    QTest::newRow("publishes") << Arrange([](Fixture &f) {
        return QStringList{f.origin, f.video(kLune + ".mp4")};
    }) << 0 << "k1.zip publié : 1 vidéo(s)";
    QTest::newRow("refuses") << Arrange([](Fixture &f) {
        return QStringList{f.origin, f.video("Clair de lune.mp4")};
    }) << 1 << "Publication refusée, rien n'a été écrit :\n  - « Clair de lune.mp4 »";
    QTest::newRow("no video") << Arrange([](Fixture &f) { return QStringList{f.origin}; }) << 2 << "Usage";
    QTest::newRow("unknown option") << Arrange([](Fixture &f) {
        return QStringList{"--force", f.origin, f.video(kLune + ".mp4")};
    }) << 2 << "option inconnue : --force";
    QTest::newRow("check, consistent") << Arrange([](Fixture &f) {
        f.publish({kLune});
        return QStringList{"--check", f.origin};
    }) << 0 << "catalogue cohérent, version 1, 1 paquet(s)";
    QTest::newRow("check, inconsistent") << Arrange([](Fixture &f) {
        f.publish({kLune});
        QFile::remove(f.originFile("k1.zip"));
        return QStringList{"--check", f.origin};
    }) << 1 << "Catalogue incohérent : update.json annonce la version 1 mais k1.zip manque";
    QTest::newRow("help gives the upload order and caching") << Arrange([](Fixture &) {
        return QStringList{"--help"};
    }) << 0 << "1. envoyez d'abord le nouveau paquet";
}

void TestPublisher::commandLine()
{
    QFETCH(Arrange, arrange);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    Fixture fixture;
    const QStringList arguments = arrange(fixture);

    QProcess publish;
    publish.start(QStringLiteral(VEXALO_PUBLISH_EXE), arguments);
    QVERIFY(publish.waitForFinished(60000));
    const QString out = QString::fromUtf8(publish.readAllStandardOutput());
    const QString err = QString::fromUtf8(publish.readAllStandardError());
    QCOMPARE(publish.exitStatus(), QProcess::NormalExit);
    QVERIFY2(publish.exitCode() == exitCode, qPrintable(out + err));
    QVERIFY2((exitCode == 0 ? out : err).contains(output), qPrintable(out + err));
}

QTEST_GUILESS_MAIN(TestPublisher)
#include "tst_publisher.moc"
