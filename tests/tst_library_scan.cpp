// The library folder rule and the scan that turns the folder into the song list.
#include "env_guard.h"
#include "stdout_capture.h"
#include "library/folder_manager.h"
#include "library/library_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace vexalo;

namespace {

// Lays out files (and folders, for names ending in "/") below root.
void layOut(const QString &root, const QStringList &names)
{
    for (const QString &name : names) {
        if (name.endsWith(u'/')) {
            QVERIFY(QDir().mkpath(root + u'/' + name));
            continue;
        }
        const QString path = root + u'/' + name;
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(name.size(), 'v')); // size = length of the name
    }
}

QStringList sortedTitles(const SongList &songs)
{
    QStringList titles;
    for (const SongEntry &entry : songs.entries())
        titles << entry.title;
    titles.sort();
    return titles;
}

} // namespace

class TestLibraryScan : public QObject
{
    Q_OBJECT

private slots:
    void libraryPath_data();
    void libraryPath();
    void namesComparedAsTheFileSystemDoes_data();
    void namesComparedAsTheFileSystemDoes();
    void scan_data();
    void scan();
    void missingFolderWritesOneLine();
    void entrySizes();
    void homePathHoldingAnExcludedText();
    void unreadableFolderFails();
    void asyncScanUsesTheHomeFolder();
};

void TestLibraryScan::libraryPath_data()
{
    QTest::addColumn<QVariant>("userProfile"); // invalid = absent
    QTest::addColumn<QVariant>("home");
    QTest::addColumn<QString>("expected");

    QTest::newRow("HOME only") << QVariant() << QVariant("/home/u")
                               << "/home/u/Documents/VexaloKaraokeVideos";
    QTest::newRow("USERPROFILE wins") << QVariant("/profiles/p") << QVariant("/home/u")
                                      << "/profiles/p/Documents/VexaloKaraokeVideos";
    QTest::newRow("USERPROFILE empty, HOME not read") << QVariant("") << QVariant("/home/u")
                                                      << "/Documents/VexaloKaraokeVideos";
    QTest::newRow("Windows profile, not normalised") << QVariant("C:\\Users\\u") << QVariant()
                                                     << "C:\\Users\\u/Documents/VexaloKaraokeVideos";
    QTest::newRow("trailing slash kept") << QVariant() << QVariant("/home/u/")
                                         << "/home/u//Documents/VexaloKaraokeVideos";
}

void TestLibraryScan::libraryPath()
{
    QFETCH(QVariant, userProfile);
    QFETCH(QVariant, home);
    QFETCH(QString, expected);

    EnvGuard env;
    userProfile.isValid() ? env.set("USERPROFILE", userProfile.toString().toUtf8()) : env.unset("USERPROFILE");
    home.isValid() ? env.set("HOME", home.toString().toUtf8()) : env.unset("HOME");

    QCOMPARE(libraryFolderPath().value_or("<none>"), expected);
    QCOMPARE(libraryFilePath("update.json").value_or("<none>"), expected + "/update.json");
}

// With case where file systems keep it, without on Windows.
void TestLibraryScan::namesComparedAsTheFileSystemDoes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withCase");
    QTest::addColumn<bool>("video");
    QTest::addColumn<int>("package");

    QTest::newRow("video") << "Song.mp4" << true << true << 0;
    QTest::newRow("video in capitals, with case") << "Song.MP4" << true << false << 0;
    QTest::newRow("video in capitals, without case") << "Song.MP4" << false << true << 0;
    QTest::newRow("package") << "k12.zip" << true << false << 12;
    QTest::newRow("package in capitals, with case") << "K12.ZIP" << true << false << 0;
    QTest::newRow("package in capitals, without case") << "K12.Zip" << false << false << 12;
    QTest::newRow("leading zero") << "k012.zip" << false << false << 0;
    QTest::newRow("package 0") << "k0.zip" << false << false << 0;
    QTest::newRow("a download under way") << "k3.zip.part" << false << false << 0;
}

void TestLibraryScan::namesComparedAsTheFileSystemDoes()
{
    QFETCH(QString, name);
    QFETCH(bool, withCase);
    QFETCH(bool, video);
    QFETCH(int, package);
    const Qt::CaseSensitivity nameCase = withCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    QCOMPARE(isVideoFileName(name, nameCase), video);
    QCOMPARE(packageNumberOfFileName(name, nameCase), package);
}

void TestLibraryScan::scan_data()
{
    QTest::addColumn<QStringList>("layout");
    QTest::addColumn<QStringList>("titles");

    QTest::newRow("empty folder") << QStringList{"./"} << QStringList{};
    QTest::newRow("only the manifest and a package")
        << QStringList{"update.json", "k1.zip"} << QStringList{};
    QTest::newRow("case-sensitive extension")
        << QStringList{"Song.mp4", "Other.MP4", "Third.Mp4"} << QStringList{"Song"};
    QTest::newRow("every .mp4 removed") << QStringList{"a.mp4b.mp4"} << QStringList{"ab"};
    QTest::newRow("subfolders and staging are not looked into")
        << QStringList{"Top.mp4", "sub/Deep.mp4", "__tmp_extract__/Staged.mp4",
                       "__tmp_extract__/songs/Nested.mp4"}
        << QStringList{"Top"};
    QTest::newRow("excluded texts in the name")
        << QStringList{"._.DS_Store.mp4", "x__tmp_extract__y.mp4", "Kept.mp4"} << QStringList{"Kept"};
    QTest::newRow("folder named like a video is listed")
        << QStringList{"x.mp4/", "Real.mp4"} << QStringList{"Real", "x"};
    QTest::newRow("artist and accents")
        << QStringList{"Éloïse Marçais - La Rivière enchantée.mp4", "Jean-Pierre - Titre.mp4"}
        << QStringList{"Jean-Pierre - Titre", "Éloïse Marçais - La Rivière enchantée"};
    QTest::newRow("hidden and odd names")
        << QStringList{".mp4", ".hidden.mp4", "a.mp4.txt"} << QStringList{"", ".hidden"};
}

void TestLibraryScan::scan()
{
    QFETCH(QStringList, layout);
    QFETCH(QStringList, titles);

    QTemporaryDir root;
    const QString folder = root.path() + "/lib";
    QVERIFY(QDir().mkpath(folder));
    layOut(folder, layout);

    StdoutCapture out;
    const ScanResult result = FolderManager::scanFolder(folder);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(sortedTitles(result.songs), titles);
    QCOMPARE(out.text(), QByteArray()); // an existing folder writes no line
}

void TestLibraryScan::missingFolderWritesOneLine()
{
    QTemporaryDir root;
    const QStringList missing{root.path() + "/absent", root.path() + "/file-not-folder"};
    layOut(root.path(), {"file-not-folder"});

    for (const QString &folder : missing) {
        StdoutCapture out;
        const ScanResult result = FolderManager::scanFolder(folder);
        QVERIFY(result.ok());
        QVERIFY(result.songs.isEmpty());
        QCOMPARE(out.text(), "Le dossier n'existe pas : \\" + folder.toUtf8() + "\n");
    }
}

void TestLibraryScan::entrySizes()
{
    QTemporaryDir root;
    QFile video(root.path() + "/Big.mp4");
    QVERIFY(video.open(QIODevice::WriteOnly));
    QVERIFY(video.resize(5'000'000'123LL)); // sparse: sizes beyond 32 bits
    video.close();
    layOut(root.path(), {"Small.mp4"});
    // A dangling link: listed, but its stat finds nothing.
    QVERIFY(QFile::link(root.path() + "/gone", root.path() + "/Dangling.mp4"));

    const ScanResult result = FolderManager::scanFolder(root.path());
    QVERIFY(result.ok());
    QMap<QString, QString> sizes;
    for (const SongEntry &entry : result.songs.entries())
        sizes.insert(entry.title, entry.size);
    QCOMPARE(sizes.value("Big"), "5000000123");
    QCOMPARE(sizes.value("Small"), "9");
    QCOMPARE(sizes.value("Dangling"), "-1");
}

void TestLibraryScan::homePathHoldingAnExcludedText()
{
    for (const QString &infix : {QStringLiteral("__tmp_extract__"), QStringLiteral(".DS_Store")}) {
        QTemporaryDir root;
        const QString folder = root.path() + u'/' + infix + "/lib";
        layOut(folder, {"Song.mp4"});
        const ScanResult result = FolderManager::scanFolder(folder);
        QVERIFY(result.ok());
        QVERIFY2(result.songs.isEmpty(), qPrintable(infix));
    }
}

void TestLibraryScan::unreadableFolderFails()
{
    // A link to itself cannot be resolved: the file system answers with an
    // error that is neither "missing" nor "not a folder". (Permissions would
    // not do here: the tests may run as root.)
    QTemporaryDir root;
    const QString folder = root.path() + "/loop";
    QVERIFY(QFile::link(folder, folder));

    StdoutCapture out;
    const ScanResult result = FolderManager::scanFolder(folder);
    QVERIFY(!result.ok());
    QVERIFY(!result.error.isEmpty());
    QVERIFY(result.songs.isEmpty());
    QCOMPARE(out.text(), QByteArray());
}

void TestLibraryScan::asyncScanUsesTheHomeFolder()
{
    QTemporaryDir home;
    layOut(home.path(), {"Documents/VexaloKaraokeVideos/A - B.mp4"});
    EnvGuard env;
    env.unset("USERPROFILE");
    env.set("HOME", home.path().toUtf8());

    QFuture<ScanResult> future = FolderManager::getSongsFromFolder();
    future.waitForFinished();
    const ScanResult result = future.result();
    QVERIFY(result.ok());
    QCOMPARE(sortedTitles(result.songs), QStringList{"A - B"});
}

QTEST_GUILESS_MAIN(TestLibraryScan)
#include "tst_library_scan.moc"
