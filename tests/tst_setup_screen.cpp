// The first-run setup: whole runs against an HTTPS origin in this process,
// and the figures the screen shows on the way.
#include "catalogue_builder.h"
#include "env_guard.h"
#include "expected_text.h"
#include "file_size_limit.h"
#include "https_test_server.h"
#include "screens/setup_progress.h"
#include "screens/setup_screen_state.h"
#include "skip_unless_ci.h"
#include "test_pki.h"
#include "library/library_jobs.h"
#include "library/pending_packages.h"
#include "zip_builder.h"

#include <QCryptographicHash>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <optional>

using namespace vexalo;
using Fault = HttpsTestServer::Fault;

namespace {

// What the screen showed at one change of state.
struct Shown
{
    bool downloading;
    double progress;
    QString status;
    QString detail;
    QString remaining;
    QString data;
    bool localCopyStored;
    QList<int> owed;
};

// Every state the screen went through, in order.
class Recorder
{
public:
    Recorder(SetupScreenState &state, const QString &library)
    {
        QObject::connect(&state, &SetupScreenState::stateChanged, &state, [this, &state, library] {
            shown.append({state.isDownloading(), state.progress(), state.statusText(), state.detailText(),
                          state.remainingTimeText(), state.downloadedDataText(),
                          QFileInfo::exists(library + "/update.json"), readPendingPackages(library)});
        });
    }

    // The status lines, each once, in the order they first showed.
    QStringList statusLines() const
    {
        QStringList lines;
        for (const Shown &s : shown)
            if (lines.isEmpty() || lines.last() != s.status)
                lines << s.status;
        return lines;
    }
    // The first state that showed this status (or detail) line.
    const Shown *first(const QString &line) const
    {
        for (const Shown &s : shown)
            if (s.status == line || s.detail == line)
                return &s;
        return nullptr;
    }

    QList<Shown> shown;
};

} // namespace

class TestSetupScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void downloadProgress_data();
    void downloadProgress();
    void percent_data();
    void percent();
    void remainingTime_data();
    void remainingTime();
    void downloadedData_data();
    void downloadedData();
    void installProgress_data();
    void installProgress();

    void threePackages();
    void versionMissingMeansOnePackage();
    void versionZeroOpensAnEmptyPlayer();
    void manifestStepFails_data();
    void manifestStepFails();
    void packageNotFoundThenRetry();
    void noContentLength();
    void connectionResetMidPackage();
    void damagedPackage();
    void longestVideoNameInstalls();
    void libraryThatCannotBeLocked_data();
    void libraryThatCannotBeLocked();
    void folderCannotBeCreated();
    void lockTakenOverDuringARun();
    void anotherJobHoldsTheLibrary();
    void screenGoesDuringARun_data();
    void screenGoesDuringARun();
    void wholePackagesAreNotFetchedAgain();
    void serverWithoutPackagesEndsAtOnce();
    void fullDiskSaysHowMuchRoomIsNeeded();

private:
    QString library() const { return m_home->path() + "/Documents/VexaloKaraokeVideos"; }
    void writeOrigin(const QString &name, const QByteArray &bytes);
    // Runs setup to its end.
    void run(SetupScreenState &state);
    QStringList libraryFiles() const;

    QTemporaryDir m_origin;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<HttpsTestServer> m_server;
    EnvGuard m_env;
};

void TestSetupScreen::initTestCase()
{
    QVERIFY(!TestPki::instance().caCertificate.isEmpty());
    TestPki::trustTestCa();
    m_server = std::make_unique<HttpsTestServer>(m_origin.path());
    QVERIFY(m_server->start());
    m_env.set("VEXALO_CONTENT_BASE_URL", m_server->baseUrl().toUtf8());
    m_env.set("VEXALO_EXTRA_CA_CERTS", TestPki::instance().caCertificate.toUtf8());
    m_env.unset("USERPROFILE");
}

void TestSetupScreen::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_env.set("HOME", QFile::encodeName(m_home->path()));
    QDir origin(m_origin.path());
    for (const QString &name : origin.entryList(QDir::Files))
        origin.remove(name);
    m_server->clearFaults();
    m_server->clearRequests();
}

void TestSetupScreen::writeOrigin(const QString &name, const QByteArray &bytes)
{
    QFile file(m_origin.path() + u'/' + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void TestSetupScreen::run(SetupScreenState &state)
{
    state.startDownloadAndSetup();
    QTRY_VERIFY_WITH_TIMEOUT(!state.isDownloading() && !LibraryJobs::instance()->busy(), 30000);
}

QStringList TestSetupScreen::libraryFiles() const
{
    QStringList names = QDir(library()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    return names;
}

void TestSetupScreen::downloadProgress_data()
{
    QTest::addColumn<int>("k");
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("received");
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("progress");
    QTest::newRow("first package starts") << 1 << 4 << 0.0 << 100.0 << 0.1;
    QTest::newRow("half of the second of four") << 2 << 4 << 50.0 << 100.0 << 0.1 + 0.7 * 1.5 / 4;
    QTest::newRow("last package done") << 4 << 4 << 100.0 << 100.0 << 0.8;
    QTest::newRow("more than declared is held at 0.8") << 4 << 4 << 300.0 << 100.0 << 0.8;
    QTest::newRow("no declared length") << 3 << 4 << 5000.0 << 0.0 << 0.1 + 0.7 * 2 / 4;
}

void TestSetupScreen::downloadProgress()
{
    QFETCH(int, k);
    QFETCH(int, n);
    QFETCH(double, received);
    QFETCH(double, length);
    QFETCH(double, progress);
    QCOMPARE(setup_progress::downloadProgress(k, n, received, length), progress);
}

void TestSetupScreen::percent_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("percent");
    QTest::newRow("nothing yet") << qint64(0) << qint64(1000) << qint64(0);
    QTest::newRow("a half rounds up") << qint64(29) << qint64(200) << qint64(15);
    QTest::newRow("just under a half") << qint64(289) << qint64(2000) << qint64(14);
    QTest::newRow("whole") << qint64(1000) << qint64(1000) << qint64(100);
    QTest::newRow("beyond the declared length") << qint64(1500) << qint64(1000) << qint64(150);
    QTest::newRow("no declared length") << qint64(1500) << qint64(0) << qint64(0);
    QTest::newRow("beyond 32 bits") << (qint64(3) << 32) << (qint64(4) << 32) << qint64(75);
}

void TestSetupScreen::percent()
{
    QFETCH(qint64, received);
    QFETCH(qint64, length);
    QFETCH(qint64, percent);
    QCOMPARE(setup_progress::percent(received, length), percent);
}

void TestSetupScreen::remainingTime_data()
{
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<int>("k");
    QTest::addColumn<double>("received");
    QTest::addColumn<QString>("text");
    // Two packages of 100 bytes each.
    QTest::newRow("first whole second") << qint64(0) << 1 << 50.0 << "Temps restant estimé : 0m 0s";
    QTest::newRow("a quarter in 10 s") << qint64(10) << 1 << 50.0 << "Temps restant estimé : 0m 30s";
    QTest::newRow("tiny progress counts as 1 %") << qint64(3) << 1 << 0.01 << "Temps restant estimé : 4m 57s";
    QTest::newRow("all done") << qint64(42) << 2 << 100.0 << "Temps restant estimé : 0m 0s";
}

void TestSetupScreen::remainingTime()
{
    QFETCH(qint64, elapsed);
    QFETCH(int, k);
    QFETCH(double, received);
    QFETCH(QString, text);
    QCOMPARE(setup_progress::remainingTimeText(setup_progress::remainingSeconds(elapsed, k, 2, received, 100.0)), text);
    // Seconds are rounded but never carried into the minutes.
    QCOMPARE(setup_progress::remainingTimeText(119.6), "Temps restant estimé : 1m 60s");
    QCOMPARE(setup_progress::remainingTimeText(59.5), "Temps restant estimé : 0m 60s");
    QCOMPARE(setup_progress::remainingTimeText(3725.2), "Temps restant estimé : 62m 5s");
}

void TestSetupScreen::downloadedData_data()
{
    QTest::addColumn<double>("downloaded");
    QTest::addColumn<double>("total");
    QTest::addColumn<QString>("text");
    QTest::newRow("before the first package") << 0.0 << 0.0 << "Données téléchargées : 0.00 Go / 0.00 Go";
    QTest::newRow("part way") << 536870912.0 << 3221225472.0 << "Données téléchargées : 0.50 Go / 3.00 Go";
    QTest::newRow("rounded to two decimals") << 1073741824.0 * 1.005 << 1073741824.0 * 2.999
                                             << "Données téléchargées : 1.00 Go / 3.00 Go";
    QTest::newRow("more than the total") << 2147483648.0 << 1073741824.0 << "Données téléchargées : 2.00 Go / 1.00 Go";
}

void TestSetupScreen::downloadedData()
{
    QFETCH(double, downloaded);
    QFETCH(double, total);
    QFETCH(QString, text);
    QCOMPARE(setup_progress::downloadedDataText(downloaded, total), text);
}

void TestSetupScreen::installProgress_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("progress");
    QTest::newRow("first of three") << 0 << 3 << 0.85;
    QTest::newRow("third of three") << 2 << 3 << 0.95;
    QTest::newRow("15th of 16") << 14 << 16 << 0.85 + 0.15 * 14 / 16;
    QTest::newRow("16th of 16 stops at 0.99") << 15 << 16 << 0.99;
    QTest::newRow("last of 40") << 39 << 40 << 0.99;
}

void TestSetupScreen::installProgress()
{
    QFETCH(int, index);
    QFETCH(int, count);
    QFETCH(double, progress);
    QCOMPARE(setup_progress::installProgress(index, count), progress);
}

void TestSetupScreen::threePackages()
{
    const QStringList videos = buildCatalogue(m_origin.path(), 3, 2);
    QCOMPARE(videos.size(), 6);
    const qint64 k1 = QFileInfo(m_origin.path() + "/k1.zip").size();
    const qint64 all = k1 + QFileInfo(m_origin.path() + "/k2.zip").size() + QFileInfo(m_origin.path() + "/k3.zip").size();

    SetupScreenState state;
    Recorder recorder(state, library());
    QSignalSpy snackBars(&state, &SetupScreenState::snackBarRequested);
    run(state);

    QCOMPARE(recorder.statusLines(), (QStringList{"", "1/4 Création du dossier VexaloKaraokeVideos",
                                                  "2/4 Téléchargement de update.json",
                                                  "3/4 Téléchargement des fichiers zip (3 à télécharger)",
                                                  "3/4 Téléchargement du dossier k1.zip (1/3)",
                                                  "3/4 Téléchargement du dossier k2.zip (2/3)",
                                                  "3/4 Téléchargement du dossier k3.zip (3/3)",
                                                  "4/4 Décompression des fichiers", "Installation terminée !"}));
    // The bar at each phase mark, and the figures exact there.
    const QList<std::pair<QString, double>> marks{
        {"1/4 Création du dossier VexaloKaraokeVideos", 0.01},
        {"2/4 Téléchargement de update.json", 0.05},
        {"3/4 Téléchargement des fichiers zip (3 à télécharger)", 0.1},
        {"3/4 Téléchargement du dossier k1.zip (1/3)", 0.1},
        {"3/4 Téléchargement du dossier k2.zip (2/3)", 0.1 + 0.7 / 3},
        {"3/4 Téléchargement du dossier k3.zip (3/3)", 0.1 + 0.7 * 2 / 3},
        {"4/4 Décompression des fichiers", 0.85},
        {"Décompression de k1.zip", 0.85},
        {"Décompression de k2.zip", 0.9},
        {"Décompression de k3.zip", 0.95},
        {"Installation terminée !", 1.0}};
    for (const auto &[line, progress] : marks) {
        const Shown *shown = recorder.first(line);
        QVERIFY2(shown, qPrintable(line));
        QVERIFY2(qFuzzyCompare(shown->progress, progress), qPrintable(line + " " + QString::number(shown->progress)));
    }
    QCOMPARE(recorder.first("2/4 Téléchargement de update.json")->data, "Données téléchargées : 0.00 Go / 0.00 Go");
    QCOMPARE(recorder.first("3/4 Téléchargement du dossier k2.zip (2/3)")->data,
             setup_progress::downloadedDataText(k1, all));
    QCOMPARE(recorder.first("k1.zip : 100%")->progress, 0.1 + 0.7 / 3);
    QVERIFY(recorder.first("Fichier extrait : " + library() + "/__tmp_extract__/songs/" + videos.first()));
    // The local copy is stored before any package is fetched, with the
    // packages it counts listed as still to install, and the list goes
    // once they all are.
    QVERIFY(!recorder.first("2/4 Téléchargement de update.json")->localCopyStored);
    QVERIFY(recorder.first("3/4 Téléchargement du dossier k1.zip (1/3)")->localCopyStored);
    QCOMPARE(recorder.first("3/4 Téléchargement du dossier k1.zip (1/3)")->owed, (QList<int>{1, 2, 3}));
    QCOMPARE(recorder.first("Décompression de k2.zip")->owed, (QList<int>{2, 3}));

    QVERIFY(state.isInstalled());
    QVERIFY(state.detailText().isEmpty());
    QVERIFY(state.remainingTimeText().isEmpty());
    QCOMPARE(snackBars.size(), 1);
    QCOMPARE(snackBars[0][0].toString(), "Téléchargement et stockage réussis !");
    QStringList expected = videos;
    expected << "update.json";
    expected.sort();
    QCOMPARE(libraryFiles(), expected);

    // The button now opens the player with the songs installed.
    QSignalSpy player(&state, &SetupScreenState::playerRequested);
    state.pressButton();
    QTRY_COMPARE(player.size(), 1);
    QCOMPARE(player[0][0].value<SongList>().count(), 6);
}

void TestSetupScreen::versionMissingMeansOnePackage()
{
    buildCatalogue(m_origin.path(), 2, 1);
    writeOrigin("update.json", R"({"notes": "sans version"})");
    SetupScreenState state;
    Recorder recorder(state, library());
    run(state);
    QVERIFY(recorder.first("3/4 Téléchargement des fichiers zip (1 à télécharger)"));
    QVERIFY(state.isInstalled());
    QVERIFY(!m_server->requests().contains("GET /k2.zip"));
    QCOMPARE(libraryFiles(), (QStringList{"Artiste 1.1 - Chanson 1.1.mp4", "update.json"}));
}

void TestSetupScreen::versionZeroOpensAnEmptyPlayer()
{
    writeOrigin("update.json", R"({"version": 0})");
    SetupScreenState state;
    Recorder recorder(state, library());
    QSignalSpy snackBars(&state, &SetupScreenState::snackBarRequested);
    run(state);
    QVERIFY(recorder.first("3/4 Téléchargement des fichiers zip (0 à télécharger)"));
    QCOMPARE(m_server->requests(), QStringList{"GET /update.json"});
    QVERIFY(state.isInstalled());
    QCOMPARE(snackBars.value(0).value(0).toString(), "Téléchargement et stockage réussis !");

    QSignalSpy player(&state, &SetupScreenState::playerRequested);
    state.pressButton();
    QTRY_COMPARE(player.size(), 1);
    QCOMPARE(player[0][0].value<SongList>().count(), 0);
}

void TestSetupScreen::manifestStepFails_data()
{
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<int>("status");
    QTest::newRow("server error") << QByteArray(R"({"version": 1})") << 500;
    QTest::newRow("not JSON") << QByteArray("<html>maintenance</html>") << 200;
    QTest::newRow("an array") << QByteArray("[1]") << 200;
    QTest::newRow("a version nobody could serve") << QByteArray(R"({"version": 2147483647})") << 200;
    QTest::newRow("just above the limit") << QByteArray(R"({"version": 10001})") << 200;
}

void TestSetupScreen::manifestStepFails()
{
    QFETCH(QByteArray, manifest);
    QFETCH(int, status);
    writeOrigin("update.json", manifest);
    if (status != 200)
        m_server->setFault("/update.json", {Fault::Status, status});
    SetupScreenState state;
    QSignalSpy snackBars(&state, &SetupScreenState::snackBarRequested);
    run(state);
    QCOMPARE(state.statusText(), "Erreur lors du téléchargement du update.json");
    QVERIFY(!state.isInstalled());
    QCOMPARE(snackBars.size(), 0);
    QCOMPARE(m_server->requests(), QStringList{"GET /update.json"});
    QVERIFY(!QFileInfo::exists(library() + "/update.json"));
}

void TestSetupScreen::packageNotFoundThenRetry()
{
    buildCatalogue(m_origin.path(), 3, 1);
    m_server->setFault("/k2.zip", {Fault::Status, 404});
    SetupScreenState state;
    QSignalSpy snackBars(&state, &SetupScreenState::snackBarRequested);
    run(state);
    QCOMPARE(state.statusText(), "Erreur lors du téléchargement de k2.zip");
    QVERIFY(!state.isInstalled());
    QCOMPARE(snackBars.value(0).value(0).toString(), "Erreur lors du téléchargement.");
    QVERIFY(!m_server->requests().contains("GET /k3.zip"));
    // Nothing installed; the package fetched before stays for the next run.
    QCOMPARE(libraryFiles(), (QStringList{"k1.zip", "update.json", "update.pending"}));

    m_server->clearFaults();
    run(state);
    QVERIFY(state.isInstalled());
    QCOMPARE(state.statusText(), "Installation terminée !");
    QCOMPARE(snackBars.value(1).value(0).toString(), "Téléchargement et stockage réussis !");
    QCOMPARE(libraryFiles(), (QStringList{"Artiste 1.1 - Chanson 1.1.mp4", "Artiste 2.1 - Chanson 2.1.mp4",
                                          "Artiste 3.1 - Chanson 3.1.mp4", "update.json"}));
}

void TestSetupScreen::noContentLength()
{
    buildCatalogue(m_origin.path(), 1, 2);
    m_server->setFault("/k1.zip", {Fault::Chunked});
    SetupScreenState state;
    Recorder recorder(state, library());
    run(state);
    QVERIFY(state.isInstalled());
    const Shown *chunk = recorder.first("k1.zip : 0%");
    QVERIFY(chunk);
    QCOMPARE(chunk->progress, 0.1);
    QVERIFY(chunk->remaining.isEmpty());
    QCOMPARE(recorder.first("4/4 Décompression des fichiers")->data, "Données téléchargées : 0.00 Go / 0.00 Go");
}

void TestSetupScreen::connectionResetMidPackage()
{
    buildCatalogue(m_origin.path(), 2, 1);
    m_server->setFault("/k1.zip", {Fault::Reset});
    SetupScreenState state;
    QSignalSpy snackBars(&state, &SetupScreenState::snackBarRequested);
    run(state);
    QVERIFY2(state.statusText().startsWith("Erreur lors du téléchargement de k1.zip : "), qPrintable(state.statusText()));
    QVERIFY(!state.isInstalled());
    QCOMPARE(snackBars.value(0).value(0).toString(), "Erreur lors du téléchargement.");
    QVERIFY(!libraryFiles().contains("k1.zip"));
    QVERIFY(!m_server->requests().contains("GET /k2.zip"));
}

void TestSetupScreen::damagedPackage()
{
    // A damaged package is named with its cause; the packages after it install.
    buildCatalogue(m_origin.path(), 3, 1);
    writeOrigin("k2.zip", "<html>not a zip</html>");
    SetupScreenState state;
    Recorder recorder(state, library());
    QSignalSpy snackBars(&state, &SetupScreenState::snackBarRequested);
    run(state);
    QCOMPARE(state.statusText(), "Erreur lors de la décompression de k2.zip : ce n'est pas une archive ZIP");
    const bool generalLineShown = std::any_of(recorder.shown.cbegin(), recorder.shown.cend(), [](const Shown &s) {
        return s.detail.startsWith("Erreur générale lors de l'extraction : ");
    });
    QVERIFY(generalLineShown);
    QVERIFY(!state.isInstalled());
    QCOMPARE(snackBars.value(0).value(0).toString(), "Erreur lors du téléchargement.");
    // The first and third packages are in; the damaged one is gone with
    // nothing left of it, and still owed: the next update fetches it again.
    QCOMPARE(libraryFiles(), (QStringList{"Artiste 1.1 - Chanson 1.1.mp4", "Artiste 3.1 - Chanson 3.1.mp4",
                                          "update.json", "update.pending"}));
    QCOMPARE(readPendingPackages(library()), QList<int>{2});
}

void TestSetupScreen::longestVideoNameInstalls()
{
    // A video name of 255 bytes, legal and accepted by the publisher: its
    // temporary name fits too, and the first run installs it.
    const QString longest = QString("é").repeated(120) + " - " + QString("a").repeated(8) + ".mp4";
    QCOMPARE(longest.toUtf8().size(), 255);
    buildCatalogue(m_origin.path(), 1, 1);
    QVERIFY(writeZip(m_origin.path() + "/k1.zip", {{longest, "v"}}));
    SetupScreenState state;
    run(state);
    QVERIFY2(state.isInstalled(), qPrintable(state.statusText()));
    QCOMPARE(libraryFiles(), (QStringList{"update.json", longest})); // é sorts after u
}

void TestSetupScreen::libraryThatCannotBeLocked_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("status"); // "…" ends a prefix
    QTest::newRow("held on another computer")
        << "other computer"
        << "Un programme Vexalo Karaoke de l'ordinateur « poste-du-salon » met à jour la bibliothèque. "
           "Réessayez quand il aura terminé.";
    QTest::newRow("a full disk") << "full" << "Le disque est plein.…";
}

void TestSetupScreen::libraryThatCannotBeLocked()
{
    // What keeps the run from locking the library is told as it is: another
    // computer's program, or a full disk, never a job that is not there.
    QFETCH(QString, kind);
    QFETCH(QString, status);
    buildCatalogue(m_origin.path(), 1, 1);
    QDir().mkpath(library());
    if (kind == "other computer") {
        QFile lock(library() + "/vexalo.lock");
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(QCoreApplication::applicationPid()) + "\nvexalo-karaoke\nposte-du-salon\n");
    }
    SetupScreenState state;
    {
        std::optional<FileSizeLimit> full;
        if (kind == "full")
            full.emplace(16); // no lock file's contents fit: as a full disk would
        run(state);
    }
    QVERIFY2(matchesText(state.statusText(), status), qPrintable(state.statusText()));
    QVERIFY(!state.isInstalled());
    QVERIFY(!state.isDownloading());
    QCOMPARE(m_server->requests(), QStringList{});
}

// Another program takes the library's lock over while a package comes:
// the run stops before the next one and installs nothing, says why, and
// leaves that program's lock alone; once the library is free, a new run
// goes through.
void TestSetupScreen::lockTakenOverDuringARun()
{
    buildCatalogue(m_origin.path(), 2, 1);
    m_server->setFault("/k1.zip", {Fault::SlowFirstByte, 200, 2000});
    const QString lockPath = library() + "/vexalo.lock";
    const QByteArray robber = "4242\nvexalo-karaoke\nposte-du-salon\n";
    SetupScreenState state;
    QSignalSpy snackBars(&state, &SetupScreenState::snackBarRequested);
    bool robbed = false;
    QObject::connect(&state, &SetupScreenState::stateChanged, &state, [&] {
        if (robbed || state.statusText() != "3/4 Téléchargement du dossier k1.zip (1/2)")
            return;
        robbed = true;
        QVERIFY(QFile::remove(lockPath));
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(robber);
        lock.close();
        LibraryJobs::instance()->refreshFolderLock();
    });
    run(state);
    QVERIFY(robbed);
    QCOMPARE(state.statusText(), QStringLiteral("Opération arrêtée : le verrou de la bibliothèque, %1, a été pris "
                                                "par un autre programme. Réessayez quand il aura terminé.")
                                     .arg(lockPath));
    QVERIFY(!state.isInstalled());
    QCOMPARE(snackBars.size(), 1);
    QCOMPARE(snackBars[0][0].toString(), "Erreur lors du téléchargement.");
    QVERIFY(!m_server->requests().contains("GET /k2.zip"));
    QVERIFY(!libraryFiles().contains("Artiste 1.1 - Chanson 1.1.mp4"));
    QFile left(lockPath);
    QVERIFY(left.open(QIODevice::ReadOnly));
    QCOMPARE(left.readAll(), robber);
    left.close();

    QVERIFY(QFile::remove(lockPath)); // that program is done
    m_server->clearFaults();
    run(state);
    QVERIFY2(state.isInstalled(), qPrintable(state.statusText()));
    QVERIFY(libraryFiles().contains("Artiste 2.1 - Chanson 2.1.mp4"));
}

void TestSetupScreen::folderCannotBeCreated()
{
    buildCatalogue(m_origin.path(), 1, 1);
    QFile blocker(m_home->path() + "/Documents");
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should go
    blocker.close();
    SetupScreenState state;
    QSignalSpy snackBars(&state, &SetupScreenState::snackBarRequested);
    run(state);
    // The system's reason, not a guess.
    QCOMPARE(state.statusText(),
             "Impossible de créer le dossier VexaloKaraokeVideos : un élément du chemin n'est pas un dossier");
    QCOMPARE(snackBars.value(0).value(0).toString(), "Erreur lors du téléchargement.");
    QVERIFY(!state.isInstalled());
    QCOMPARE(m_server->requests(), QStringList{});
}

void TestSetupScreen::anotherJobHoldsTheLibrary()
{
    buildCatalogue(m_origin.path(), 1, 1);
    SetupScreenState state;
    {
        const auto lease = LibraryJobs::instance()->acquire();
        QVERIFY(lease);
        state.startDownloadAndSetup();
        QVERIFY(!state.isDownloading());
        QVERIFY(state.statusText().startsWith("Une mise à jour de la bibliothèque est déjà en cours."));
        QCOMPARE(m_server->requests(), QStringList{});
    }
    run(state);
    QVERIFY(state.isInstalled());
}

void TestSetupScreen::screenGoesDuringARun_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<QStringList>("fetched"); // the packages whole on disk by then
    QTest::addColumn<bool>("late");           // the screen goes only once the job has gone on a while
    QTest::newRow("while a package downloads") << "k2.zip : " << QStringList{"k1.zip", "k2.zip"} << false;
    QTest::newRow("while a package installs") << "Décompression de k1.zip" << QStringList{"k1.zip", "k2.zip"}
                                              << false;
    // As on a slow machine, where the stop reaches the job after it has gone further.
    QTest::newRow("seen late by the job") << "Décompression de k1.zip" << QStringList{"k1.zip", "k2.zip"} << true;
}

void TestSetupScreen::screenGoesDuringARun()
{
    QFETCH(QString, when);
    QFETCH(QStringList, fetched);
    QFETCH(bool, late);
    const int videosPerPackage = 3;
    buildCatalogue(m_origin.path(), 2, videosPerPackage);
    auto *state = new SetupScreenState;
    QSignalSpy snackBars(state, &SetupScreenState::snackBarRequested);
    bool gone = false;
    QObject::connect(state, &SetupScreenState::stateChanged, state, [&] {
        if (!gone && (state->statusText() == when || state->detailText().startsWith(when))) {
            gone = true;
            if (late) // the job started, the interface thread held up
                QTimer::singleShot(0, state, [state] {
                    QThread::sleep(3);
                    state->deleteLater();
                });
            else
                state->deleteLater();
        }
    });
    state->startDownloadAndSetup();
    QTRY_VERIFY(gone);
    QTRY_VERIFY_WITH_TIMEOUT(!LibraryJobs::instance()->busy(), 20000);
    QCOMPARE(snackBars.size(), 0);

    // What was fetched stays for a later run, or is installed whole; nothing
    // half-made is listed. How far the job went before it saw the stop
    // depends on the machine's speed: each state it may stop in is whole.
    QStringList files = libraryFiles();
    QVERIFY(files.removeOne("update.json"));
    QVERIFY(files.removeOne("update.pending"));
    files.removeOne("__tmp_extract__"); // staging, which the next run clears
    QFile published(testVideo());
    QVERIFY(published.open(QIODevice::ReadOnly));
    const QByteArray videoBytes = published.readAll();
    for (const QString &package : fetched) {
        const int k = package.mid(1, package.indexOf('.') - 1).toInt();
        int moved = 0;
        for (int i = 1; i <= videosPerPackage; ++i) {
            const QString name = QStringLiteral("Artiste %1.%2 - Chanson %1.%2.mp4").arg(k).arg(i);
            if (!files.removeOne(name))
                continue;
            QFile video(library() + "/" + name);
            QVERIFY(video.open(QIODevice::ReadOnly));
            QVERIFY2(video.readAll() == videoBytes, qPrintable(name + " is not the published video"));
            ++moved;
        }
        if (!files.removeOne(package))
            QVERIFY2(moved == videosPerPackage, qPrintable(package + " gone, its videos not all installed"));
    }
    QVERIFY2(files.isEmpty(), qPrintable("left in the library: " + files.join(", ")));
}

namespace {

// The manifest of a catalogue laid out in dir, with each package's size and
// SHA-256, as the publisher writes it.
QByteArray manifestWithDigests(const QString &dir, int version)
{
    QByteArray packages;
    for (int k = 1; k <= version; ++k) {
        QFile file(dir + QStringLiteral("/k%1.zip").arg(k));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = file.readAll();
        packages += (k > 1 ? ", " : "") + QByteArray("\"k") + QByteArray::number(k) + ".zip\": {\"size\": "
                    + QByteArray::number(bytes.size()) + ", \"sha256\": \""
                    + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + "\"}";
    }
    return "{\"version\": " + QByteArray::number(version) + ", \"packages\": {" + packages + "}}";
}

} // namespace

void TestSetupScreen::wholePackagesAreNotFetchedAgain()
{
    // A run that stopped at k3 left k1 whole and k2 damaged on disk: the
    // next one fetches only what is not whole.
    buildCatalogue(m_origin.path(), 3, 1);
    writeOrigin("update.json", manifestWithDigests(m_origin.path(), 3));
    m_server->setFault("/k3.zip", {Fault::Status, 404});
    SetupScreenState state;
    run(state);
    QCOMPARE(state.statusText(), "Erreur lors du téléchargement de k3.zip");
    QFile damaged(library() + "/k2.zip");
    QVERIFY(damaged.open(QIODevice::ReadWrite));
    damaged.seek(damaged.size() / 2);
    damaged.write("X");
    damaged.close();

    m_server->clearFaults();
    m_server->clearRequests();
    run(state);
    QVERIFY(state.isInstalled());
    const QStringList requests = m_server->requests();
    QVERIFY2(!requests.contains("GET /k1.zip"), qPrintable(requests.join(", ")));
    QVERIFY(requests.contains("GET /k2.zip"));
    QVERIFY(requests.contains("GET /k3.zip"));
    QCOMPARE(libraryFiles(), (QStringList{"Artiste 1.1 - Chanson 1.1.mp4", "Artiste 2.1 - Chanson 2.1.mp4",
                                          "Artiste 3.1 - Chanson 3.1.mp4", "update.json"}));
}

void TestSetupScreen::serverWithoutPackagesEndsAtOnce()
{
    // A manifest that announces 10,000 packages the server does not have:
    // the run ends at the first one instead of asking for every size.
    writeOrigin("update.json", R"({"version": 10000})");
    SetupScreenState state;
    run(state);
    QCOMPARE(state.statusText(), "Erreur lors du téléchargement de k1.zip");
    QCOMPARE(m_server->requests(), (QStringList{"GET /update.json", "HEAD /k1.zip", "GET /k1.zip"}));
}

void TestSetupScreen::fullDiskSaysHowMuchRoomIsNeeded()
{
    // The library on a small disk of its own, too small for the catalogue.
    if (geteuid() != 0)
        SKIP_UNLESS_CI("mounting a small disk needs root");
    QDir().mkpath(library());
    const QByteArray mountPoint = QFile::encodeName(library());
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=3m", "tmpfs", library()}) != 0)
        SKIP_UNLESS_CI("tmpfs cannot be mounted here");
    auto unmount = qScopeGuard([&] { QProcess::execute("umount", {library()}); });

    // Three packages of 1.2 MB that do not compress.
    QByteArray noise(1200 * 1024, Qt::Uninitialized);
    for (int k = 1; k <= 3; ++k) {
        for (qsizetype i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 2654435761u + k * 40503u) >> 13);
        QVERIFY(writeZip(m_origin.path() + QStringLiteral("/k%1.zip").arg(k),
                         {{QStringLiteral("songs/Artiste %1 - Chanson %1.mp4").arg(k), noise}}));
    }
    writeOrigin("update.json", manifestWithDigests(m_origin.path(), 3));

    SetupScreenState state;
    run(state);
    QVERIFY(!state.isInstalled());
    QVERIFY2(state.statusText().startsWith("Le disque est plein. Les chansons demandent encore environ "),
             qPrintable(state.statusText()));
    QVERIFY(state.statusText().contains(" Go sont disponibles."));
    QVERIFY(libraryFiles().contains("k1.zip"));

    // More room: the run completes without fetching whole packages again,
    // and resumes the part where it stopped.
    QCOMPARE(QProcess::execute("mount", {"-o", "remount,size=16m", library()}), 0);
    const qint64 partBefore = QFileInfo(library() + "/k3.zip.part").size();
    m_server->clearRequests();
    run(state);
    QVERIFY2(state.isInstalled(), qPrintable(state.statusText()));
    QVERIFY(!m_server->requests().contains("GET /k1.zip"));
    if (partBefore > 0) {
        const auto ranged = std::find_if(m_server->log().cbegin(), m_server->log().cend(), [](const auto &r) {
            return r.path == "/k3.zip" && r.method == "GET";
        });
        QVERIFY(ranged != m_server->log().cend());
        QCOMPARE(ranged->headers.value("range"), "bytes=" + QByteArray::number(partBefore) + "-");
    }
    QCOMPARE(libraryFiles(), (QStringList{"Artiste 1 - Chanson 1.mp4", "Artiste 2 - Chanson 2.mp4",
                                          "Artiste 3 - Chanson 3.mp4", "update.json"}));
}

QTEST_MAIN(TestSetupScreen)
#include "tst_setup_screen.moc"
