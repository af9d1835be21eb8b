// The update dialog's routines against an HTTPS origin in this process: each
// state it can end in, the runs and their bar, and the dialog closed midway.
#include "catalogue/connectivity_probe.h"
#include "catalogue_builder.h"
#include "env_guard.h"
#include "expected_text.h"
#include "file_size_limit.h"
#include "https_test_server.h"
#include "screens/update_screen_state.h"
#include "silent_listener.h"
#include "skip_unless_ci.h"
#include "test_pki.h"
#include "library/library_jobs.h"
#include "library/library_lock.h"
#include "library/package_presence.h"
#include "library/pending_packages.h"
#include "zip_builder.h"

#include <QCryptographicHash>
#include <QSysInfo>

#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace vexalo;
using Fault = HttpsTestServer::Fault;

namespace {

struct Shown
{
    QString status;
    QString detail;
    double progress;
    bool upToDate;
    bool button;
    bool block;
    bool completion;
};

class Recorder
{
public:
    explicit Recorder(UpdateScreenState &state)
    {
        QObject::connect(&state, &UpdateScreenState::stateChanged, &state, [this, &state] {
            shown.append({state.statusText(), state.detailText(), state.progress(), state.isUpToDate(),
                          state.showsDownloadButton(), state.showsProgressBlock(), state.showsCompletion()});
        });
    }
    // The bar at each change of detail line, in order, each once.
    QList<double> barMarks() const
    {
        QList<double> marks;
        QString lastDetail = "<none>";
        for (const Shown &s : shown) {
            if (s.detail != lastDetail && !s.detail.startsWith("Fichier extrait") && !s.detail.startsWith("Dossier extrait"))
                marks << s.progress;
            lastDetail = s.detail;
        }
        return marks;
    }
    QList<Shown> shown;
};

// The videos of package k as buildCatalogue names them.
QStringList videosOf(int k, int count)
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names << QStringLiteral("Artiste %1.%2 - Chanson %1.%2.mp4").arg(k).arg(i);
    return names;
}

} // namespace

class TestUpdateScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void packageNames_data();
    void packageNames();

    void noConnection();
    void checkEnds_data();
    void checkEnds();
    void homeAndLongerNumbersDoNotCount();
    void packageFileCountsAsPresent();
    void runs_data();
    void runs();
    void packageNotFound_data();
    void packageNotFound();
    void installationFails();
    void leftoverThatCannotBeInstalled_data();
    void leftoverThatCannotBeInstalled();
    void strayStagingThatCannotBeRemoved();
    void fullDiskWhenStoringTheLocalCopy();
    void lockOfTheLibrary_data();
    void lockOfTheLibrary();
    void lockFileIsRefreshed();
    void jobStopsWhenItsLockIsLost_data();
    void jobStopsWhenItsLockIsLost();
    void manifestFailsAfterTheInstallations();
    void downloadButtonStartsAgain();
    void downloadButtonEnds_data();
    void downloadButtonEnds();
    void dialogClosedMidway_data();
    void dialogClosedMidway();
    void setupStoppedMidwayIsFinished();
    void twoDialogsAtOnce();
    void manifestChangedDuringTheRun_data();
    void manifestChangedDuringTheRun();
    void packagesOwedByTheLocalCopyAreFetched();
    void leftoverOnAFullDiskIsKept();
    void whatAKilledRunLeftIsCleared();

private:
    QString library() const { return m_home->path() + "/Documents/VexaloKaraokeVideos"; }
    void putInLibrary(const QString &name, const QByteArray &bytes = "video");
    void writeOrigin(const QString &name, const QByteArray &bytes);
    // Opens a dialog's state and lets its check (and run) end.
    void check(UpdateScreenState &state);
    QStringList libraryFiles() const;
    QByteArray localCopy() const;

    QTemporaryDir m_origin;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<HttpsTestServer> m_server;
    QTcpServer m_reachable;
    EnvGuard m_env;
};

void TestUpdateScreen::initTestCase()
{
    QVERIFY(!TestPki::instance().caCertificate.isEmpty());
    TestPki::trustTestCa();
    m_server = std::make_unique<HttpsTestServer>(m_origin.path());
    QVERIFY(m_server->start());
    QVERIFY(m_reachable.listen(QHostAddress::LocalHost, 0));
    m_env.set("VEXALO_CONTENT_BASE_URL", m_server->baseUrl().toUtf8());
    m_env.set("VEXALO_EXTRA_CA_CERTS", TestPki::instance().caCertificate.toUtf8());
    m_env.set("VEXALO_PROBE_HOST", "127.0.0.1:" + QByteArray::number(m_reachable.serverPort()));
    m_env.unset("USERPROFILE");
}

void TestUpdateScreen::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_env.set("HOME", QFile::encodeName(m_home->path()));
    QDir().mkpath(library());
    QDir origin(m_origin.path());
    for (const QString &name : origin.entryList(QDir::Files))
        origin.remove(name);
    m_server->clearFaults();
    m_server->clearRequests();
}

void TestUpdateScreen::putInLibrary(const QString &name, const QByteArray &bytes)
{
    QFile file(library() + u'/' + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void TestUpdateScreen::writeOrigin(const QString &name, const QByteArray &bytes)
{
    QFile file(m_origin.path() + u'/' + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void TestUpdateScreen::check(UpdateScreenState &state)
{
    state.start();
    QTRY_VERIFY_WITH_TIMEOUT(state.statusText() != "Vérification en cours..." && !state.downloading()
                                 && !LibraryJobs::instance()->busy(),
                             30000);
    QTest::qWait(50); // nothing more is on its way
}

QStringList TestUpdateScreen::libraryFiles() const
{
    QStringList names = QDir(library()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    return names;
}

QByteArray TestUpdateScreen::localCopy() const
{
    QFile copy(library() + "/update.json");
    return copy.open(QIODevice::ReadOnly) ? copy.readAll() : QByteArray("<none>");
}

void TestUpdateScreen::packageNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("standsFor");
    QTest::newRow("the package's own name") << "k4.mp4" << 4 << true;
    QTest::newRow("inside a word") << "Rock4.mp4" << 4 << true;
    QTest::newRow("a longer number") << "Rock12.mp4" << 1 << false;
    QTest::newRow("the longer number itself") << "Rock12.mp4" << 12 << true;
    QTest::newRow("twice, the second fits") << "k12 k1.mp4" << 1 << true;
    QTest::newRow("not a video") << "Rock4.txt" << 4 << false;
    QTest::newRow("upper case") << "ROCK4.mp4" << 4 << false;
    QTest::newRow("a leading zero") << "k04.mp4" << 4 << false;
}

void TestUpdateScreen::packageNames()
{
    QFETCH(QString, name);
    QFETCH(int, number);
    QFETCH(bool, standsFor);
    QCOMPARE(nameStandsForPackage(name, number), standsFor);
}

void TestUpdateScreen::noConnection()
{
    UpdateScreenState state;
    ConnectivityProbe refused(QHostAddress::LocalHost, closedLoopbackPort());
    state.setProbe(&refused);
    check(state);
    QCOMPARE(state.statusText(), "Connexion internet requise, veuillez vous connecter.");
    QVERIFY(state.noInternet());
    QVERIFY(!state.isUpToDate());
    QVERIFY(!state.showsDownloadButton() && !state.showsProgressBlock() && !state.showsCompletion());
    QCOMPARE(m_server->requests(), QStringList{});
}

void TestUpdateScreen::checkEnds_data()
{
    QTest::addColumn<QByteArray>("installed"); // local copy; empty: none
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QStringList>("library");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("upToDate");

    QTest::newRow("no local copy") << QByteArray() << QByteArray(R"({"version": 3})") << QStringList{}
                                   << "Impossible de vérifier la version." << false;
    QTest::newRow("same version, written 05") << QByteArray(R"({"version": "05"})") << QByteArray(R"({"version": 5})")
                                              << QStringList{} << "Votre application est à jour (version 05)." << true;
    QTest::newRow("same version, abc reads as 1") << QByteArray(R"({"version": "abc"})") << QByteArray(R"({"version": 1})")
                                                  << QStringList{} << "Votre application est à jour (version abc)." << true;
    QTest::newRow("local above server") << QByteArray(R"({"version": 6})") << QByteArray(R"({"version": 5})")
                                        << QStringList{} << "Version locale supérieure à la version distante." << true;
    QTest::newRow("nothing missing: a video named for the package")
        << QByteArray(R"({"version": 3})") << QByteArray(R"({"version": 4})") << QStringList{"Rock4.mp4"}
        << "L'application est à jour avec la version distante." << true;
    QTest::newRow("server version beyond reason") << QByteArray(R"({"version": 3})")
                                                  << QByteArray(R"({"version": 10001})") << QStringList{}
                                                  << "Impossible de vérifier la version." << false;
    QTest::newRow("local copy below zero") << QByteArray(R"({"version": -2147483648})")
                                           << QByteArray(R"({"version": 3})") << QStringList{}
                                           << "Impossible de vérifier la version." << false;
    QTest::newRow("server below zero") << QByteArray(R"({"version": 3})") << QByteArray(R"({"version": -1})")
                                       << QStringList{} << "Impossible de vérifier la version." << false;
    // 200,000 nested arrays (400 KB): a text form is made without walking them.
    const QByteArray nested = QByteArray(R"({"version": )") + QByteArray(200000, '[') + QByteArray(200000, ']') + "}";
    QTest::newRow("server version nested deep") << QByteArray(R"({"version": 1})") << nested << QStringList{}
                                                << "Votre application est à jour (version 1)." << true;
    QTest::newRow("local copy nested deep") << nested << QByteArray(R"({"version": 1})") << QStringList{}
                                            << "Votre application est à jour (version […])." << true;
    QTest::newRow("unreadable manifest") << QByteArray(R"({"version": 3})") << QByteArray("[3]") << QStringList{}
                                         << "Une connexion internet est requise pour mettre à jour" << false;
    // A local cause is never told as a want of internet ("…" ends a prefix).
    QTest::newRow("unreadable local copy") << QByteArray("{") << QByteArray(R"({"version": 3})") << QStringList{}
                                           << "La copie locale …" << false;
}

void TestUpdateScreen::checkEnds()
{
    QFETCH(QByteArray, installed);
    QFETCH(QByteArray, server);
    QFETCH(QStringList, library);
    QFETCH(QString, status);
    QFETCH(bool, upToDate);
    if (!installed.isEmpty())
        putInLibrary("update.json", installed);
    for (const QString &name : library)
        putInLibrary(name);
    writeOrigin("update.json", server);

    UpdateScreenState state;
    check(state);
    QVERIFY2(matchesText(state.statusText(), status), qPrintable(state.statusText()));
    QCOMPARE(state.isUpToDate(), upToDate);
    QCOMPARE(state.progress(), 0.0);
    QVERIFY(!state.showsDownloadButton() && !state.showsProgressBlock() && !state.showsCompletion());
    for (const QString &request : m_server->requests())
        QVERIFY2(!request.contains(".zip"), qPrintable(request));
    QCOMPARE(localCopy(), installed.isEmpty() ? QByteArray("<none>") : installed);
}

void TestUpdateScreen::homeAndLongerNumbersDoNotCount()
{
    // A home whose path holds "k2", and a video whose name holds "k12".
    m_home = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/mark2-XXXXXX");
    m_env.set("HOME", QFile::encodeName(m_home->path()));
    QDir().mkpath(library());
    putInLibrary("update.json", R"({"version": 0})");
    putInLibrary("Rock12.mp4");
    buildCatalogue(m_origin.path(), 2, 1);

    UpdateScreenState state;
    check(state);
    QCOMPARE(state.statusText(), "Mise à jour terminée !");
    QCOMPARE(state.missingCount(), 2);
    QVERIFY(m_server->requests().contains("GET /k1.zip"));
    QVERIFY(m_server->requests().contains("GET /k2.zip"));
}

void TestUpdateScreen::packageFileCountsAsPresent()
{
    // A "k4.zip" already in the library is installed, never fetched again.
    putInLibrary("update.json", R"({"version": 3})");
    buildCatalogue(m_origin.path(), 4, 1);
    QVERIFY(QFile::copy(m_origin.path() + "/k4.zip", library() + "/k4.zip"));

    UpdateScreenState state;
    check(state);
    QCOMPARE(state.statusText(), "L'application est à jour avec la version distante.");
    QVERIFY(state.isUpToDate());
    QCOMPARE(libraryFiles(), (QStringList{"Artiste 4.1 - Chanson 4.1.mp4", "update.json"}));
    // Installed here, it is the last package of version 4: the copy says so.
    QCOMPARE(localCopy(), QByteArray("{\"version\": 4, \"notes\": \"catalogue de test\"}\n"));
    QVERIFY(!m_server->requests().contains("GET /k4.zip"));
}

void TestUpdateScreen::runs_data()
{
    QTest::addColumn<int>("missing");
    QTest::addColumn<QList<double>>("marks");
    QTest::newRow("one package") << 1 << QList<double>{0.0, 0.5, 1.0};
    QTest::newRow("three packages") << 3 << QList<double>{0.0, 1.0 / 6, 1.0 / 3, 0.5, 2.0 / 3, 5.0 / 6, 1.0};
}

void TestUpdateScreen::runs()
{
    QFETCH(int, missing);
    QFETCH(QList<double>, marks);
    putInLibrary("update.json", R"({"version": 2})");
    for (const QString &video : videosOf(1, 1) + videosOf(2, 1))
        putInLibrary(video);
    buildCatalogue(m_origin.path(), 2 + missing, 2);
    // An underscore video stays out of the library on update.
    QVERIFY(writeZip(m_origin.path() + "/k3.zip", {{"songs/Artiste 3.1 - Chanson 3.1.mp4", "v31"},
                                                   {"songs/Artiste 3.2 - Chanson 3.2.mp4", "v32"},
                                                   {"songs/_intro.mp4", "intro"}}));

    UpdateScreenState state;
    Recorder recorder(state);
    QSignalSpy published(LibraryJobs::instance(), &LibraryJobs::songsChanged);
    check(state);

    QCOMPARE(state.statusText(), "Mise à jour terminée !");
    QVERIFY(state.isUpToDate());
    QCOMPARE(state.missingCount(), missing);
    QVERIFY(state.showsCompletion());
    QVERIFY(state.detailText().isEmpty());
    const QString announced = QStringLiteral("Nouvelle version disponible : %1 (actuelle : 2)\n"
                                             "Téléchargement des nouveaux fichiers requis.")
                                  .arg(2 + missing);
    QVERIFY(std::any_of(recorder.shown.cbegin(), recorder.shown.cend(), [&](const Shown &s) { return s.status == announced; }));
    const QList<double> shownMarks = recorder.barMarks();
    QCOMPARE(shownMarks.size(), marks.size() + 1); // and the check's own 0 at the start
    for (int i = 0; i < marks.size(); ++i)
        QVERIFY2(qFuzzyCompare(1 + shownMarks[i + 1], 1 + marks[i]), qPrintable(QString::number(shownMarks[i + 1])));
    QVERIFY(std::any_of(recorder.shown.cbegin(), recorder.shown.cend(), [&](const Shown &s) {
        return s.detail == QStringLiteral("Téléchargement de k3.zip (1/%1)").arg(missing) && s.block && !s.button;
    }));

    QStringList expected = videosOf(1, 1) + videosOf(2, 1) + QStringList{"Artiste 3.1 - Chanson 3.1.mp4", "Artiste 3.2 - Chanson 3.2.mp4"};
    for (int k = 4; k <= 2 + missing; ++k)
        expected += videosOf(k, 2);
    expected << "update.json";
    expected.sort();
    QCOMPARE(libraryFiles(), expected);
    QCOMPARE(localCopy(), QByteArray("{\"version\": ") + QByteArray::number(2 + missing) + ", \"notes\": \"catalogue de test\"}\n");
    // The player takes the new list at once.
    QCOMPARE(published.size(), 1);
    QCOMPARE(published[0][0].value<SongList>().count(), expected.size() - 1);
}

void TestUpdateScreen::packageNotFound_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<double>("progress");
    QTest::addColumn<bool>("button");
    QTest::newRow("the first package") << "/k3.zip" << 0.0 << true;
    QTest::newRow("the second package") << "/k4.zip" << 1.0 / 6 << false;
}

void TestUpdateScreen::packageNotFound()
{
    QFETCH(QString, failing);
    QFETCH(double, progress);
    QFETCH(bool, button);
    putInLibrary("update.json", R"({"version": 2})");
    buildCatalogue(m_origin.path(), 5, 1);
    m_server->setFault(failing, {Fault::Status, 404});

    UpdateScreenState state;
    check(state);
    QCOMPARE(state.statusText(), QStringLiteral("Erreur lors du téléchargement de %1").arg(failing.mid(1)));
    QVERIFY(!state.isUpToDate());
    QVERIFY(qFuzzyCompare(1 + state.progress(), 1 + progress));
    QCOMPARE(state.showsDownloadButton(), button);
    QCOMPARE(state.showsProgressBlock(), !button);
    QVERIFY(!m_server->requests().contains("GET /k5.zip"));
    QCOMPARE(localCopy(), QByteArray(R"({"version": 2})"));
}

void TestUpdateScreen::installationFails()
{
    // A damaged package is named with its cause and stops nothing: the one
    // after it installs, the local copy records the version (the damaged
    // package is owed), and the button offers to fetch it again.
    // What the packages that did install left out is said too.
    putInLibrary("update.json", R"({"version": 1})");
    buildCatalogue(m_origin.path(), 4, 1);
    writeOrigin("k3.zip", "<html>not a zip</html>");
    const QString tooLong = QString("a").repeated(252) + ".mp4";
    QVERIFY(writeZip(m_origin.path() + "/k2.zip", {{"songs/Artiste 2.1 - Chanson 2.1.mp4", "v21"}, {tooLong, "x"}}));

    UpdateScreenState state;
    check(state);
    QCOMPARE(state.statusText(), "Erreur lors de la décompression de k3.zip : ce n'est pas une archive ZIP\n"
                                 "Non installé, ce système ne peut pas le créer : " + tooLong + " : nom de fichier trop long");
    QVERIFY(!state.isUpToDate());
    QVERIFY(state.showsDownloadButton());
    QCOMPARE(localCopy(), QByteArray("{\"version\": 4, \"notes\": \"catalogue de test\"}\n"));
    QCOMPARE(libraryFiles(), (QStringList{"Artiste 2.1 - Chanson 2.1.mp4", "Artiste 4.1 - Chanson 4.1.mp4",
                                          "update.json", "update.pending"}));
    QCOMPARE(readPendingPackages(library()), QList<int>{3});
}

void TestUpdateScreen::leftoverThatCannotBeInstalled_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("videos"); // the library's videos afterwards
    const QString longest = QString("a").repeated(251) + ".mp4";
    const QStringList all{"Artiste 1.1 - Chanson 1.1.mp4", "Artiste 2.1 - Chanson 2.1.mp4", "Artiste 3.1 - Chanson 3.1.mp4"};
    QTest::newRow("a video named with 255 bytes") << "longest" << "Mise à jour terminée !" << all + QStringList{longest};
    QTest::newRow("an entry named with 256 bytes")
        << "too long"
        << "Mise à jour terminée !\nNon installé, ce système ne peut pas le créer : songs/a" + longest
               + " : nom de fichier trop long"
        << all;
    QTest::newRow("damaged, fetched again") << "damaged" << "Mise à jour terminée !" << all;
    QTest::newRow("a folder in the way of its video")
        << "blocked"
        << "Erreur lors de l'installation de k2.zip : impossible de déplacer …"
        << QStringList{"Artiste 1.1 - Chanson 1.1.mp4", "Artiste 3.1 - Chanson 3.1.mp4"};
}

void TestUpdateScreen::leftoverThatCannotBeInstalled()
{
    // A package left by an earlier run that cannot be installed as it is
    // never keeps the packages after it out, and what the check says names
    // the cause, never a want of internet.
    QFETCH(QString, kind);
    QFETCH(QString, status);
    QFETCH(QStringList, videos);
    putInLibrary("update.json", R"({"version": 1})");
    putInLibrary("Artiste 1.1 - Chanson 1.1.mp4");
    buildCatalogue(m_origin.path(), 3, 1);
    const QString longest = QString("a").repeated(251) + ".mp4";
    const QString leftover = library() + "/k2.zip";
    if (kind == "longest" || kind == "too long") {
        const QString name = kind == "longest" ? longest : "a" + longest;
        QVERIFY(writeZip(leftover, {{"songs/Artiste 2.1 - Chanson 2.1.mp4", "v21"}, {"songs/" + name, "long"}}));
    } else if (kind == "damaged") {
        putInLibrary("k2.zip", "<html>cut short</html>");
    } else {
        QVERIFY(QFile::copy(m_origin.path() + "/k2.zip", leftover));
        QVERIFY(QDir().mkpath(library() + "/Artiste 2.1 - Chanson 2.1.mp4"));
    }

    UpdateScreenState state;
    check(state);
    QVERIFY2(matchesText(state.statusText(), status), qPrintable(state.statusText()));
    if (kind == "blocked")
        QVERIFY2(state.statusText().endsWith(" : un dossier porte déjà ce nom"), qPrintable(state.statusText()));
    QStringList found = QDir(library()).entryList({"*.mp4"}, QDir::Files);
    found.sort();
    videos.sort();
    QCOMPARE(found, videos);
    QVERIFY(m_server->requests().contains("GET /k3.zip"));
    QCOMPARE(m_server->requests().contains("GET /k2.zip"), kind == "damaged");
    QCOMPARE(localCopy(), QByteArray("{\"version\": 3, \"notes\": \"catalogue de test\"}\n"));
    if (kind == "blocked") {
        // The package stays, and goes in once the way is clear.
        QVERIFY(QFileInfo::exists(leftover));
        QVERIFY(state.showsDownloadButton());
        QVERIFY(QDir(library() + "/Artiste 2.1 - Chanson 2.1.mp4").removeRecursively());
        UpdateScreenState next;
        check(next);
        QCOMPARE(next.statusText(), "Votre application est à jour (version 3).");
        QVERIFY(QFileInfo(library() + "/Artiste 2.1 - Chanson 2.1.mp4").isFile());
    }
}

void TestUpdateScreen::strayStagingThatCannotBeRemoved()
{
    // What a killed run left in the staging folder cannot be removed (here a
    // folder something is mounted on): the check says so and goes on.
    if (geteuid() != 0)
        SKIP_UNLESS_CI("mounting a folder needs root");
    putInLibrary("update.json", R"({"version": 1})");
    putInLibrary(videosOf(1, 1).first());
    buildCatalogue(m_origin.path(), 1, 1);
    const QString busy = library() + "/__tmp_extract__/busy";
    QVERIFY(QDir().mkpath(busy));
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", busy}) != 0)
        SKIP_UNLESS_CI("tmpfs cannot be mounted here");
    auto unmount = qScopeGuard([&] { QProcess::execute("umount", {busy}); });

    UpdateScreenState state;
    check(state);
    QVERIFY2(state.statusText().startsWith("Votre application est à jour (version 1).\nAttention : impossible de "
                                           "supprimer le dossier " + library() + "/__tmp_extract__")
                 && state.statusText().endsWith(" (nouvel essai à la prochaine mise à jour)"),
             qPrintable(state.statusText()));
    QVERIFY(state.isUpToDate());

    // Once it can go, the next check removes it.
    unmount.dismiss();
    QCOMPARE(QProcess::execute("umount", {busy}), 0);
    UpdateScreenState next;
    check(next);
    QCOMPARE(next.statusText(), "Votre application est à jour (version 1).");
    QVERIFY(!QFileInfo::exists(library() + "/__tmp_extract__"));
}

void TestUpdateScreen::fullDiskWhenStoringTheLocalCopy()
{
    // The packages are in, but the local copy cannot be written (a file size
    // limit, as a full disk would): the check says the disk is full.
    putInLibrary("update.json", R"({"version": 1})");
    buildCatalogue(m_origin.path(), 2, 1);
    QVERIFY(writeZip(m_origin.path() + "/k2.zip", {{"songs/Artiste 2.1 - Chanson 2.1.mp4", "a small video"}}));
    writeOrigin("update.json", "{\"version\": 2, \"notes\": \"" + QByteArray(8192, 'n') + "\"}");

    UpdateScreenState state;
    {
        const FileSizeLimit limit(4096); // the packages fit, the copy does not
        check(state);
    }
    QVERIFY2(state.statusText().startsWith("Le disque est plein."), qPrintable(state.statusText()));
    QVERIFY(!state.isUpToDate());
    QCOMPARE(localCopy(), QByteArray(R"({"version": 1})"));
    QVERIFY(libraryFiles().contains("Artiste 2.1 - Chanson 2.1.mp4"));
}

void TestUpdateScreen::lockOfTheLibrary_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("status"); // "…" ends a prefix
    const QString upToDate = "Votre application est à jour (version 1).";
    QTest::newRow("held by this computer") << "held" << "Un autre programme Vexalo Karaoke met à jour la bibliothèque. "
                                                        "Réessayez quand il aura terminé.";
    QTest::newRow("held by another computer")
        << "other computer"
        << "Un programme Vexalo Karaoke de l'ordinateur « poste-du-salon » met à jour la bibliothèque. "
           "Réessayez quand il aura terminé.";
    QTest::newRow("just created, not written yet") << "empty, new"
                                                    << "Un autre programme Vexalo Karaoke met à jour la bibliothèque. "
                                                       "Réessayez quand il aura terminé.";
    // Left by a program that is gone: taken over.
    QTest::newRow("empty, left by a kill") << "empty, old" << upToDate;
    QTest::newRow("unreadable") << "garbage" << upToDate;
    // Still open by the program that made it, which has not written it yet:
    // the removal QLockFile makes sees it.
    QTest::newRow("empty, old, its maker still has it open")
        << "empty, old, open" << "Un autre programme Vexalo Karaoke met à jour la bibliothèque. "
                                 "Réessayez quand il aura terminé.";
    // Left by a program killed earlier whose process id is now this one's:
    // this process holds no lock, so that one is stale, however fresh.
    QTest::newRow("naming this very process, which does not hold it") << "this process" << upToDate;
    QTest::newRow("of another computer, untouched for 11 minutes") << "other computer, old" << upToDate;
    QTest::newRow("of a program that runs here, untouched for 11 minutes") << "alive, old" << upToDate;
    // A program that holds its lock keeps it, however old the file: QLockFile's own lock on it says so.
    QTest::newRow("held here, untouched for 11 minutes")
        << "held, old" << "Un autre programme Vexalo Karaoke met à jour la bibliothèque. Réessayez quand il aura terminé.";
    // Cannot be made: the cause, never another program.
    QTest::newRow("the library folder gone") << "no folder"
                                             << "Impossible de verrouiller la bibliothèque : impossible de créer …";
    QTest::newRow("a full disk") << "full" << "Le disque est plein.…";
}

void TestUpdateScreen::lockOfTheLibrary()
{
    QFETCH(QString, kind);
    QFETCH(QString, status);
    putInLibrary("update.json", R"({"version": 1})");
    writeOrigin("update.json", R"({"version": 1})");
    const QString lockPath = library() + "/vexalo.lock";
    const QByteArray thisHost = QSysInfo::machineHostName().toUtf8();
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
    std::unique_ptr<QLockFile> held;
    auto setAge = [&](int seconds) {
        QFile file(lockPath);
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
    };
    if (kind.startsWith("held")) {
        held = std::make_unique<QLockFile>(lockPath);
        QVERIFY(held->tryLock(0));
    } else if (kind.startsWith("other computer")) {
        putInLibrary("vexalo.lock", pid + "\nvexalo-karaoke\nposte-du-salon\n");
    } else if (kind == "alive, old") {
        // This very process, by its name: a program that runs, but holds no lock.
        putInLibrary("vexalo.lock", pid + "\n" + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8()
                                        + "\n" + thisHost + "\n");
    } else if (kind.startsWith("empty")) {
        putInLibrary("vexalo.lock", "");
    } else if (kind == "this process") {
        // What QLockFile writes for this process, left without its owner.
        QLockFile own(lockPath);
        QVERIFY(own.tryLock(0));
        QFile written(lockPath);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray content = written.readAll();
        written.close();
        own.unlock();
        putInLibrary("vexalo.lock", content);
    } else if (kind == "garbage") {
        putInLibrary("vexalo.lock", "\x01\x02 not a lock");
    } else if (kind == "no folder") {
        QVERIFY(QDir(library()).removeRecursively());
    }
    if (kind.endsWith("old") || kind == "empty, old, open" || kind == "garbage")
        setAge(kind.startsWith("empty") || kind == "garbage" ? 60 : 11 * 60);
    int maker = -1;
    if (kind == "empty, old, open") {
        maker = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(maker >= 0);
        QCOMPARE(::flock(maker, LOCK_EX | LOCK_NB), 0); // as QLockFile holds a lock it has made
    }
    const auto closeMaker = qScopeGuard([&] {
        if (maker >= 0)
            ::close(maker);
    });

    UpdateScreenState state;
    {
        std::optional<FileSizeLimit> full;
        if (kind == "full")
            full.emplace(16); // no lock file's contents fit: as a full disk would
        check(state);
    }
    const bool leftThere = QFileInfo::exists(lockPath);
    if (held)
        held->unlock();

    QVERIFY2(matchesText(state.statusText(), status), qPrintable(state.statusText()));
    if (kind == "no folder")
        QVERIFY2(state.statusText().endsWith("vexalo.lock : fichier ou dossier introuvable"), qPrintable(state.statusText()));
    const bool ranOn = status == "Votre application est à jour (version 1).";
    QCOMPARE(m_server->requests().isEmpty(), !ranOn);
    if (ranOn)
        QVERIFY(!QFileInfo::exists(lockPath)); // taken over, then given back
    else if (kind.startsWith("held") || kind.startsWith("other computer") || kind == "empty, old, open")
        QVERIFY(leftThere); // left to its owner
}

void TestUpdateScreen::lockFileIsRefreshed()
{
    // A held lock is touched so that it never looks stale; touching never
    // makes one.
    const QString lockPath = library() + "/vexalo.lock";
    QCOMPARE(refreshLockFile(lockPath).status, LockRefresh::Status::Gone);
    QVERIFY(!QFileInfo::exists(lockPath));
    QLockFile lock(lockPath);
    QVERIFY(lock.tryLock(0));
    auto makeOld = [&] {
        QFile file(lockPath);
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    };
    makeOld();
    QCOMPARE(refreshLockFile(lockPath).status, LockRefresh::Status::Touched);
    QVERIFY(QFileInfo(lockPath).lastModified().secsTo(QDateTime::currentDateTime()) < 600);
    // Another program's now: left as it is.
    putInLibrary("vexalo.lock", "4242\nvexalo-karaoke\nposte-du-salon\n");
    makeOld();
    QCOMPARE(refreshLockFile(lockPath).status, LockRefresh::Status::TakenOver);
    QVERIFY(QFileInfo(lockPath).lastModified().secsTo(QDateTime::currentDateTime()) > 3000);
}

void TestUpdateScreen::jobStopsWhenItsLockIsLost_data()
{
    QTest::addColumn<QByteArray>("robber"); // what is left in the lock file's place; none: removed
    QTest::addColumn<QString>("status"); // %1: the lock file's path
    QTest::newRow("removed") << QByteArray()
                             << "Opération arrêtée : le verrou de la bibliothèque, %1, a été supprimé. Un autre "
                                "programme peut la modifier en ce moment : réessayez quand il aura terminé.";
    QTest::newRow("taken over by another program")
        << QByteArray("4242\nvexalo-karaoke\nposte-du-salon\n")
        << "Opération arrêtée : le verrou de la bibliothèque, %1, a été pris par un autre programme. "
           "Réessayez quand il aura terminé.";
}

// A job touches its lock as it goes: one that finds it no longer its own
// stops at its next step, says why, writes nothing more, and leaves the lock
// to whoever holds it now.
void TestUpdateScreen::jobStopsWhenItsLockIsLost()
{
    QFETCH(QByteArray, robber);
    QFETCH(QString, status);
    const QString lockPath = library() + "/vexalo.lock";
    status = status.arg(lockPath);
    putInLibrary("update.json", R"({"version": 1})");
    buildCatalogue(m_origin.path(), 3, 1);
    // Time for the refresh to find out while k2 comes.
    m_server->setFault("/k2.zip", {Fault::SlowFirstByte, 200, 2000});
    QSignalSpy lost(LibraryJobs::instance(), &LibraryJobs::folderLockLost);
    UpdateScreenState state;
    bool robbed = false;
    QObject::connect(&state, &UpdateScreenState::stateChanged, &state, [&] {
        if (robbed || state.detailText() != "Téléchargement de k2.zip (1/2)")
            return;
        robbed = true;
        QVERIFY(QFile::remove(lockPath));
        if (!robber.isEmpty())
            putInLibrary("vexalo.lock", robber);
        LibraryJobs::instance()->refreshFolderLock();
    });
    check(state);
    QVERIFY(robbed);
    QCOMPARE(lost.size(), 1);
    QCOMPARE(state.statusText(), status);
    QCOMPARE(lost[0][0].toString(), status);
    QVERIFY(!state.isUpToDate());
    QVERIFY(!state.downloading());
    // k2 arrived, and waits there for a later run; nothing else was fetched or installed.
    QVERIFY(!m_server->requests().contains("GET /k3.zip"));
    QVERIFY(!libraryFiles().contains("Artiste 2.1 - Chanson 2.1.mp4"));
    QCOMPARE(localCopy(), QByteArray(R"({"version": 1})"));
    if (robber.isEmpty()) {
        QVERIFY(!QFileInfo::exists(lockPath));
    } else {
        QFile left(lockPath);
        QVERIFY(left.open(QIODevice::ReadOnly));
        QCOMPARE(left.readAll(), robber);
    }
}

void TestUpdateScreen::manifestFailsAfterTheInstallations()
{
    putInLibrary("update.json", R"({"version": 1})");
    buildCatalogue(m_origin.path(), 2, 1);
    UpdateScreenState state;
    QObject::connect(&state, &UpdateScreenState::stateChanged, &state, [&] {
        if (state.detailText() == "Décompression de k2.zip")
            m_server->setFault("/update.json", {Fault::Status, 500});
    });
    check(state);
    QCOMPARE(state.statusText(), "Mise à jour terminée !");
    QVERIFY(state.showsCompletion());
    // The packages are in: the manifest the run was computed from is recorded.
    QCOMPARE(localCopy(), QByteArray("{\"version\": 2, \"notes\": \"catalogue de test\"}\n"));
    QVERIFY(libraryFiles().contains("Artiste 2.1 - Chanson 2.1.mp4"));
}

void TestUpdateScreen::downloadButtonStartsAgain()
{
    putInLibrary("update.json", R"({"version": 1})");
    buildCatalogue(m_origin.path(), 3, 1);
    m_server->setFault("/k2.zip", {Fault::Status, 404});
    UpdateScreenState state;
    check(state);
    QVERIFY(state.showsDownloadButton());

    m_server->clearFaults();
    QSignalSpy finished(&state, &UpdateScreenState::finished);
    state.downloadNewSongs();
    QCOMPARE(state.progress(), 0.01);
    QVERIFY(!state.showsDownloadButton());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QCOMPARE(finished[0][0].toString(), "Mise à jour terminée, la liste des chansons a été actualisée.");
    QCOMPARE(localCopy(), QByteArray("{\"version\": 3, \"notes\": \"catalogue de test\"}\n"));
    QVERIFY(libraryFiles().contains("Artiste 3.1 - Chanson 3.1.mp4"));
}

void TestUpdateScreen::downloadButtonEnds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("status"); // "…" ends a prefix
    QTest::addColumn<bool>("finished");  // the dialog closes with its snack bar
    QTest::newRow("up to date by now") << "up to date" << "Votre application est à jour (version 3)." << false;
    QTest::newRow("the manifest fails") << "manifest" << "Impossible de vérifier la version." << false;
    QTest::newRow("no local copy") << "no copy" << "Impossible de vérifier la version." << false;
    QTest::newRow("an unreadable local copy") << "unreadable copy" << "La copie locale …" << false;
    QTest::newRow("the library held by another computer")
        << "held" << "Un programme Vexalo Karaoke de l'ordinateur « poste-du-salon » …" << false;
    QTest::newRow("a package left by an earlier run") << "leftover" << "Mise à jour terminée !" << true;
}

void TestUpdateScreen::downloadButtonEnds()
{
    // The button's run takes the library first, then does what the check
    // does, and ends in a state the user can act on: the dialog closes when
    // everything is in, otherwise a message and the button again. A missing
    // local copy is no version, never version 1.
    QFETCH(QString, kind);
    QFETCH(QString, status);
    QFETCH(bool, finished);
    putInLibrary("update.json", R"({"version": 1})");
    buildCatalogue(m_origin.path(), 3, 1);
    m_server->setFault("/k2.zip", {Fault::Status, 404});
    UpdateScreenState state;
    check(state);
    QVERIFY(state.showsDownloadButton());

    if (kind == "up to date") {
        // Another program installed the rest meanwhile.
        putInLibrary("update.json", R"({"version": 3})");
        putInLibrary("Artiste 2.1 - Chanson 2.1.mp4");
        putInLibrary("Artiste 3.1 - Chanson 3.1.mp4");
    } else if (kind == "manifest")
        m_server->setFault("/update.json", {Fault::Status, 500});
    else if (kind == "no copy")
        QVERIFY(QFile::remove(library() + "/update.json"));
    else if (kind == "unreadable copy")
        putInLibrary("update.json", "{");
    else if (kind == "held")
        putInLibrary("vexalo.lock", QByteArray::number(QCoreApplication::applicationPid())
                                        + "\nvexalo-karaoke\nposte-du-salon\n");
    else
        QVERIFY(QFile::copy(m_origin.path() + "/k2.zip", library() + "/k2.zip"));
    m_server->clearRequests();
    QSignalSpy closing(&state, &UpdateScreenState::finished);
    state.downloadNewSongs();
    QCOMPARE(state.progress(), 0.01);
    QVERIFY(!state.showsDownloadButton());
    QTRY_VERIFY_WITH_TIMEOUT(!state.downloading() && !LibraryJobs::instance()->busy(), 20000);
    QTest::qWait(50); // nothing more is on its way

    QVERIFY2(matchesText(state.statusText(), status), qPrintable(state.statusText()));
    QCOMPARE(closing.size(), finished ? 1 : 0);
    QVERIFY(!m_server->requests().contains("GET /k2.zip")); // owed by the version, or left over
    if (finished) {
        QVERIFY(libraryFiles().contains("Artiste 2.1 - Chanson 2.1.mp4"));
        QVERIFY(libraryFiles().contains("Artiste 3.1 - Chanson 3.1.mp4"));
    } else if (kind == "up to date") {
        QVERIFY(state.isUpToDate() && !state.showsDownloadButton() && !state.showsProgressBlock());
        QCOMPARE(state.progress(), 0.0);
    } else {
        QVERIFY(state.showsDownloadButton());
        QCOMPARE(state.progress(), 0.0);
        for (const QString &request : m_server->requests())
            QVERIFY2(!request.contains(".zip"), qPrintable(request));
    }
}

void TestUpdateScreen::dialogClosedMidway_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("during a download") << "Téléchargement de k2.zip (1/2)"
                                       << QStringList{"k2.zip", "update.json"};
    QTest::newRow("during an installation") << "Décompression de k2.zip"
                                            << QStringList{"__tmp_extract__", "k2.zip", "k3.zip", "update.json"};
}

void TestUpdateScreen::dialogClosedMidway()
{
    QFETCH(QString, when);
    QFETCH(QStringList, left);
    putInLibrary("update.json", R"({"version": 1})");
    buildCatalogue(m_origin.path(), 3, 3);
    auto *state = new UpdateScreenState;
    bool closed = false;
    QObject::connect(state, &UpdateScreenState::stateChanged, state, [&] {
        if (!closed && state->detailText() == when) {
            closed = true;
            state->deleteLater();
        }
    });
    state->start();
    QTRY_VERIFY(closed);
    QTRY_VERIFY_WITH_TIMEOUT(!LibraryJobs::instance()->busy(), 20000);
    QCOMPARE(libraryFiles(), left);
    QCOMPARE(localCopy(), QByteArray(R"({"version": 1})"));

    // What the closed dialog left is installed by the next one, and counts
    // as present: "during a download", k3 is still missing and fetched.
    UpdateScreenState next;
    check(next);
    QCOMPARE(next.statusText(), left.contains("k3.zip") ? "L'application est à jour avec la version distante."
                                                        : "Mise à jour terminée !");
    QStringList expected = videosOf(2, 3) + videosOf(3, 3) + QStringList{"update.json"};
    expected.sort();
    QCOMPARE(libraryFiles(), expected);
}

void TestUpdateScreen::setupStoppedMidwayIsFinished()
{
    // Setup stores the manifest first, then downloads every package, then
    // installs them: stopped after the first installation, it leaves this.
    buildCatalogue(m_origin.path(), 3, 2);
    putInLibrary("update.json", "{\"version\": 3, \"notes\": \"catalogue de test\"}\n");
    for (const QString &video : videosOf(1, 2))
        putInLibrary(video);
    for (const char *package : {"k2.zip", "k3.zip"})
        QVERIFY(QFile::copy(m_origin.path() + '/' + package, library() + '/' + package));

    UpdateScreenState state;
    Recorder recorder(state);
    check(state);
    QVERIFY(std::any_of(recorder.shown.cbegin(), recorder.shown.cend(), [](const Shown &s) {
        return s.status == "Reprise d'une installation interrompue : k3.zip (2/2)";
    }));
    QCOMPARE(state.statusText(), "Votre application est à jour (version 3).");
    QStringList expected = videosOf(1, 2) + videosOf(2, 2) + videosOf(3, 2) + QStringList{"update.json"};
    expected.sort();
    QCOMPARE(libraryFiles(), expected);
    for (const QString &request : m_server->requests())
        QVERIFY2(!request.contains(".zip"), qPrintable(request));
}

void TestUpdateScreen::twoDialogsAtOnce()
{
    putInLibrary("update.json", R"({"version": 1})");
    buildCatalogue(m_origin.path(), 2, 1);
    m_server->setFault("/k2.zip", {Fault::SlowFirstByte, 200, 1500});

    UpdateScreenState first;
    first.start();
    QTRY_VERIFY(first.downloading());
    UpdateScreenState second;
    check(second); // also lets the first run end
    QCOMPARE(second.statusText(), "Une autre mise à jour de la bibliothèque est en cours. "
                                  "Réessayez quand elle sera terminée.");
    QCOMPARE(first.statusText(), "Mise à jour terminée !");
    QCOMPARE(m_server->requests().count("GET /k2.zip"), 1);
}

void TestUpdateScreen::manifestChangedDuringTheRun_data()
{
    // What the server answers once the run's packages are in, and what the
    // local copy then records.
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("freshStored");
    QTest::newRow("a package published meanwhile") << QByteArray(R"({"version": 4})") << false;
    QTest::newRow("an HTML page") << QByteArray("<html>maintenance</html>") << false;
    QTest::newRow("the same version, other notes") << QByteArray(R"({"version": 3, "notes": "mise à jour"})") << true;
}

void TestUpdateScreen::manifestChangedDuringTheRun()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, freshStored);
    putInLibrary("update.json", R"({"version": 1})");
    buildCatalogue(m_origin.path(), 4, 1);
    const QByteArray runManifest = R"({"version": 3})";
    writeOrigin("update.json", runManifest);
    UpdateScreenState state;
    QObject::connect(&state, &UpdateScreenState::stateChanged, &state, [&] {
        // Packages first, the manifest last: how a publisher adds one.
        if (state.detailText() == "Décompression de k3.zip")
            writeOrigin("update.json", answer);
    });
    check(state);
    QCOMPARE(state.statusText(), "Mise à jour terminée !");
    QCOMPARE(localCopy(), freshStored ? answer : runManifest);

    // A package published meanwhile is fetched by the next check.
    if (answer == R"({"version": 4})") {
        m_server->clearRequests();
        UpdateScreenState next;
        check(next);
        QCOMPARE(next.statusText(), "Mise à jour terminée !");
        QVERIFY(m_server->requests().contains("GET /k4.zip"));
        QVERIFY(libraryFiles().contains("Artiste 4.1 - Chanson 4.1.mp4"));
    }
}

void TestUpdateScreen::packagesOwedByTheLocalCopyAreFetched()
{
    // A setup cut short after installing k1: its local copy says 3, k2 never
    // arrived, k3 lies whole in the folder.
    buildCatalogue(m_origin.path(), 3, 1);
    putInLibrary("update.json", "{\"version\": 3, \"notes\": \"catalogue de test\"}\n");
    putInLibrary(videosOf(1, 1).first());
    QVERIFY(QFile::copy(m_origin.path() + "/k3.zip", library() + "/k3.zip"));
    QString error;
    QVERIFY(writePendingPackages(library(), {2, 3}, &error));

    UpdateScreenState state;
    Recorder recorder(state);
    check(state);
    QCOMPARE(state.statusText(), "Mise à jour terminée !");
    QCOMPARE(state.missingCount(), 1);
    QVERIFY(std::any_of(recorder.shown.cbegin(), recorder.shown.cend(), [](const Shown &s) {
        return s.status == "Des chansons de la version 3 manquent à la bibliothèque.\n"
                           "Téléchargement des fichiers manquants.";
    }));
    QStringList expected = videosOf(1, 1) + videosOf(2, 1) + videosOf(3, 1) + QStringList{"update.json"};
    expected.sort();
    QCOMPARE(libraryFiles(), expected);
    QCOMPARE(m_server->requests().count("GET /k2.zip"), 1);
    QVERIFY(!m_server->requests().contains("GET /k3.zip"));

    // Nothing owed any more: the next check finds the library whole.
    UpdateScreenState next;
    check(next);
    QCOMPARE(next.statusText(), "Votre application est à jour (version 3).");
}

void TestUpdateScreen::leftoverOnAFullDiskIsKept()
{
    // A leftover package that the disk cannot take stays for later, and the
    // check does not call the library up to date.
    buildCatalogue(m_origin.path(), 2, 1);
    QVERIFY(writeZip(m_origin.path() + "/k2.zip", {{"songs/Artiste 2.1 - Chanson 2.1.mp4", QByteArray(2 << 20, 'v')}}));
    putInLibrary("update.json", R"({"version": 2})");
    putInLibrary(videosOf(1, 1).first());
    QVERIFY(QFile::copy(m_origin.path() + "/k2.zip", library() + "/k2.zip"));

    UpdateScreenState state;
    {
        const FileSizeLimit limit(1 << 20);
        check(state);
    }
    QVERIFY2(state.statusText().startsWith("Le disque est plein."), qPrintable(state.statusText()));
    QVERIFY(!state.isUpToDate());
    QVERIFY(libraryFiles().contains("k2.zip"));

    UpdateScreenState next;
    check(next);
    QCOMPARE(next.statusText(), "Votre application est à jour (version 2).");
    QVERIFY(libraryFiles().contains("Artiste 2.1 - Chanson 2.1.mp4"));
    QVERIFY(!libraryFiles().contains("k2.zip"));
}

void TestUpdateScreen::whatAKilledRunLeftIsCleared()
{
    // A setup killed after its last move: the videos are in, the staging
    // folder and the lock of a process that is gone are still there.
    buildCatalogue(m_origin.path(), 1, 1);
    putInLibrary("update.json", R"({"version": 1})");
    putInLibrary(videosOf(1, 1).first());
    QDir().mkpath(library() + "/__tmp_extract__/songs");
    putInLibrary("__tmp_extract__/songs/notes.txt", "left behind");
    putInLibrary("vexalo.lock", "2147483600\nvexalo-karaoke\n" + QSysInfo::machineHostName().toUtf8() + "\n");

    UpdateScreenState state;
    check(state);
    QCOMPARE(state.statusText(), "Votre application est à jour (version 1).");
    QCOMPARE(libraryFiles(), (QStringList{videosOf(1, 1).first(), "update.json"}));
}

QTEST_MAIN(TestUpdateScreen)
#include "tst_update_screen.moc"
