// The fair rotation's order, the names of singers, and the stored queue read
// back from what it wrote or from a text edited by hand. No files, no player.
#include "party/fair_rotation.h"
#include "party/queue_limits.h"
#include "party/singer_name.h"
#include "party/stored_queue.h"

#include <QtTest>

using namespace vexalo;

namespace {

// Folds title and pinned flag into one string, so a single list comparison covers both: a pinned
// "B2" becomes "B2!", and a lost pin fails the test just as a wrong place does.
QStringList words(const QList<QueueEntry> &entries)
{
    QStringList written;
    for (const QueueEntry &entry : entries)
        written << entry.title + (entry.pinned ? "!" : "");
    return written;
}

} // namespace

// Each slot ending in _data fills a table, and Qt Test runs the slot of the same name once per
// row. The class has no fields, so no test depends on another having run before it.
class TestFairRotation : public QObject
{
    Q_OBJECT

private slots:
    void order_data();
    void order();
    void singerNames_data();
    void singerNames();
    void storedQueueRoundTrip();
    void storedQueueEditedByHand_data();
    void storedQueueEditedByHand();
    void queueOfEarlierVersion();
};

// queued: the songs in the order they were queued ("A1": singer A's song
// 1). pinned: those the host placed by hand, and where ("B2@0"). sang: the
// singers in the order they last sang, the most recent last. order: what
// is sung, pinned songs marked "!".
void TestFairRotation::order_data()
{
    QTest::addColumn<QStringList>("queued");
    QTest::addColumn<QStringList>("pinned");
    QTest::addColumn<QStringList>("sang");
    QTest::addColumn<QStringList>("order");
    const QStringList none;
    QTest::newRow("one singer, their own order") << QStringList{"A1", "A2", "A3"} << none << none
                                                 << QStringList{"A1", "A2", "A3"};
    // Neither singer has sung, so A goes first by queue order, then turns alternate: A1, B1, A2,
    // B2. Once B has nothing left, A's remaining songs follow each other.
    QTest::newRow("one guest's five songs do not come in a row")
        << QStringList{"A1", "A2", "A3", "A4", "A5", "B1", "B2"} << none << none
        << QStringList{"A1", "B1", "A2", "B2", "A3", "A4", "A5"};
    QTest::newRow("three singers, uneven") << QStringList{"A1", "A2", "A3", "B1", "C1", "C2"} << none << none
                                           << QStringList{"A1", "B1", "C1", "A2", "C2", "A3"};
    QTest::newRow("newcomers in the order they came") << QStringList{"B1", "A1", "C1", "A2"} << none << none
                                                      << QStringList{"B1", "A1", "C1", "A2"};
    QTest::newRow("a newcomer ahead of who just sang") << QStringList{"A1", "A2", "B1"} << none
                                                       << QStringList{"A"} << QStringList{"B1", "A1", "A2"};
    // C has no entry in the history and passes first although queued last. A, who sang before B,
    // then comes ahead of B.
    QTest::newRow("a newcomer ahead of who sang long ago")
        << QStringList{"A1", "B1", "C1"} << none << QStringList{"A", "B"} << QStringList{"C1", "A1", "B1"};
    // The history gives C, A and B the ticks 10, 20 and 30, so C starts. Each singer placed goes
    // behind the others, which repeats C, A, B for the second round.
    QTest::newRow("longest wait since singing first")
        << QStringList{"A1", "B1", "C1", "A2", "B2", "C2"} << none << QStringList{"C", "A", "B"}
        << QStringList{"C1", "A1", "B1", "C2", "A2", "B2"};
    QTest::newRow("pinned first, the others after it")
        << QStringList{"A1", "A2", "B1", "B2"} << QStringList{"B2@0"} << none
        << QStringList{"B2!", "A1", "B1", "A2"};
    // C2 holds index 1 while the rest is worked out around it. After A1 and C2, B alone has had no
    // turn, so B1 follows. The longest wait is then A's, next C's, next B's: A2, C1, B2.
    QTest::newRow("pinned in the middle keeps its place")
        << QStringList{"A1", "A2", "B1", "B2", "C1", "C2"} << QStringList{"C2@1"} << none
        << QStringList{"A1", "C2!", "B1", "A2", "C1", "B2"};
    // A2 at index 0 uses up A's turn, so B1 passes ahead of A1 even though A1 was queued first.
    QTest::newRow("a pinned song counts as its singer's turn")
        << QStringList{"A1", "A2", "B1", "B2"} << QStringList{"A2@0"} << none
        << QStringList{"A2!", "B1", "A1", "B2"};
    // A came first, even with that first song placed last by hand.
    QTest::newRow("pinned last") << QStringList{"A1", "B1", "A2"} << QStringList{"A1@2"} << none
                                 << QStringList{"A2", "B1", "A1!"};
    // With every place fixed by hand, the history has no say: B sang last and still opens.
    QTest::newRow("all pinned, as placed") << QStringList{"A1", "A2", "B1"} << QStringList{"B1@0", "A2@1", "A1@2"}
                                           << QStringList{"B"} << QStringList{"B1!", "A2!", "A1!"};
    QTest::newRow("empty") << QStringList{} << none << QStringList{"A"} << QStringList{};
}

// Turns the short words of a row into what fairOrder takes: a queue with its pinned songs already
// at their index, and a tick for each singer who has sung. Pinned songs are held back in the first
// loop and put in place by the second.
void TestFairRotation::order()
{
    QFETCH(QStringList, queued);
    QFETCH(QStringList, pinned);
    QFETCH(QStringList, sang);
    QFETCH(QStringList, order);
    // A sorted map, because the pins must be inserted from the lowest index up. A later insertion
    // at a lower index would push an already placed song one step down.
    QMap<int, QString> placedAt;
    for (const QString &pin : pinned)
        placedAt.insert(pin.section(u'@', 1).toInt(), pin.section(u'@', 0, 0));
    QList<QueueEntry> entries;
    QHash<QString, QueueEntry> byWord;
    for (qsizetype i = 0; i < queued.size(); ++i) {
        // The singer is the word without its last character, so song numbers must stay at one
        // digit: "A1" gives "A", but "A10" would give "A1".
        const QString &word = queued[i];
        // Ids rise in the order queued, as the queue gives them.
        const QueueEntry entry{quint64(i + 1), word, word.left(word.size() - 1), {}, false};
        byWord.insert(word, entry);
        if (!placedAt.values().contains(word))
            entries.append(entry);
    }
    // With B1@0, A2@1 and A1@2 the list starts empty and each insertion lands at its end. Starting
    // from A1@2 would insert past the end.
    for (auto it = placedAt.cbegin(); it != placedAt.cend(); ++it) {
        QueueEntry entry = byWord.value(it.value());
        entry.pinned = true;
        entries.insert(it.key(), entry);
    }

    SungTicks lastSang;
    // Ticks rise with the position: {"C", "A", "B"} gives 10, 20, 30, the highest for the most
    // recent singer. The names go through singerKey because the history is looked up by key, not
    // by the name as shown.
    for (qsizetype i = 0; i < sang.size(); ++i)
        lastSang.insert(singerKey(sang[i]), quint64(10 * (i + 1)));
    QCOMPARE(words(fairOrder(entries, lastSang)), order);
}

void TestFairRotation::singerNames_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("key");
    QTest::newRow("as typed") << "Léa" << "Léa" << "léa";
    QTest::newRow("spaces around and within") << "  Jean   Pierre \t" << "Jean Pierre" << "jean pierre";
    // A line break turns into a space and keeps two words apart, while the invisible marks in the
    // next rows vanish without leaving one.
    QTest::newRow("a line break") << "Marie\nClaire" << "Marie Claire" << "marie claire";
    QTest::newRow("a right-to-left override") << QString::fromUtf8("Bob\u202Eeoj") << "Bobeoj" << "bobeoj";
    QTest::newRow("zero-width marks") << QString::fromUtf8("Z\u200Boé") << "Zoé" << "zoé";
    QTest::newRow("nothing left") << "\t \u0007" << "" << "";
    QTest::newRow("case folded") << "ÉMILE" << "ÉMILE" << "émile";
}

// singerKey gets the raw name, not the cleaned one, so it has to do the cleaning itself: "  Jean
// Pierre \t" must give "jean pierre" directly.
void TestFairRotation::singerNames()
{
    QFETCH(QString, given);
    QFETCH(QString, shown);
    QFETCH(QString, key);
    QCOMPARE(cleanSingerName(given), shown);
    QCOMPARE(singerKey(given), key);
}

void TestFairRotation::storedQueueRoundTrip()
{
    QueueState state;
    // The ids are out of order on purpose, since the list order is what must survive. The last id
    // is beyond 2^53: passed through a double, it would lose its final 1 and come back as another
    // id.
    state.entries = {{7, "Artiste - Chanson", "Léa", "téléphone-1", false},
                     {3, "Un, deux \"trois\" ; 100 % / ça", "Hôte", {}, true},
                     {9'000'000'000'000'000'001ULL, "Autre - Titre", "Zoé", "x", false}};
    state.lastSang = {{"léa", 12}, {"hôte", 4}};
    state.tick = 12;
    state.lastId = 9'000'000'000'000'000'001ULL;
    QCOMPARE(readStoredQueue(storedQueueText(state)), state);
}

void TestFairRotation::storedQueueEditedByHand_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QList<quint64>>("ids");
    QTest::addColumn<quint64>("lastId");
    QTest::newRow("not JSON") << "{\"entries\": [" << QStringList{} << QList<quint64>{} << quint64(0);
    QTest::newRow("an array") << "[1, 2]" << QStringList{} << QList<quint64>{} << quint64(0);
    // The number, the string, the entry without a title and the one whose title is a number are
    // dropped. The last id stays 4 as stored, although the one entry kept has id 1.
    QTest::newRow("entries of the wrong kind")
        << R"({"lastId": 4, "entries": [3, "x", {"id": 2}, {"id": 4, "title": 5}, {"id": 1, "title": "A"}]})"
        << QStringList{"A"} << QList<quint64>{1} << quint64(4);
    // The first 5 is kept. The repeated, missing and negative ids are replaced by counting on from
    // the stored last id: 6, 7, 8, which becomes the new last id.
    QTest::newRow("a repeated id, a missing one, a negative one")
        << R"({"lastId": 5, "entries": [{"id": 5, "title": "A"}, {"id": 5, "title": "B"},)"
           R"( {"title": "C"}, {"id": -3, "title": "D"}]})"
        << QStringList{"A", "B", "C", "D"} << QList<quint64>{5, 6, 7, 8} << quint64(8);
    QTest::newRow("a last id behind the entries")
        << R"({"lastId": 1, "entries": [{"id": 40, "title": "A"}]})" << QStringList{"A"} << QList<quint64>{40}
        << quint64(40);
    // The stored last id is the largest a quint64 holds, so adding one would wrap to 0. The whole
    // queue is numbered anew from 1 instead.
    QTest::newRow("ids near the end of their counter")
        << R"({"lastId": 18446744073709551615, "entries": [{"id": 18446744073709551614, "title": "A"},)"
           R"( {"id": 2, "title": "B"}]})"
        << QStringList{"A", "B"} << QList<quint64>{1, 2} << quint64(2);
}

// Whatever the text, what comes back is a queue the rotation can work on:
// each entry with a title and an id of its own, the next id above them all.
void TestFairRotation::storedQueueEditedByHand()
{
    QFETCH(QString, text);
    QFETCH(QStringList, titles);
    QFETCH(QList<quint64>, ids);
    QFETCH(quint64, lastId);
    const QueueState state = readStoredQueue(text);
    QStringList readTitles;
    QList<quint64> readIds;
    for (const QueueEntry &entry : state.entries) {
        readTitles << entry.title;
        readIds << entry.id;
        QCOMPARE(entry.singer, kHostSinger); // none given
    }
    QCOMPARE(readTitles, titles);
    QCOMPARE(readIds, ids);
    QCOMPARE(state.lastId, lastId);
}

// An empty title is skipped without using up an id, so "B - Deux" gets 2. A title that comes twice
// stays as two entries with ids of their own.
void TestFairRotation::queueOfEarlierVersion()
{
    const QueueState state = queueOfTitles({"A - Un", "", "B - Deux", "A - Un"});
    QCOMPARE(state.entries.size(), 3);
    QCOMPARE(state.entries[0], (QueueEntry{1, "A - Un", "Hôte", {}, false}));
    QCOMPARE(state.entries[1], (QueueEntry{2, "B - Deux", "Hôte", {}, false}));
    QCOMPARE(state.entries[2], (QueueEntry{3, "A - Un", "Hôte", {}, false}));
    QCOMPARE(state.lastId, quint64(3));
}

QTEST_APPLESS_MAIN(TestFairRotation)

#include "tst_fair_rotation.moc"
