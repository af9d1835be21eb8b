// The evening under "Récentes" › "Soirée": its list, newest first, and its
// search; the CSV file a spreadsheet reads; and its export, which fails in
// French leaving nothing behind, and never holds the interface thread while
// it writes.
#include "favourites/song_memory.h"
#include "patience.h"
#include "skip_unless_ci.h"
#include "file_size_limit.h"
#include "widgets/evening_csv.h"
#include "widgets/evening_model.h"
#include "widgets/evening_state.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace vexalo;

namespace {

// Local time, as the host's clock reads it, on a day of January 2027.
qint64 at(int day, int hour, int minute)
{
    return QDateTime(QDate(2027, 1, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

std::unique_ptr<SongMemory> openedMemory(const QString &folder)
{
    auto memory = std::make_unique<SongMemory>(folder);
    QSignalSpy ready(memory.get(), &SongMemory::availabilityChanged);
    if (!memory->loaded() && !ready.wait(kPatience))
        qWarning("the song memory did not open");
    return memory;
}

QStringList rows(const EveningModel &model)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        texts << QStringList{index.data(EveningModel::TimeRole).toString(),
                             index.data(EveningModel::SingerRole).toString(),
                             index.data(EveningModel::SongNameRole).toString(),
                             index.data(EveningModel::ArtistRole).toString()}
                     .join(" | ");
    }
    return texts;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Name);
}

} // namespace

class TestEvening : public QObject
{
    Q_OBJECT

private slots:
    void csvField_data();
    void csvField();
    void wholeFile();
    void listNewestFirst();
    void exportWritesTheWholeEvening();
    void exportRefused_data();
    void exportRefused();
    void exportLeavesTheInterfaceFree();

private:
    QTemporaryDir m_dir;
    int m_memories = 0;
};

void TestEvening::csvField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::newRow("plain") << "Léa" << "Léa";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("a comma") << "Jean, Paul" << "\"Jean, Paul\"";
    QTest::newRow("quotes") << "Zoé \"la star\"" << "\"Zoé \"\"la star\"\"\"";
    QTest::newRow("a line break") << "Ligne\nDeux" << "\"Ligne\nDeux\"";
    QTest::newRow("a carriage return") << "Ligne\r\nDeux" << "\"Ligne\r\nDeux\"";
    QTest::newRow("=, a formula") << "=1+1" << "'=1+1";
    QTest::newRow("+") << "+33 6" << "'+33 6";
    QTest::newRow("-, an artist's name") << "-M-" << "'-M-";
    QTest::newRow("@") << "@home" << "'@home";
    QTest::newRow("a tab first") << "\tcmd" << "'\tcmd";
    QTest::newRow("a carriage return first") << "\rcmd" << "\"'\rcmd\"";
    QTest::newRow("a formula with quotes and commas")
        << "=HYPERLINK(\"http://x\",\"Cliquez\")" << "\"'=HYPERLINK(\"\"http://x\"\",\"\"Cliquez\"\")\"";
    QTest::newRow("= further in") << "Léa = star" << "Léa = star";
    QTest::newRow("an apostrophe first") << "'Tit" << "'Tit";
}

void TestEvening::csvField()
{
    QFETCH(QString, text);
    QFETCH(QString, field);
    QCOMPARE(vexalo::csvField(text), field);
}

// The whole file, byte for byte: the mark Excel reads UTF-8 by, the header,
// the songs in the order sung with the local date and time, CR LF after
// each line; artist and song taken from the title, nothing of it left out.
void TestEvening::wholeFile()
{
    const QList<EveningSong> songs{{at(5, 20, 14), "Léa", "Traditionnel - Alouette"},
                                   {at(5, 20, 31), "=1+1", "-M- - Je dis aime"},
                                   {at(5, 21, 2), "Jean, Paul", "Les Copains - Ce soir, on chante"},
                                   {at(5, 22, 47), "Zoé \"la star\"", "A - B - C"},
                                   {at(5, 23, 58), "", "Sans tiret"},
                                   {at(6, 0, 12), "Hôte", "Jean-Pierre"}};
    const QByteArray expected = "\xEF\xBB\xBF"
                                "heure,prénom,artiste,titre\r\n"
                                "2027-01-05 20:14,Léa,Traditionnel,Alouette\r\n"
                                "2027-01-05 20:31,'=1+1,'-M-,Je dis aime\r\n"
                                "2027-01-05 21:02,\"Jean, Paul\",Les Copains,\"Ce soir, on chante\"\r\n"
                                "2027-01-05 22:47,\"Zoé \"\"la star\"\"\",A,B - C\r\n"
                                "2027-01-05 23:58,,,Sans tiret\r\n"
                                "2027-01-06 00:12,Hôte,Jean,Pierre\r\n";
    QCOMPARE(eveningCsv(songs), expected);
    QCOMPARE(eveningCsv({}), QByteArray("\xEF\xBB\xBF" "heure,prénom,artiste,titre\r\n"));
}

// The list shows the newest song first; a song sung comes in at the top
// without the list being read anew (a view keeps its scroll); the search
// looks at singers and titles in any case; clearing empties it.
void TestEvening::listNewestFirst()
{
    auto memory = openedMemory(m_dir.filePath(QString::number(++m_memories)));
    memory->recordSungBy("Traditionnel - Alouette", "Léa", at(5, 20, 14));
    memory->recordSungBy("Zaz - Je veux", "Marc", at(5, 20, 25));
    EveningState state;
    state.setDocumentsFolder(m_dir.filePath("Documents"));
    state.setMemory(memory.get());
    EveningModel &model = *state.songs();
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(rows(model), (QStringList{"20:25 | Marc | Je veux | Zaz", "20:14 | Léa | Alouette | Traditionnel"}));
    QCOMPARE(state.count(), 2);
    QCOMPARE(state.summaryText(), "2 chansons depuis le 5 janv. à 20:14");
    QVERIFY(!state.spansDays());
    QCOMPARE(state.suggestedFile(), QUrl::fromLocalFile(m_dir.filePath("Documents/soiree-2027-01-05.csv")));
    QCOMPARE(state.emptyText(), QString());

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    memory->recordSungBy("Traditionnel - Alouette", "Zoé", at(6, 0, 12)); // past midnight, sung again
    QCOMPARE(resets.count(), 0);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted[0][1].toInt(), 0);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(rows(model).first(), "00:12 | Zoé | Alouette | Traditionnel");
    QCOMPARE(model.index(0).data(EveningModel::DayRole).toString(), "mercredi 6 janvier");
    QCOMPARE(model.index(1).data(EveningModel::DayRole).toString(), "mardi 5 janvier");
    QVERIFY(state.spansDays());
    // The evening began the day before: its file is named after that day.
    QCOMPARE(state.suggestedFile().fileName(), "soiree-2027-01-05.csv");

    state.filter("ALOU");
    QCOMPARE(rows(model), (QStringList{"00:12 | Zoé | Alouette | Traditionnel",
                                       "20:14 | Léa | Alouette | Traditionnel"}));
    state.filter("léa");
    QCOMPARE(rows(model), QStringList{"20:14 | Léa | Alouette | Traditionnel"});
    // A song sung that the search leaves out does not show.
    memory->recordSungBy("Zaz - Je veux", "Inès", at(6, 0, 20));
    QCOMPARE(model.rowCount(), 1);
    state.filter("zzz");
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(state.emptyText(), "Aucune chanson de la soirée ne correspond à la recherche.");
    state.filter("");
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(state.summaryText(), "4 chansons depuis le 5 janv. à 20:14");

    state.clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(state.count(), 0);
    QCOMPARE(state.summaryText(), QString());
    QVERIFY(state.emptyText().startsWith("La soirée est vide"));
    QCOMPARE(memory->history().size(), 2); // "Récentes" keeps its songs
}

// Through the view's state: the whole evening, whatever the search, in a
// file given no extension (".csv" is added), and nothing else left there.
void TestEvening::exportWritesTheWholeEvening()
{
    auto memory = openedMemory(m_dir.filePath(QString::number(++m_memories)));
    memory->recordSungBy("Traditionnel - Alouette", "Léa", at(5, 20, 14));
    memory->recordSungBy("Zaz - Je veux", "Marc", at(5, 20, 25));
    EveningState state;
    state.setMemory(memory.get());
    state.filter("léa");
    QTemporaryDir folder;
    QSignalSpy finished(&state, &EveningState::exportFinished);
    state.exportTo(QUrl::fromLocalFile(folder.filePath("soirée de Léa")));
    QVERIFY(state.exporting());
    QVERIFY(finished.wait(kPatience));
    const QString path = folder.filePath("soirée de Léa.csv");
    QCOMPARE(finished[0][0].toBool(), true);
    QCOMPARE(finished[0][1].toString(), QStringLiteral("Soirée exportée dans « %1 ».").arg(path));
    QVERIFY(!state.exporting());
    QCOMPARE(state.exportProblemText(), QString());
    QCOMPARE(contentOf(path), eveningCsv(memory->evening()));
    QCOMPARE(namesIn(folder.path()), QStringList{"soirée de Léa.csv"});
}

void TestEvening::exportRefused_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    // Root writes in any folder whatever its permissions: for root the
    // folder is a read-only disk, for anyone else a folder without the
    // right to write.
    QTest::newRow("a folder that refuses writing")
        << "refusing" << (::geteuid() == 0 ? "disque en lecture seule" : "accès refusé");
    // What a file too large for the room left gives (EFBIG), short of filling a disk.
    QTest::newRow("no room for the whole file") << "full" << "fichier trop volumineux";
    QTest::newRow("a folder where the file goes") << "folder" << "un dossier porte déjà ce nom";
}

// A failed export says why in French, and leaves the folder as it was: the
// file already there untouched, no part of the new one anywhere.
void TestEvening::exportRefused()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString folder = dir.filePath("exports");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/soiree-2027-01-05.csv";
    QList<EveningSong> songs;
    for (int minute = 0; minute < 600; ++minute)
        songs.append({at(5, 20, 0) + minute * 60000, "Chanteur " + QString::number(minute), "Artiste - Chanson"});

    QByteArray before = "heure,prénom,artiste,titre\r\n2027-01-04 21:00,Léa,Zaz,Je veux\r\n";
    if (fault == "folder") {
        QVERIFY(QDir().mkpath(path));
        before = "<none>";
    } else {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write(before);
    }
    const QStringList names = namesIn(folder);

    std::function<void()> undo = [] {};
    auto undoAtEnd = qScopeGuard([&] { undo(); });
    if (fault == "refusing" && ::geteuid() == 0) {
        // A disk of its own, with the earlier file on it, then made read-only.
        const QString disk = dir.filePath("disk");
        QVERIFY(QDir().mkpath(disk));
        const QByteArray diskPath = QFile::encodeName(disk);
        if (::mount("tmpfs", diskPath.constData(), "tmpfs", 0, "size=1m") != 0)
            SKIP_UNLESS_CI("no tmpfs can be mounted here");
        undo = [diskPath] { ::umount2(diskPath.constData(), MNT_DETACH); };
        QVERIFY(QFile::copy(path, disk + "/soiree-2027-01-05.csv"));
        QCOMPARE(::mount("tmpfs", diskPath.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m"), 0);
        QString failure = writeEveningCsv(disk + "/soiree-2027-01-05.csv", songs);
        QVERIFY2(failure.startsWith(QStringLiteral("La soirée n'a pas pu être exportée dans « %1 » : ")
                                        .arg(disk + "/soiree-2027-01-05.csv")),
                 qPrintable(failure));
        QVERIFY2(failure.contains(reason), qPrintable(failure));
        QVERIFY2(failure.endsWith(". Choisissez un autre dossier."), qPrintable(failure));
        QCOMPARE(contentOf(disk + "/soiree-2027-01-05.csv"), before);
        QCOMPARE(namesIn(disk), QStringList{"soiree-2027-01-05.csv"});
        return;
    }
    if (fault == "refusing") {
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        undo = [folder] { ::chmod(QFile::encodeName(folder).constData(), 0755); };
    }
    QString failure;
    if (fault == "full") {
        // Room for part of the file only.
        const FileSizeLimit limit(4096);
        failure = writeEveningCsv(path, songs);
    } else {
        failure = writeEveningCsv(path, songs);
    }
    QVERIFY2(failure.startsWith(QStringLiteral("La soirée n'a pas pu être exportée dans « %1 » : ").arg(path)),
             qPrintable(failure));
    QVERIFY2(failure.contains(reason), qPrintable(failure));
    QVERIFY2(failure.endsWith(". Choisissez un autre dossier."), qPrintable(failure));
    if (fault != "folder")
        QCOMPARE(contentOf(path), before);
    QCOMPARE(namesIn(folder), names);
}

// The export's file may make its writer wait: here its temporary twin is a
// FIFO, whose opening waits for a reader, which only comes once exportTo
// has returned (or after 5 s, if exportTo waits for the file itself). The
// bytes the reader gets are the evening's; a FIFO cannot be flushed, so the
// export then fails, and takes the FIFO away.
void TestEvening::exportLeavesTheInterfaceFree()
{
    auto memory = openedMemory(m_dir.filePath(QString::number(++m_memories)));
    memory->recordSungBy("Traditionnel - Alouette", "Léa", at(5, 20, 14));
    EveningState state;
    state.setMemory(memory.get());
    QTemporaryDir folder;
    const QString path = folder.filePath("soiree.csv");
    const QByteArray fifo = QFile::encodeName(path + ".tmp");
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);

    std::atomic_bool returned{false};
    QByteArray received;
    std::thread reader([&] {
        for (int wait = 0; wait < 500 && !returned; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Read without blocking, so that a writer that never comes cannot
        // hold the test: until one has come, the FIFO reports nothing.
        const int fd = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QElapsedTimer limit;
        limit.start();
        while (fd >= 0 && limit.elapsed() < kPatience) {
            pollfd ready{fd, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count > 0)
                received.append(buffer, count);
            else if (count == 0)
                break; // the writer closed it
        }
        if (fd >= 0)
            ::close(fd);
    });
    auto join = qScopeGuard([&] {
        returned = true;
        reader.join();
    });

    QSignalSpy finished(&state, &EveningState::exportFinished);
    QElapsedTimer clock;
    clock.start();
    state.exportTo(QUrl::fromLocalFile(path));
    const qint64 waited = clock.elapsed();
    const bool stillExporting = state.exporting();
    returned = true;
    QVERIFY2(waited < 2000, qPrintable(QStringLiteral("exportTo waited %1 ms for the file").arg(waited)));
    QVERIFY(stillExporting);
    QVERIFY(finished.wait(kPatience));
    join.dismiss();
    reader.join();
    QCOMPARE(received, eveningCsv(memory->evening()));
    QCOMPARE(finished[0][0].toBool(), false);
    QCOMPARE(state.exportProblemText(), finished[0][1].toString());
    QCOMPARE(namesIn(folder.path()), QStringList{});
}

QTEST_GUILESS_MAIN(TestEvening)
#include "tst_evening.moc"
