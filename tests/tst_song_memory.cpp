// The song memory on a real SQLite file in a temporary folder: stars, songs
// sung and their order, reopening, files that cannot be used, and a kill -9
// right after a star is committed.
#include "favourites/song_memory.h"
#include "favourites/song_memory_database.h"
#include "favourites/sung_song.h"
#include "patience.h"
#include "widgets/song_list_model.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <memory>

using namespace vexalo;

namespace {

// Takes the file name from SongMemoryDatabase, so a file prepared or read by a test is the one the
// memory itself uses.
QString databasePath(const QString &folder)
{
    return folder + u'/' + SongMemoryDatabase::fileName();
}

// A memory on folder, once it has opened its file (or failed to).
std::unique_ptr<SongMemory> openedMemory(const QString &folder)
{
    auto memory = std::make_unique<SongMemory>(folder);
    QSignalSpy ready(memory.get(), &SongMemory::availabilityChanged);
    if (!memory->loaded() && !ready.wait(kPatience))
        qWarning("the song memory did not open");
    return memory;
}

// Keeps the order of history(), so comparing the result checks the order of the songs as well as
// their titles.
QStringList historyTitles(const SongMemory &memory)
{
    QStringList titles;
    for (const SungSong &song : memory.history())
        titles << song.title;
    return titles;
}

// Runs statements on the file through a connection of its own, then answers
// the first column of the last row of query (the journal mode, by default).
QString journalMode(const QString &path, const QStringList &statements = {},
                    const QString &query = QStringLiteral("PRAGMA journal_mode"))
{
    QString answer;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "raw");
        db.setDatabaseName(path);
        if (!db.open())
            return "not opened";
        QSqlQuery sql(db);
        for (const QString &statement : statements) {
            if (!sql.exec(statement))
                return statement + " failed";
        }
        sql.exec(query);
        while (sql.next())
            answer = sql.value(0).toString();
        sql.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("raw");
    return answer;
}

qint64 at(int day, int hour)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, 0)).toMSecsSinceEpoch();
}

// The child process of the kill test: stars a title, says "stored" once the
// star is committed, then keeps writing until it is killed.
int starThenKeepWriting(const QString &folder, const QString &title)
{
    // The signal is connected before the star is set, so its commit can't be missed. The other
    // stars set below raise the same signal, hence the comparison with title.
    SongMemory memory(folder);
    QObject::connect(&memory, &SongMemory::favouriteStored, &memory, [title](const QString &stored, bool) {
        if (stored != title)
            return;
        std::fputs("stored\n", stdout);
        // Standard output is a pipe here and would be buffered; without the flush the parent could
        // wait in vain for its line.
        std::fflush(stdout);
    });
    memory.setFavourite(title, true);
    int round = 0;
    QTimer writes;
    QObject::connect(&writes, &QTimer::timeout, &memory, [&memory, &round] {
        memory.recordSung(QStringLiteral("Chanson %1").arg(round % 50));
        // Seven is odd, so a title is starred and unstarred in turn: "Autre 0" gets its star in
        // round 0 and loses it in round 7. The writes thus change rows as well as add them.
        memory.setFavourite(QStringLiteral("Autre %1").arg(round % 7), round % 2 == 0);
        ++round;
    });
    writes.start(1);
    // Nothing here ends the loop; the parent kills the process while the timer keeps it writing.
    return QCoreApplication::exec();
}

} // namespace

class TestSongMemory : public QObject
{
    Q_OBJECT

private slots:
    void starsSurviveReopening();
    void changesBeforeTheFileIsRead();
    void historyNewestFirst();
    void unusableFile_data();
    void unusableFile();
    void earlierFileBroughtUp_data();
    void earlierFileBroughtUp();
    void eveningKeptUntilCleared();
    void recentSongsSayWhoSang();
    void sungDate_data();
    void sungDate();
    void starKeptThroughKill();

private:
    // Shared by the tests, which take a subfolder of their own each, except unusableFile(), which
    // makes a new folder for each row.
    QTemporaryDir m_dir;
};

void TestSongMemory::starsSurviveReopening()
{
    const QString folder = m_dir.filePath("reopen/sous-dossier"); // made when missing
    {
        auto memory = openedMemory(folder);
        QVERIFY(memory->available());
        QVERIFY(memory->favourites().isEmpty());
        QSignalSpy stored(memory.get(), &SongMemory::favouriteStored);
        memory->setFavourite("Traditionnel - Alouette", true);
        memory->setFavourite("Traditionnel - Frère Jacques", true);
        memory->setFavourite("Parti - De la bibliothèque", true);
        memory->setFavourite("Traditionnel - Frère Jacques", false);
        // The answers are right before anything is known to be stored: the memory answers from
        // what it was told, not from the file.
        QVERIFY(memory->isFavourite("Traditionnel - Alouette"));
        QVERIFY(!memory->isFavourite("Traditionnel - Frère Jacques"));
        // Three stars set and one taken off make four stored changes; taking a star off is
        // reported too.
        QTRY_COMPARE(stored.count(), 4);
        QVERIFY(memory->problemText().isEmpty());
    }
    QVERIFY(QFile::exists(databasePath(folder)));
    // The first memory is gone by now, so what this one knows can only come from the file.
    auto memory = openedMemory(folder);
    QVERIFY(memory->available());
    // Stars of songs the library may no longer hold are kept all the same.
    QCOMPARE(memory->favourites(), (QSet<QString>{"Traditionnel - Alouette", "Parti - De la bibliothèque"}));
}

void TestSongMemory::changesBeforeTheFileIsRead()
{
    const QString folder = m_dir.filePath("early");
    {
        // Prepares what the file holds. The block ends without waiting for the stored signals, so
        // the changes must be on disk once the memory is destroyed.
        auto memory = openedMemory(folder);
        memory->setFavourite("Déjà - Là", true);
        memory->recordSung("Déjà - Chantée", at(1, 20));
    }
    {
        // Made directly and not through openedMemory(), which would wait for the file. No event
        // runs before the changes, so they come before the file's content is known.
        SongMemory memory(folder);
        QVERIFY(!memory.loaded());
        memory.setFavourite("Tout - De suite", true);
        memory.setFavourite("Déjà - Là", false);
        memory.recordSung("Tout - De suite", at(2, 20));
        QTRY_VERIFY(memory.loaded());
        // What the file held, with the changes made meanwhile laid over it.
        QCOMPARE(memory.favourites(), QSet<QString>{"Tout - De suite"});
        QCOMPARE(historyTitles(memory), (QStringList{"Tout - De suite", "Déjà - Chantée"}));
    }
    // Opened once more to show that the merged state was written, and not just put together for
    // the memory above.
    auto memory = openedMemory(folder);
    QCOMPARE(memory->favourites(), QSet<QString>{"Tout - De suite"});
    QCOMPARE(historyTitles(*memory), (QStringList{"Tout - De suite", "Déjà - Chantée"}));
}

void TestSongMemory::historyNewestFirst()
{
    const QString folder = m_dir.filePath("history");
    {
        auto memory = openedMemory(folder);
        QSignalSpy stored(memory.get(), &SongMemory::sungStored);
        memory->recordSung("A - Lundi", at(7, 20));
        memory->recordSung("B - Mardi", at(8, 20));
        memory->recordSung("C - Mercredi", at(9, 20));
        memory->recordSung("A - Lundi", at(10, 21)); // sung again: first
        memory->recordSung("B - Mardi", at(1, 9)); // an older time changes nothing
        // Singing A again moves its row and adds none. B, sung on the 8th, keeps its place when
        // the 1st is reported afterwards.
        QCOMPARE(historyTitles(*memory), (QStringList{"A - Lundi", "C - Mercredi", "B - Mardi"}));
        // Five songs reported, five signals: the older time for B is answered too, though it
        // changes nothing.
        QTRY_COMPARE(stored.count(), 5);
    }
    auto memory = openedMemory(folder);
    QCOMPARE(historyTitles(*memory), (QStringList{"A - Lundi", "C - Mercredi", "B - Mardi"}));
    QCOMPARE(memory->history().first().lastSungMs, at(10, 21));
    // The file kept the 8th for B and not the 1st, so the later time wins on disk as well.
    QCOMPARE(memory->history().last().lastSungMs, at(8, 20));
}

// The setup word picks the branch that unusableFile() prepares; the reason is a piece of the
// French message, not the whole of it.
void TestSongMemory::unusableFile_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    QTest::newRow("damaged file") << "damaged" << "est endommagé ; il est laissé tel quel";
    QTest::newRow("from a newer version") << "newer" << "vient d'une version plus récente";
    QTest::newRow("a file where the folder goes") << "file-for-folder" << "ne peut pas être créé";
    QTest::newRow("a folder where the file goes") << "folder-for-file" << "favoris.sqlite";
}

// The player goes on without stars and history, says why, and leaves the
// file as it found it.
void TestSongMemory::unusableFile()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString folder = dir.filePath("données");
    QVERIFY(QDir().mkpath(folder));
    QByteArray before;
    if (setup == "damaged") {
        QFile file(databasePath(folder));
        QVERIFY(file.open(QIODevice::WriteOnly));
        before = QByteArray("Ceci n'est pas une base SQLite.\n").repeated(200);
        file.write(before);
    } else if (setup == "newer") {
        // A later version marks its file with its own schema number, and
        // may keep another journal than this one's.
        QCOMPARE(journalMode(databasePath(folder), {"PRAGMA journal_mode=DELETE",
                                                   "CREATE TABLE stars (title TEXT, tint TEXT)",
                                                   "INSERT INTO stars VALUES ('Futur - Titre', 'or')",
                                                   "PRAGMA user_version=7"}),
                 "delete");
        QFile file(databasePath(folder));
        QVERIFY(file.open(QIODevice::ReadOnly));
        before = file.readAll();
    } else if (setup == "file-for-folder") {
        QFile file(folder + "/fichier");
        QVERIFY(file.open(QIODevice::WriteOnly));
        folder += "/fichier/dessous";
    } else if (setup == "folder-for-file") {
        QVERIFY(QDir().mkpath(databasePath(folder)));
    }

    auto memory = openedMemory(folder);
    QVERIFY(memory->loaded());
    QVERIFY(!memory->available());
    const QString text = memory->problemText();
    QVERIFY2(text.startsWith("Favoris et historique indisponibles : "), qPrintable(text));
    QVERIFY2(text.contains(reason), qPrintable(text));
    QVERIFY2(!text.contains("SQLite n°"), qPrintable(text));
    // Nothing to star without the file, and nothing breaks for trying.
    memory->setFavourite("Traditionnel - Alouette", true);
    memory->recordSung("Traditionnel - Alouette");
    QVERIFY(memory->favourites().isEmpty());
    QVERIFY(memory->history().isEmpty());
    memory.reset();
    if (!before.isEmpty()) {
        QFile file(databasePath(folder));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        // Not even opened as a database: no journal or shared memory beside it.
        QVERIFY(!QFile::exists(databasePath(folder) + "-wal"));
        QVERIFY(!QFile::exists(databasePath(folder) + "-shm"));
        QVERIFY(!QFile::exists(databasePath(folder) + "-journal"));
    }
    if (setup == "newer")
        QCOMPARE(journalMode(databasePath(folder)), "delete");
}

void TestSongMemory::earlierFileBroughtUp_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("singerOfB"); // who sang "B - Mardi", as the file says
    const QStringList first{
        "CREATE TABLE favourites (title TEXT PRIMARY KEY, starred_at INTEGER NOT NULL) WITHOUT ROWID",
        "CREATE TABLE sung (title TEXT PRIMARY KEY, last_sung INTEGER NOT NULL) WITHOUT ROWID",
        "CREATE INDEX sung_by_date ON sung (last_sung)",
        "INSERT INTO favourites VALUES ('Traditionnel - Alouette', 1)",
        QStringLiteral("INSERT INTO sung VALUES ('A - Lundi', %1)").arg(at(7, 20)),
        QStringLiteral("INSERT INTO sung VALUES ('B - Mardi', %1)").arg(at(8, 20))};
    QTest::newRow("first version: no singers") << (QStringList{"PRAGMA journal_mode=WAL"} + first
                                                    + QStringList{"PRAGMA user_version=1"})
                                                << "";
    QTest::newRow("second version: no evening")
        << (QStringList{"PRAGMA journal_mode=WAL"} + first
            + QStringList{"ALTER TABLE sung ADD COLUMN singer TEXT NOT NULL DEFAULT ''",
                          "UPDATE sung SET singer = 'Inès' WHERE title = 'B - Mardi'", "PRAGMA user_version=2"})
        << "Inès";
}

// A file of an earlier version is brought to this one: all it held is kept
// (the songs sung before the singers were kept with no singer), the evening
// starts empty, and from then on each song sung keeps who sang it last and
// goes into the evening.
void TestSongMemory::earlierFileBroughtUp()
{
    QFETCH(QStringList, statements);
    QFETCH(QString, singerOfB);
    QTemporaryDir dir;
    const QString folder = dir.filePath("earlier-version");
    QVERIFY(QDir().mkpath(folder));
    journalMode(databasePath(folder), statements);
    const QList<EveningSong> evening{{at(2, 9), "Hôte", "C - Mercredi"},
                                     {at(9, 20), "Léa", "A - Lundi"},
                                     {at(9, 21), "Zoé", "C - Mercredi"},
                                     {at(10, 20), "", "B - Mardi"}};
    {
        auto memory = openedMemory(folder);
        QVERIFY2(memory->available(), qPrintable(memory->problemText()));
        QCOMPARE(memory->favourites(), QSet<QString>{"Traditionnel - Alouette"});
        QCOMPARE(memory->history(),
                 (QList<SungSong>{{"B - Mardi", at(8, 20), singerOfB}, {"A - Lundi", at(7, 20), ""}}));
        QVERIFY(memory->evening().isEmpty());
        QSignalSpy stored(memory.get(), &SongMemory::sungStored);
        memory->recordSungBy("A - Lundi", "Léa", at(9, 20));
        memory->recordSungBy("C - Mercredi", "Zoé", at(9, 21));
        // Earlier: neither time nor singer change in the history; the evening has it in its place.
        memory->recordSungBy("C - Mercredi", "Hôte", at(2, 9));
        memory->recordSung("B - Mardi", at(10, 20));
        QTRY_COMPARE_WITH_TIMEOUT(stored.count(), 4, kPatience);
        QVERIFY(memory->problemText().isEmpty());
        QCOMPARE(memory->evening(), evening);
    }
    auto memory = openedMemory(folder);
    QVERIFY(memory->available());
    const QList<SungSong> history{{"B - Mardi", at(10, 20), ""}, {"C - Mercredi", at(9, 21), "Zoé"},
                                  {"A - Lundi", at(9, 20), "Léa"}};
    QCOMPARE(memory->history(), history);
    QCOMPARE(memory->favourites(), QSet<QString>{"Traditionnel - Alouette"});
    QCOMPARE(memory->evening(), evening);
    memory.reset();
    QCOMPARE(journalMode(databasePath(folder), {}, "PRAGMA user_version"), "3");
}

// The evening holds every song sung, the same song twice if sung twice,
// across restarts, until the host clears it; the history keeps its songs.
// A clear made before the file is read clears what the file held.
void TestSongMemory::eveningKeptUntilCleared()
{
    const QString folder = m_dir.filePath("evening");
    const QList<EveningSong> tonight{{at(5, 21), "Léa", "A - Lundi"},
                                     {at(5, 22), "Zoé", "B - Mardi"},
                                     {at(6, 0), "Zoé", "A - Lundi"}};
    {
        auto memory = openedMemory(folder);
        QSignalSpy stored(memory.get(), &SongMemory::sungStored);
        for (const EveningSong &song : tonight)
            memory->recordSungBy(song.title, song.singer, song.sungMs);
        QCOMPARE(memory->evening(), tonight);
        QTRY_COMPARE_WITH_TIMEOUT(stored.count(), 3, kPatience);
    }
    {
        auto memory = openedMemory(folder); // the player started again
        QCOMPARE(memory->evening(), tonight);
        QCOMPARE(historyTitles(*memory), (QStringList{"A - Lundi", "B - Mardi"}));
        QSignalSpy cleared(memory.get(), &SongMemory::eveningClearedStored);
        QSignalSpy changed(memory.get(), &SongMemory::eveningChanged);
        memory->clearEvening();
        QVERIFY(memory->evening().isEmpty());
        QCOMPARE(changed.count(), 1);
        memory->clearEvening(); // nothing more to clear
        QCOMPARE(changed.count(), 1);
        memory->recordSungBy("C - Mercredi", "Inès", at(12, 20));
        QVERIFY(cleared.wait(kPatience));
        QVERIFY(memory->problemText().isEmpty());
    }
    const EveningSong afterClear{at(12, 20), "Inès", "C - Mercredi"};
    {
        auto memory = openedMemory(folder);
        QCOMPARE(memory->evening(), QList<EveningSong>{afterClear});
        QCOMPARE(historyTitles(*memory), (QStringList{"C - Mercredi", "A - Lundi", "B - Mardi"}));
    }
    const EveningSong next{at(19, 20), "Léa", "D - Jeudi"};
    {
        SongMemory memory(folder);
        QVERIFY(!memory.loaded());
        memory.clearEvening();
        memory.recordSungBy(next.title, next.singer, next.sungMs);
        QTRY_VERIFY(memory.loaded());
        QCOMPARE(memory.evening(), QList<EveningSong>{next});
    }
    auto memory = openedMemory(folder);
    QCOMPARE(memory->evening(), QList<EveningSong>{next});
    QCOMPARE(historyTitles(*memory), (QStringList{"D - Jeudi", "C - Mercredi", "A - Lundi", "B - Mardi"}));
}

// Under "Récentes", the day each song was last sung and who sang it; songs
// sung before the singers were kept show the day alone.
void TestSongMemory::recentSongsSayWhoSang()
{
    SongListModel list;
    list.setSongs(SongList(QList<SongEntry>{{"A - Lundi", "1"}, {"B - Mardi", "1"}}));
    list.setChip(SongListModel::Recent);
    list.setHistory({{"B - Mardi", at(8, 20), "Léa"}, {"A - Lundi", at(7, 20), ""}});
    QCOMPARE(list.rowCount(), 2);
    QCOMPARE(list.data(list.index(0), SongListModel::SungOnRole).toString(), sungDateText(at(8, 20)) + ", Léa");
    QCOMPARE(list.data(list.index(1), SongListModel::SungOnRole).toString(), sungDateText(at(7, 20)));
}

// sungDate() asks as if today were 31 December 2026. The two days of 2026 therefore go without a
// year, and 9 August 2025 shows its own.
void TestSongMemory::sungDate_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("text");
    QTest::newRow("first of the month") << QDate(2026, 3, 1) << "1er mars";
    QTest::newRow("abbreviated month") << QDate(2026, 12, 16) << "16 déc.";
    QTest::newRow("another year") << QDate(2025, 8, 9) << "9 août 2025";
}

void TestSongMemory::sungDate()
{
    QFETCH(QDate, day);
    QFETCH(QString, text);
    // Late in the evening, local time: still that day.
    QCOMPARE(sungDateText(QDateTime(day, QTime(23, 30)).toMSecsSinceEpoch(), QDate(2026, 12, 31)), text);
}

// Each round starts in a new folder with its own title, so a star found afterwards can't be left
// from the round before.
void TestSongMemory::starKeptThroughKill()
{
    for (int round = 0; round < 3; ++round) {
        const QString folder = m_dir.filePath(QStringLiteral("kill-%1").arg(round));
        const QString title = QStringLiteral("Traditionnel - Alouette %1").arg(round);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Starts this same program again; the first argument makes main() run the writer instead
        // of the tests.
        child.start(QCoreApplication::applicationFilePath(), {"--star-then-keep-writing", folder, title});
        QVERIFY(child.waitForStarted());
        QVERIFY(child.waitForReadyRead(10000));
        // From this line on the star is committed, and the kill may come at any time without
        // losing it.
        QCOMPARE(child.readLine(), "stored\n");
        // Waits 0, 20 and 40 milliseconds in the three rounds, so the kill falls at different
        // points of the writing.
        QTest::qWait(20 * round); // later and later into the writes that follow
        child.kill(); // SIGKILL
        QVERIFY(child.waitForFinished());
        // Shows that the child was really killed while running and had not ended by itself, with
        // time to close its file.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        auto memory = openedMemory(folder);
        QVERIFY2(memory->available(), qPrintable(memory->problemText()));
        QVERIFY(memory->isFavourite(title));
    }
}

// Written out instead of using Qt Test's macro because the program has two parts to play. The
// child's arguments are the program, the flag, the folder and the title, four in all, and are
// dealt with before Qt Test could read them as its own.
int main(int argc, char *argv[])
{
    if (argc == 4 && qstrcmp(argv[1], "--star-then-keep-writing") == 0) {
        QCoreApplication app(argc, argv);
        return starThenKeepWriting(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    TestSongMemory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_song_memory.moc"
