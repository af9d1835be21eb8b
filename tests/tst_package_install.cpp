// Unpacking a downloaded package through the staging folder into the library.
#include "library/folder_manager.h"
#include "library/package_installer.h"
#include "library/pending_packages.h"
#include "file_size_limit.h"
#include "zip_builder.h"

#include <QDir>
#include <QDirIterator>
#include <QFutureWatcher>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vexalo;

Q_DECLARE_METATYPE(QList<ZipEntry>)

namespace {

// A library folder inside a temporary home, with a place outside it that
// hostile archives aim at.
struct Library
{
    QTemporaryDir root;
    QString folder = root.path() + "/lib";
    QString staging = folder + "/__tmp_extract__";
    QString package = folder + "/k1.zip";
    QString outside = root.path() + "/outside";

    Library()
    {
        QDir().mkpath(folder);
        QDir().mkpath(outside);
    }

    // Every file below dir, relative to it, sorted.
    static QStringList filesBelow(const QString &dir)
    {
        QStringList names;
        QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            names << QDir(dir).relativeFilePath(it.next());
        names.sort();
        return names;
    }
    // What the library folder holds at its top, but the list of packages owed.
    QStringList videos() const
    {
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        names.removeAll("update.pending");
        names.sort();
        return names;
    }
    QList<int> owed() const { return readPendingPackages(folder); }
    QByteArray read(const QString &name) const
    {
        QFile file(folder + u'/' + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    void put(const QString &relative, const QByteArray &content) const
    {
        QDir().mkpath(QFileInfo(folder + u'/' + relative).path());
        QFile file(folder + u'/' + relative);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
};

struct Run
{
    InstallOutcome outcome;
    QStringList lines;
};

Run install(const Library &library, bool skipUnderscoreVideos)
{
    Run run;
    run.outcome = installPackageNow(library.folder, library.package,
                                    [&](const QString &line) { run.lines << line; }, {skipUnderscoreVideos});
    return run;
}

} // namespace

class TestPackageInstall : public QObject
{
    Q_OBJECT

private slots:
    void installs_data();
    void installs();
    void notAnArchive();
    void damagedEntryInTheMiddle();
    void hostileNames_data();
    void hostileNames();
    void linkLeftInStaging();
    void entriesThisSystemCannotCreate_data();
    void entriesThisSystemCannotCreate();
    void folderThatRefusesWritingKeepsThePackage();
    void stagingThatCannotBeRemoved();
    void fullDiskWhileListingThePackageAsDone();
    void leftoverStagingIsInstalledToo();
    void writeFailingPartWay();
    void folderInTheWayOfAVideo();
    void asyncLinesArriveBeforeTheAnswer();
    void linesForAContextThatIsGoneAreDropped();
    void entryCutByACrashIsNeverInstalled();
    void stopKeepsThePackageForLater();
    void unreadableStagingPartFailsTheInstallation();
    void unlistableStagingEntryFailsTheInstallation_data();
    void unlistableStagingEntryFailsTheInstallation();
    void pendingListFollowsTheInstallation();
};

void TestPackageInstall::installs_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<bool>("skipUnderscoreVideos");
    QTest::addColumn<QStringList>("libraryAfter"); // besides nothing: the package and staging are gone
    QTest::addColumn<QStringList>("lineTails");    // each line, after the staging folder path

    QTest::newRow("only underscore entries") << QList<ZipEntry>{{"_notes.txt", "n"}, {"__MACOSX/x.mp4", "x"}, {"_a.mp4", "a"}}
                                             << false << QStringList{} << QStringList{};
    QTest::newRow("video in a folder without folder entry")
        << QList<ZipEntry>{{"songs/Artist - Title.mp4", "v"}} << false << QStringList{"Artist - Title.mp4"}
        << QStringList{"Fichier extrait : |/songs/Artist - Title.mp4"};
    QTest::newRow("folder entry, compressed video")
        << QList<ZipEntry>{{"songs/", {}}, {"songs/A.mp4", QByteArray(100000, 'z'), false, true}} << false
        << QStringList{"A.mp4"} << QStringList{"Dossier extrait : |/songs", "Fichier extrait : |/songs/A.mp4"};
    QTest::newRow("underscore videos, setup keeps the nested one")
        << QList<ZipEntry>{{"_intro.mp4", "top"}, {"songs/_intro.mp4", "nested"}} << false
        << QStringList{"_intro.mp4"} << QStringList{"Fichier extrait : |/songs/_intro.mp4"};
    QTest::newRow("underscore videos, update leaves them out")
        << QList<ZipEntry>{{"_intro.mp4", "top"}, {"songs/_intro.mp4", "nested"}} << true << QStringList{}
        << QStringList{"Fichier extrait : |/songs/_intro.mp4"};
    QTest::newRow("upper-case extension is not moved")
        << QList<ZipEntry>{{"Clip.MP4", "c"}, {"Song.mp4", "s"}} << false << QStringList{"Song.mp4"}
        << QStringList{"Fichier extrait : |/Clip.MP4", "Fichier extrait : |/Song.mp4"};
    QTest::newRow("empty entry gives an empty video")
        << QList<ZipEntry>{{"Empty.mp4", {}}} << false << QStringList{"Empty.mp4"}
        << QStringList{"Fichier extrait : |/Empty.mp4"};
    QTest::newRow("backslash separators from Windows")
        << QList<ZipEntry>{{"songs\\Win.mp4", "w"}} << false << QStringList{"Win.mp4"}
        << QStringList{"Fichier extrait : |/songs/Win.mp4"};
    QTest::newRow(".. that stays inside")
        << QList<ZipEntry>{{"songs/../Back.mp4", "b"}, {"a/b/../../c/./Deep.mp4", "d"}} << false
        << QStringList{"Back.mp4", "Deep.mp4"}
        << QStringList{"Fichier extrait : |/Back.mp4", "Fichier extrait : |/c/Deep.mp4"};
    QTest::newRow("32 components, the deepest taken")
        << QList<ZipEntry>{{QString("d/").repeated(31) + "Deep.mp4", "d"}} << false << QStringList{"Deep.mp4"}
        << QStringList{"Fichier extrait : |/" + QString("d/").repeated(31) + "Deep.mp4"};
}

void TestPackageInstall::installs()
{
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(bool, skipUnderscoreVideos);
    QFETCH(QStringList, libraryAfter);
    QFETCH(QStringList, lineTails);

    Library library;
    library.put("Song.mp4", "old song"); // already installed: replaced when the package has it
    QVERIFY(writeZip(library.package, entries));

    const Run run = install(library, skipUnderscoreVideos);
    QVERIFY2(run.outcome.installed(), qPrintable(run.outcome.error));

    QStringList expectedLines;
    for (const QString &tail : lineTails)
        expectedLines << QString(tail).replace(u'|', library.staging);
    QCOMPARE(run.lines, expectedLines);

    if (!libraryAfter.contains("Song.mp4"))
        libraryAfter << "Song.mp4";
    libraryAfter.sort();
    QCOMPARE(library.videos(), libraryAfter);
    QVERIFY(!QFileInfo::exists(library.staging));
    QVERIFY(!QFileInfo::exists(library.package));

    // Each video that reached the library holds its entry's bytes (the last
    // entry of that name in the archive).
    for (const ZipEntry &entry : entries) {
        const QString name = entry.name.mid(std::max(entry.name.lastIndexOf('/'), entry.name.lastIndexOf('\\')) + 1);
        if (libraryAfter.contains(name) && !(skipUnderscoreVideos && name.startsWith('_')) && !entry.name.startsWith('_'))
            QCOMPARE(library.read(name), entry.content);
    }
}

void TestPackageInstall::notAnArchive()
{
    Library library;
    library.put("k1.zip", "<html>404 Not Found</html>");
    library.put("Kept.mp4", "kept");

    const Run run = install(library, false);
    QCOMPARE(run.outcome.status, InstallOutcome::Status::ExtractionFailed);
    QCOMPARE(run.lines.size(), 1);
    QVERIFY2(run.lines[0].startsWith("Erreur générale lors de l'extraction : "), qPrintable(run.lines[0]));
    QVERIFY(run.lines[0].size() > QString("Erreur générale lors de l'extraction : ").size());
    // Deleted, and owed: the next update fetches it again.
    QVERIFY(!QFileInfo::exists(library.package));
    QCOMPARE(library.owed(), QList<int>{1});
    QVERIFY(QFileInfo(library.staging).isDir());
    QCOMPARE(Library::filesBelow(library.staging), QStringList{});
    QCOMPARE(library.videos(), QStringList{"Kept.mp4"});
}

void TestPackageInstall::damagedEntryInTheMiddle()
{
    Library library;
    library.put("Kept.mp4", "kept");
    QVERIFY(writeZip(library.package, {{"First.mp4", QByteArray(300000, 'a')},
                                       {"songs/Broken.mp4", "BROKEN-MARKER" + QByteArray(300000, 'b')},
                                       {"Last.mp4", QByteArray(3000, 'c')}}));
    QVERIFY(corruptFirst(library.package, "BROKEN-MARKER"));

    const Run run = install(library, false);
    QCOMPARE(run.outcome.status, InstallOutcome::Status::ExtractionFailed);
    QCOMPARE(run.lines.size(), 2);
    QCOMPARE(run.lines[0], "Fichier extrait : " + library.staging + "/First.mp4");
    QVERIFY2(run.lines[1].startsWith("Erreur lors de l'extraction de songs/Broken.mp4 : "), qPrintable(run.lines[1]));
    // Nothing of the package reaches the library; the broken file is not left behind.
    QCOMPARE(library.videos(), QStringList{"Kept.mp4"});
    QCOMPARE(Library::filesBelow(library.staging), QStringList{"First.mp4"});
    QVERIFY(!QFileInfo::exists(library.package));
    QCOMPARE(library.owed(), QList<int>{1});
}

void TestPackageInstall::hostileNames_data()
{
    QTest::addColumn<ZipEntry>("entry");
    QTest::newRow("climbs with /") << ZipEntry{"../../outside/evil.mp4", "x"};
    QTest::newRow("climbs with \\") << ZipEntry{"..\\..\\outside\\evil.mp4", "x"};
    QTest::newRow("climbs from inside") << ZipEntry{"songs/../../../outside/evil.mp4", "x"};
    QTest::newRow("absolute") << ZipEntry{"/tmp/evil.mp4", "x"};
    QTest::newRow("absolute with \\") << ZipEntry{"\\tmp\\evil.mp4", "x"};
    QTest::newRow("drive letter") << ZipEntry{"C:\\Users\\evil.mp4", "x"};
    QTest::newRow("drive letter with /") << ZipEntry{"c:/evil.mp4", "x"};
    QTest::newRow("drive letter once . is gone") << ZipEntry{"./C:/evil.mp4", "x"};
    QTest::newRow("drive letter once .. is gone") << ZipEntry{"a/../C:/evil.mp4", "x"};
    QTest::newRow("a Windows stream") << ZipEntry{"Song.mp4:hidden", "x"};
    // Names Windows cannot hold: refused on every system alike.
    QTest::newRow("a device name") << ZipEntry{"songs/CON.mp4", "x"};
    QTest::newRow("a device folder") << ZipEntry{"nul/Song.mp4", "x"};
    QTest::newRow("COM1 in any case") << ZipEntry{"com1", "x"};
    QTest::newRow("a trailing dot") << ZipEntry{"songs./Song.mp4", "x"};
    QTest::newRow("a trailing space") << ZipEntry{"Song.mp4 ", "x"};
    QTest::newRow("a question mark") << ZipEntry{"Quoi?.mp4", "x"};
    QTest::newRow("a quote") << ZipEntry{"Le \"tube\".mp4", "x"};
    QTest::newRow("link entry") << ZipEntry{"evil.mp4", "../../outside/target", true};
    QTest::newRow("link entry to a folder") << ZipEntry{"songs", "/tmp", true};
    // Folders that openat could create one by one, but that no path could
    // name again: the staging folder could then never be listed nor removed.
    QString deep;
    for (int i = 0; i < 2100; ++i)
        deep += "d/";
    QTest::newRow("2,100 folders deep") << ZipEntry{deep + "Deep.mp4", "x"};
    QTest::newRow("33 components") << ZipEntry{QString("d/").repeated(32) + "Deep.mp4", "x"};
    QTest::newRow("1,025 bytes") << ZipEntry{QString("n").repeated(200) + "/" + QString("n").repeated(200) + "/"
                                                 + QString("n").repeated(200) + "/" + QString("n").repeated(200)
                                                 + "/" + QString("é").repeated(110) + ".mp4",
                                             "x"};
}

void TestPackageInstall::hostileNames()
{
    QFETCH(ZipEntry, entry);
    Library library;
    library.put("Kept.mp4", "kept");
    QVERIFY(writeZip(library.package, {{"Fine.mp4", "fine"}, entry, {"After.mp4", "after"}}));

    const Run run = install(library, false);
    QCOMPARE(run.outcome.status, InstallOutcome::Status::ExtractionFailed);
    QCOMPARE(run.lines.size(), 2);
    QCOMPARE(run.lines[1].left(run.lines[1].indexOf(" : ") + 3),
             "Erreur lors de l'extraction de " + entry.name + " : ");
    QCOMPARE(Library::filesBelow(library.outside), QStringList{});
    QCOMPARE(Library::filesBelow(library.staging), QStringList{"Fine.mp4"});
    QCOMPARE(library.videos(), QStringList{"Kept.mp4"});
    QVERIFY(!QFileInfo::exists("/tmp/evil.mp4"));
}

void TestPackageInstall::linkLeftInStaging()
{
    // A link already in the staging folder is never followed when writing:
    // the entry that would go through it is left out, and named.
    Library library;
    QDir().mkpath(library.staging);
    QVERIFY(QFile::link(library.outside, library.staging + "/songs"));
    QVERIFY(writeZip(library.package, {{"songs/Evil.mp4", "x"}, {"Fine.mp4", "fine"}}));

    const Run run = install(library, false);
    QVERIFY2(run.outcome.installed(), qPrintable(run.outcome.error));
    QVERIFY2(run.lines.value(0).startsWith("Non extrait, ce système ne peut pas le créer : songs/Evil.mp4 : "),
             qPrintable(run.lines.value(0)));
    QCOMPARE(run.outcome.skipped.size(), 1);
    QCOMPARE(Library::filesBelow(library.outside), QStringList{});
    QCOMPARE(library.videos(), QStringList{"Fine.mp4"});
}

void TestPackageInstall::entriesThisSystemCannotCreate_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries"); // between Before.mp4 and After.mp4
    QTest::addColumn<QStringList>("installed");    // besides Before.mp4 and After.mp4
    QTest::addColumn<QString>("skipped");          // the entry left out, and its cause; empty: none
    // Names legal here and in every package, whose temporary name would be
    // longer than a name may be.
    const QString longest = QString("a").repeated(251) + ".mp4";
    const QString longestAccents = QString("é").repeated(125) + "a.mp4"; // 255 bytes, 130 characters
    QTest::newRow("a name of 255 bytes") << QList<ZipEntry>{{"songs/" + longest, "v"}} << QStringList{longest}
                                         << QString();
    QTest::newRow("255 bytes of accents") << QList<ZipEntry>{{longestAccents, "v"}} << QStringList{longestAccents}
                                          << QString();
    QTest::newRow("a name of 256 bytes") << QList<ZipEntry>{{"a" + longest, "v"}} << QStringList{}
                                         << "a" + longest + " : nom de fichier trop long";
    QTest::newRow("a folder of 256 bytes") << QList<ZipEntry>{{"a" + longest + "/Song.mp4", "v"}} << QStringList{}
                                           << "a" + longest + "/Song.mp4 : nom de fichier trop long";
    QTest::newRow("a file where a folder must be")
        << QList<ZipEntry>{{"x", "a file"}, {"x/Song.mp4", "v"}} << QStringList{}
        << "x/Song.mp4 : un élément du chemin n'est pas un dossier";
    QTest::newRow("a folder where a file must be")
        << QList<ZipEntry>{{"x.mp4/", {}}, {"x.mp4/Inside.mp4", "v"}, {"x.mp4", "v"}} << QStringList{"Inside.mp4"}
        << "x.mp4 : un dossier porte déjà ce nom";
}

void TestPackageInstall::entriesThisSystemCannotCreate()
{
    // Each entry is left out with a line that names it and its cause, and
    // the rest of the package installs: the package is not taken for damaged.
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(QStringList, installed);
    QFETCH(QString, skipped);
    Library library;
    QString error;
    QVERIFY(writePendingPackages(library.folder, {1}, &error));
    QVERIFY(writeZip(library.package, QList<ZipEntry>{{"Before.mp4", "b"}} + entries + QList<ZipEntry>{{"After.mp4", "a"}}));

    const Run run = install(library, false);
    QVERIFY2(run.outcome.installed(), qPrintable(run.outcome.error + u'\n' + run.lines.join(u'\n')));
    QCOMPARE(run.outcome.skipped, skipped.isEmpty() ? QStringList{} : QStringList{skipped});
    if (!skipped.isEmpty())
        QVERIFY(run.lines.contains("Non extrait, ce système ne peut pas le créer : " + skipped));
    installed << "After.mp4" << "Before.mp4";
    installed.sort();
    QCOMPARE(library.videos(), installed);
    QVERIFY(!QFileInfo::exists(library.package));
    QCOMPARE(library.owed(), QList<int>{});
    QVERIFY(!QFileInfo::exists(library.staging));
}

// Runs what follows as an ordinary user when the test runs as root, whom
// permissions do not stop; the folders it must write are opened to everyone.
struct AsOrdinaryUser
{
    uid_t saved = geteuid();
    explicit AsOrdinaryUser(const QStringList &writable)
    {
        for (const QString &folder : writable)
            QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
        if (saved == 0 && seteuid(65534) != 0)
            qFatal("seteuid failed");
    }
    ~AsOrdinaryUser()
    {
        if (saved == 0 && seteuid(0) != 0)
            qFatal("seteuid failed");
    }
};

// Installs the package as an ordinary user, with a sub-folder of the staging
// folder (holding a file an earlier run left) that the user may read but not write.
Run installWithReadOnlyStagingFolder(const Library &library, const QString &readOnly)
{
    const QString folder = library.staging + u'/' + readOnly;
    library.put("__tmp_extract__/" + readOnly + "/notes.txt", "left by an earlier run");
    QFile::setPermissions(library.package, QFileDevice::Permissions(0x6666));
    QFile::setPermissions(folder, QFileDevice::Permissions(0x5555));
    Run run;
    {
        AsOrdinaryUser user({library.root.path(), library.folder, library.staging});
        run = install(library, false);
    }
    QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
    return run;
}

void TestPackageInstall::folderThatRefusesWritingKeepsThePackage()
{
    // A folder this computer may not write is no fault of the package: it
    // stays for the next installation, nothing is listed to be fetched again,
    // and the cause says what failed.
    Library library;
    QVERIFY(writeZip(library.package, {{"songs/Song.mp4", "v"}}));
    const Run run = installWithReadOnlyStagingFolder(library, "songs");
    QCOMPARE(run.outcome.status, InstallOutcome::Status::Failed);
    QVERIFY2(run.outcome.error.contains(u"accès refusé"), qPrintable(run.outcome.error));
    QVERIFY(!run.outcome.diskFull());
    QVERIFY(QFileInfo::exists(library.package));
    QCOMPARE(library.owed(), QList<int>{});
    QVERIFY2(run.lines.value(0).startsWith("Erreur lors de l'extraction de songs/Song.mp4 : accès refusé"),
             qPrintable(run.lines.value(0)));
}

void TestPackageInstall::stagingThatCannotBeRemoved()
{
    // The videos are in and the package is gone: a staging folder that
    // cannot be removed afterwards is told, and stops nothing.
    Library library;
    QVERIFY(writeZip(library.package, {{"Song.mp4", "v"}}));
    const Run run = installWithReadOnlyStagingFolder(library, "kept");
    QVERIFY2(run.outcome.installed(), qPrintable(run.outcome.error));
    QVERIFY2(run.outcome.stagingError.startsWith("impossible de supprimer le dossier " + library.staging)
                 && run.outcome.stagingError.endsWith(u"accès refusé"),
             qPrintable(run.outcome.stagingError));
    QCOMPARE(library.videos(), QStringList{"Song.mp4"});
    QVERIFY(!QFileInfo::exists(library.package));
}

void TestPackageInstall::fullDiskWhileListingThePackageAsDone()
{
    // A full disk met while the list of packages owed is written back (here
    // a file size limit, as a full disk would) is said as a full disk: the
    // cause travels with the failure, and the package stays.
    Library library;
    QList<int> owed;
    for (int number = 1; number <= 5000; ++number)
        owed << number;
    QString error;
    QVERIFY(writePendingPackages(library.folder, owed, &error));
    QVERIFY(writeZip(library.package, {{"Song.mp4", "v"}}));

    Run run;
    {
        const FileSizeLimit limit(4096); // the video fits, the list of 5,000 numbers does not
        run = install(library, false);
    }

    QCOMPARE(run.outcome.status, InstallOutcome::Status::Failed);
    QVERIFY2(run.outcome.diskFull(), qPrintable(run.outcome.error));
    QVERIFY2(run.outcome.error.contains("update.pending"), qPrintable(run.outcome.error));
    QVERIFY(QFileInfo::exists(library.package));
    QCOMPARE(library.owed().size(), 5000);
}

void TestPackageInstall::leftoverStagingIsInstalledToo()
{
    // And what a download cut between its last two steps left beside the
    // package (its part renamed, the part's validator not yet gone) goes too.
    Library library;
    library.put("__tmp_extract__/old/Left.mp4", "left");
    library.put("__tmp_extract__/junk.txt", "junk");
    library.put("k1.zip.part.validator", "\"etag\"");
    QVERIFY(writeZip(library.package, {{"New.mp4", "new"}}));

    const Run run = install(library, true);
    QVERIFY(run.outcome.installed());
    QCOMPARE(library.videos(), (QStringList{"Left.mp4", "New.mp4"}));
    QVERIFY(!QFileInfo::exists(library.staging));
}

void TestPackageInstall::writeFailingPartWay()
{
    // A file size limit makes the write fail part-way, as a full disk would.
    Library library;
    library.put("Big.mp4", "the installed one");
    QVERIFY(writeZip(library.package, {{"Big.mp4", QByteArray(3 << 20, 'b')}}));

    Run run;
    {
        const FileSizeLimit limit(1 << 20);
        run = install(library, false);
    }

    // The disk failed, not the package: it stays for the next installation,
    // and what staging took is given back.
    QCOMPARE(run.outcome.status, InstallOutcome::Status::Failed);
    QVERIFY(run.outcome.diskFull());
    QVERIFY2(run.outcome.error.contains("fichier trop volumineux"), qPrintable(run.outcome.error));
    QCOMPARE(run.lines.size(), 1);
    QVERIFY2(run.lines[0].startsWith("Erreur lors de l'extraction de Big.mp4 : "), qPrintable(run.lines[0]));
    QCOMPARE(library.read("Big.mp4"), QByteArray("the installed one"));
    QVERIFY(QFileInfo::exists(library.package));
    QVERIFY(!QFileInfo::exists(library.staging));
    QCOMPARE(library.owed(), QList<int>{});

    // Room again: the same package installs.
    QVERIFY(install(library, false).outcome.installed());
    QCOMPARE(library.read("Big.mp4"), QByteArray(3 << 20, 'b'));
    QVERIFY(!QFileInfo::exists(library.package));
}

void TestPackageInstall::folderInTheWayOfAVideo()
{
    // Two videos cannot take their place: the others go in all the same, the
    // failure names the first and counts the rest, and the package stays.
    Library library;
    library.put("Song.mp4/inside.txt", "a folder named like the video");
    library.put("Other.mp4/inside.txt", "another one");
    QVERIFY(writeZip(library.package, {{"Song.mp4", "v"}, {"Fine.mp4", "f"}, {"Other.mp4", "o"}}));

    const Run run = install(library, false);
    QCOMPARE(run.outcome.status, InstallOutcome::Status::Failed);
    QVERIFY2(run.outcome.error.startsWith("impossible de déplacer " + library.staging + "/")
                 && run.outcome.error.endsWith(" : un dossier porte déjà ce nom (et 1 autres vidéos)"),
             qPrintable(run.outcome.error));
    QCOMPARE(library.read("Fine.mp4"), QByteArray("f"));
    QVERIFY(QFileInfo::exists(library.staging + "/Song.mp4")); // stays for the next installation
    // The package goes only once its videos are in: it is still the copy to install from.
    QVERIFY(QFileInfo::exists(library.package));
    QVERIFY(QDir(library.folder + "/Song.mp4").removeRecursively());
    QVERIFY(QDir(library.folder + "/Other.mp4").removeRecursively());
    QVERIFY(install(library, false).outcome.installed());
    QCOMPARE(library.videos(), (QStringList{"Fine.mp4", "Other.mp4", "Song.mp4"}));
}

void TestPackageInstall::asyncLinesArriveBeforeTheAnswer()
{
    Library library;
    QVERIFY(writeZip(library.package, {{"A.mp4", "a"}, {"B.mp4", "b"}}));

    QObject context;
    QStringList lines;
    QStringList linesWhenDone;
    QFutureWatcher<bool> watcher;
    connect(&watcher, &QFutureWatcher<bool>::finished, &context, [&] { linesWhenDone = lines; });
    watcher.setFuture(FolderManager::extractZipFileOnly(library.package, library.root.path() + "/target", &context,
                                                        [&](const QString &line) {
                                                            QCOMPARE(QThread::currentThread(), QCoreApplication::instance()->thread());
                                                            lines << line;
                                                        }));
    QTRY_VERIFY(watcher.isFinished() && linesWhenDone.size() == 2);
    QVERIFY(watcher.result());
    QCOMPARE(linesWhenDone[1], "Fichier extrait : " + library.root.path() + "/target/B.mp4");
}

void TestPackageInstall::linesForAContextThatIsGoneAreDropped()
{
    // The caller goes while lines are still on their way to it: none reaches
    // it, while a caller that stays gets every one. Both installations end
    // before the interface thread looks at its events, so that every line is
    // still waiting when the first caller goes.
    Library library;
    Library other;
    QList<ZipEntry> entries;
    for (int i = 0; i < 5; ++i)
        entries << ZipEntry{QStringLiteral("V%1.mp4").arg(i), QByteArray(2000, 'v')};
    QVERIFY(writeZip(library.package, entries));
    QVERIFY(writeZip(other.package, entries));

    int toTheGone = 0;
    int toTheStaying = 0;
    auto *gone = new QObject;
    QObject staying;
    QFuture<InstallOutcome> first =
        installPackage(library.folder, library.package, gone, [&](const QString &) { ++toTheGone; }, {});
    first.waitForFinished();
    QFuture<InstallOutcome> second =
        installPackage(other.folder, other.package, &staying, [&](const QString &) { ++toTheStaying; }, {});
    second.waitForFinished();
    QVERIFY(first.result().installed());
    QVERIFY(second.result().installed());
    QCOMPARE(toTheGone + toTheStaying, 0); // all on their way
    delete gone;
    QCoreApplication::processEvents();
    QCOMPARE(toTheGone, 0);
    QCOMPARE(toTheStaying, 5);
}

void TestPackageInstall::entryCutByACrashIsNeverInstalled()
{
    // What a process that died while writing an entry leaves: the entry under
    // its temporary name. Only complete leftovers go on to the library.
    Library library;
    library.put("__tmp_extract__/songs/.Cut.mp4.partial", "half a vid");
    library.put("__tmp_extract__/songs/Whole.mp4", "whole");
    QVERIFY(writeZip(library.package, {{"New.mp4", "new"}}));

    const Run run = install(library, false);
    QVERIFY(run.outcome.installed());
    QCOMPARE(library.videos(), (QStringList{"New.mp4", "Whole.mp4"}));
    QVERIFY(!QFileInfo::exists(library.staging));
}

void TestPackageInstall::stopKeepsThePackageForLater()
{
    Library library;
    QVERIFY(writeZip(library.package, {{"A.mp4", "a"}, {"B.mp4", "b"}}));
    auto stop = std::make_shared<std::atomic_bool>(true);

    Run run;
    run.outcome = installPackageNow(library.folder, library.package,
                                    [&](const QString &line) { run.lines << line; }, {false, stop});
    QCOMPARE(run.outcome.status, InstallOutcome::Status::Stopped);
    QCOMPARE(run.lines, QStringList{"Fichier extrait : " + library.staging + "/A.mp4"});
    QVERIFY(QFileInfo::exists(library.package));
    QCOMPARE(Library::filesBelow(library.staging), QStringList{"A.mp4"});
    QCOMPARE(library.videos(), QStringList{"k1.zip"});

    // The next installation of the same package completes it.
    stop->store(false);
    QVERIFY(install(library, false).outcome.installed());
    QCOMPARE(library.videos(), (QStringList{"A.mp4", "B.mp4"}));
}

void TestPackageInstall::unreadableStagingPartFailsTheInstallation()
{
    // A staging sub-folder that cannot be listed must not be deleted with its
    // videos as if it were empty. Permissions do not stop root: the
    // installation then runs as an ordinary user.
    Library library;
    QVERIFY(QFile::setPermissions(library.root.path(), QFileDevice::Permissions(0x7777)));
    for (const QString &folder : {library.folder, library.staging, library.staging + "/locked"}) {
        QDir().mkpath(folder);
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
    }
    library.put("__tmp_extract__/locked/Hidden.mp4", "hidden");
    QVERIFY(writeZip(library.package, {{"New.mp4", "new"}}));
    QVERIFY(QFile::setPermissions(library.package, QFileDevice::Permissions(0x6666)));
    QVERIFY(QFile::setPermissions(library.staging + "/locked", QFileDevice::Permissions()));

    const uid_t saved = geteuid();
    if (saved == 0)
        QVERIFY(seteuid(65534) == 0);
    const Run run = install(library, false);
    if (saved == 0)
        QVERIFY(seteuid(0) == 0);
    QFile::setPermissions(library.staging + "/locked", QFileDevice::Permissions(0x7777));

    QCOMPARE(run.outcome.status, InstallOutcome::Status::Failed);
    QVERIFY2(run.outcome.error.contains("locked"), qPrintable(run.outcome.error));
    QCOMPARE(Library::filesBelow(library.staging), (QStringList{"New.mp4", "locked/Hidden.mp4"}));
    QCOMPARE(library.videos(), QStringList{"k1.zip"});
}

void TestPackageInstall::unlistableStagingEntryFailsTheInstallation_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("path too long") << "deep";
    QTest::newRow("loop of links") << "loop";
}

// Removes a chain of "d" folders below folder, too deep for any path to
// name its bottom (a temporary folder could not remove it): the top one's
// child is moved up in its place, one level at a time.
struct DeepChainRemover
{
    QString folder;
    ~DeepChainRemover()
    {
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return;
        while (::renameat(fd, "d/d", fd, "up") == 0) {
            ::unlinkat(fd, "d", AT_REMOVEDIR);
            ::renameat(fd, "up", fd, "d");
        }
        ::unlinkat(fd, "d/Deep.mp4", 0);
        ::unlinkat(fd, "d", AT_REMOVEDIR);
        ::close(fd);
    }
};

void TestPackageInstall::unlistableStagingEntryFailsTheInstallation()
{
    // Something in staging that the listing cannot look at hides what is
    // below it: the installation fails rather than delete it unseen.
    QFETCH(QString, kind);
    Library library;
    QDir().mkpath(library.staging);
    const DeepChainRemover remover{library.staging};
    if (kind == "deep") {
        // Made as an earlier extraction could: folder by folder, each opened
        // from the one above, until no path names the bottom.
        int fd = ::open(QFile::encodeName(library.staging).constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(fd >= 0);
        for (int i = 0; i < 2100; ++i) {
            QVERIFY(::mkdirat(fd, "d", 0755) == 0);
            const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
            QVERIFY(fd >= 0);
        }
        const int video = ::openat(fd, "Deep.mp4", O_WRONLY | O_CREAT, 0644);
        QVERIFY(video >= 0);
        ::close(video);
        ::close(fd);
    } else {
        QVERIFY(QFile::link("loop", library.staging + "/loop"));
    }
    QVERIFY(writeZip(library.package, {{"New.mp4", "new"}}));

    const Run run = install(library, false);
    QCOMPARE(run.outcome.status, InstallOutcome::Status::Failed);
    QVERIFY2(run.outcome.error.startsWith("impossible de lister le dossier "), qPrintable(run.outcome.error));
    QVERIFY(QFileInfo::exists(library.package));
    QVERIFY(QFileInfo::exists(library.staging + "/New.mp4"));
}

void TestPackageInstall::pendingListFollowsTheInstallation()
{
    // The packages the local copy counts but that are not installed yet: an
    // installed package leaves the list, a damaged one joins it.
    Library library;
    QString error;
    QVERIFY(writePendingPackages(library.folder, {1, 2, 3}, &error));
    QVERIFY(writeZip(library.package, {{"A.mp4", "a"}}));
    QVERIFY(install(library, false).outcome.installed());
    QCOMPARE(library.owed(), (QList<int>{2, 3}));

    const QString second = library.folder + "/k2.zip";
    library.put("k2.zip", "not a zip");
    const InstallOutcome damaged = installPackageNow(library.folder, second, [](const QString &) {}, {});
    QCOMPARE(damaged.status, InstallOutcome::Status::ExtractionFailed);
    QCOMPARE(library.owed(), (QList<int>{2, 3}));

    for (const QString name : {"k2.zip", "k3.zip"}) {
        QVERIFY(writeZip(library.folder + "/" + name, {{name + ".mp4", "v"}}));
        QVERIFY(installPackageNow(library.folder, library.folder + "/" + name, [](const QString &) {}, {}).installed());
    }
    QVERIFY(!QFileInfo::exists(library.folder + "/update.pending"));
    QCOMPARE(library.owed(), QList<int>{});
}

QTEST_GUILESS_MAIN(TestPackageInstall)
#include "tst_package_install.moc"
