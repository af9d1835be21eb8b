// The queue with its singers, as the player keeps it: remembered across runs
// (and read from what earlier versions kept), what it refuses, its signal,
// and the waits from the videos' lengths, read from their MP4 headers.
#include "catalogue_builder.h"
#include "env_guard.h"
#include "party/mp4_duration.h"
#include "party/queue_limits.h"
#include "party/singer_name.h"
#include "party/stored_queue.h"
#include "party/video_durations.h"
#include "patience.h"
#include "settings_sandbox.h"
#include "utils/settings_store.h"
#include "widgets/song_queue_model.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace vexalo;

namespace {

// A model over the remembered settings, once it has read them.
std::unique_ptr<SongQueueModel> readQueue(SettingsStore &store)
{
    auto queue = std::make_unique<SongQueueModel>(&store);
    if (!store.isLoaded()) {
        QSignalSpy loaded(&store, &SettingsStore::loaded);
        if (!loaded.wait(kPatience))
            qWarning("the settings were not read");
    }
    return queue;
}

QStringList singers(const SongQueueModel &queue)
{
    QStringList names;
    for (const QueueEntry &entry : queue.entries())
        names << entry.singer;
    return names;
}

// An MP4 in memory, box by box.
QByteArray box(const char *type, const QByteArray &content)
{
    QByteArray bytes;
    const quint32 size = quint32(8 + content.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char(size >> shift));
    return bytes + QByteArray(type, 4) + content;
}

QByteArray bigEndian(quint64 value, int bytes)
{
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char(value >> (8 * i)));
    return out;
}

// A movie header of that version, time scale and duration.
QByteArray headerBox(int version, quint32 timeScale, quint64 duration)
{
    const int timeSize = version == 1 ? 8 : 4;
    return box("mvhd", bigEndian(quint64(version) << 24, 4) + QByteArray(2 * timeSize, '\0')
                           + bigEndian(timeScale, 4) + bigEndian(duration, timeSize) + QByteArray(80, '\0'));
}

// What a list view shows of one role, kept up as a view keeps it: rows
// fetched when they come, moved with the model's moves, fetched again on
// dataChanged only.
class ShownRows : public QObject
{
public:
    ShownRows(QAbstractItemModel &model, int role) : m_model(model), m_role(role)
    {
        reset();
        connect(&model, &QAbstractItemModel::modelReset, this, &ShownRows::reset);
        connect(&model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
            for (int row = first; row <= last; ++row)
                m_rows.insert(row, fetch(row));
        });
        connect(&model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
            m_rows.remove(first, last - first + 1);
        });
        connect(&model, &QAbstractItemModel::rowsMoved, this,
                [this](const QModelIndex &, int from, int, const QModelIndex &, int to) {
                    m_rows.move(from, to > from ? to - 1 : to);
                });
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
                    if (!roles.isEmpty() && !roles.contains(m_role))
                        return;
                    for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
                        m_rows[row] = fetch(row);
                });
    }
    QStringList rows() const { return m_rows; }
    // What the model holds now, row by row.
    QStringList fresh() const
    {
        QStringList rows;
        for (int row = 0; row < m_model.rowCount(); ++row)
            rows << fetch(row);
        return rows;
    }

private:
    void reset() { m_rows = fresh(); }
    QString fetch(int row) const { return m_model.data(m_model.index(row, 0), m_role).toString(); }

    QAbstractItemModel &m_model;
    int m_role;
    QStringList m_rows;
};

class MemorySource : public ByteSource
{
public:
    explicit MemorySource(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    std::uint64_t size() const override { return std::uint64_t(m_bytes.size()); }
    bool read(std::uint64_t offset, void *into, std::size_t count) override
    {
        ++reads;
        if (offset > size() || count > size() - offset) {
            outside = true;
            return false;
        }
        std::memcpy(into, m_bytes.constData() + offset, count);
        return true;
    }
    int reads = 0;
    bool outside = false;

private:
    QByteArray m_bytes;
};

} // namespace

class TestSongQueue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void rememberedAcrossRuns();
    void idsNeverComeBack();
    void queueOfAnEarlierVersion();
    void songsQueuedBeforeTheFileIsRead();
    void laptopSongsAreTheHosts();
    void refused_data();
    void refused();
    void movedByHandKeepsItsPlace();
    void turnGivenBack();
    void changedOncePerChange();
    void waitsFromTheVideosLengths();

    void mp4Duration_data();
    void mp4Duration();

private:
    QTemporaryDir m_home;
    QString m_library;
    EnvGuard m_env;
};

void TestSongQueue::initTestCase()
{
    m_env.unset("USERPROFILE");
    m_env.set("HOME", m_home.path().toUtf8());
    m_library = m_home.path() + "/Documents/VexaloKaraokeVideos";
    QVERIFY(QDir().mkpath(m_library));
    useTemporarySettings();
}

void TestSongQueue::init()
{
    clearTemporarySettings();
}

void TestSongQueue::rememberedAcrossRuns()
{
    QList<QueueEntry> before;
    SungTicks sang;
    {
        SettingsStore store;
        auto queue = readQueue(store);
        queue->add("A - Un", "Léa", "téléphone-léa");
        queue->add("B - Deux", "Léa", "téléphone-léa");
        queue->add("C - Trois");
        queue->add("D - Quatre", "Zoé", "téléphone-zoé");
        queue->markSung("Zoé");
        queue->moveEntry(queue->entries().last().id, 0);
        before = queue->entries();
        sang = queue->lastSang();
        QCOMPARE(before.size(), 4);
        QVERIFY(before.first().pinned);
        SettingsStore::flush();
    }
    SettingsStore store;
    auto queue = readQueue(store);
    QCOMPARE(queue->entries(), before);
    QCOMPARE(queue->lastSang(), sang);
    QCOMPARE(queue->data(queue->index(1), SongQueueModel::SingerRole).toString(), before[1].singer);
}

// An id names one song for the program's whole life: never given again,
// not after the song has left, not after a restart with an empty queue.
void TestSongQueue::idsNeverComeBack()
{
    QSet<quint64> given;
    for (int run = 0; run < 3; ++run) {
        SettingsStore store;
        auto queue = readQueue(store);
        // The queue was left empty: it comes back empty, not as it stood
        // before its last song left.
        QCOMPARE(queue->titles(), QStringList());
        for (int i = 0; i < 3; ++i) {
            const SongQueueModel::Added added = queue->add(QStringLiteral("Titre %1").arg(i), "Léa", "t");
            QVERIFY2(added.error.isEmpty(), qPrintable(added.error));
            QVERIFY(added.id != 0);
            QVERIFY(!given.contains(added.id));
            given.insert(added.id);
        }
        while (queue->count() > 0)
            queue->takeFirst();
        SettingsStore::flush();
    }
}

// The queue of titles an earlier version kept comes back as the host's
// songs, in its order, and is stored the new way from then on.
void TestSongQueue::queueOfAnEarlierVersion()
{
    {
        QSettings settings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                           QCoreApplication::applicationName());
        settings.setValue("queue/titles", QStringList{"A - Un", "B - Deux", "A - Un"});
    }
    {
        SettingsStore store;
        auto queue = readQueue(store);
        QCOMPARE(queue->titles(), (QStringList{"A - Un", "B - Deux", "A - Un"}));
        QCOMPARE(singers(*queue), (QStringList{"Hôte", "Hôte", "Hôte"}));
        queue->add("C - Trois", "Léa", "t");
        SettingsStore::flush();
    }
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                       QCoreApplication::applicationName());
    QVERIFY(!settings.contains("queue/titles"));
    QVERIFY(settings.contains("queue/state"));
    SettingsStore store;
    auto queue = readQueue(store);
    // Léa has not sung yet, and the host has not either: the host came first.
    QCOMPARE(queue->titles(), (QStringList{"A - Un", "C - Trois", "B - Deux", "A - Un"}));
}

void TestSongQueue::songsQueuedBeforeTheFileIsRead()
{
    quint64 remembered = 0;
    {
        SettingsStore store;
        auto queue = readQueue(store);
        remembered = queue->add("A - Un", "Léa", "t").id;
        SettingsStore::flush();
    }
    SettingsStore store;
    SongQueueModel queue(&store);
    QVERIFY(!queue.ready());
    queue.add("B - Deux"); // the laptop, before the file is read
    QTRY_VERIFY_WITH_TIMEOUT(queue.ready(), kPatience);
    QCOMPARE(queue.titles(), (QStringList{"A - Un", "B - Deux"}));
    QCOMPARE(queue.entries().first().id, remembered);
    // Numbered after those remembered.
    QVERIFY(queue.entries().last().id > remembered);
}

void TestSongQueue::laptopSongsAreTheHosts()
{
    SettingsStore store;
    auto queue = readQueue(store);
    queue->add("A - Un");
    queue->setHostName("  Marie   Claire ");
    QCOMPARE(queue->hostName(), "Marie Claire");
    queue->add("B - Deux");
    queue->setHostName("");
    queue->add("C - Trois");
    QCOMPARE(singers(*queue), (QStringList{"Hôte", "Marie Claire", "Hôte"}));
    for (const QueueEntry &entry : queue->entries())
        QVERIFY(entry.ownerKey.isEmpty());
    queue->setHostName("Marie");
    SettingsStore::flush();
    SettingsStore again;
    auto next = readQueue(again);
    QCOMPARE(next->hostName(), "Marie"); // the field is remembered
}

void TestSongQueue::refused_data()
{
    QTest::addColumn<QString>("singer");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<int>("queuedBefore"); // by another phone
    QTest::addColumn<int>("ownedBefore"); // by this one
    QTest::addColumn<QString>("error");
    QTest::newRow("no name") << " \t " << "t" << 0 << 0 << "Indiquez votre prénom.";
    QTest::newRow("a name too long") << QString(kSingerNameMostChars + 1, u'é') << "t" << 0 << 0
                                     << "Ce prénom est trop long : 40 caractères au plus.";
    QTest::newRow("a name just long enough") << QString(kSingerNameMostChars, u'é') << "t" << 0 << 0 << "";
    QTest::newRow("an owner key too long") << "Léa" << QString(kOwnerKeyMostChars + 1, u'k') << 0 << 0
                                           << "Ce téléphone n'est pas reconnu.";
    QTest::newRow("the phone's share full") << "Léa" << "t" << 0 << kQueueMostPerPhone << "Vous avez déjà 20 chansons en attente.";
    QTest::newRow("the phone's share nearly full") << "Léa" << "t" << 0 << kQueueMostPerPhone - 1 << "";
    QTest::newRow("the queue full") << "Léa" << "t" << kQueueMostEntries << 0
                                    << "La file d'attente est pleine (500 chansons).";
    QTest::newRow("the laptop has no share") << "Hôte" << "" << 0 << 0 << "";
}

void TestSongQueue::refused()
{
    QFETCH(QString, singer);
    QFETCH(QString, owner);
    QFETCH(int, queuedBefore);
    QFETCH(int, ownedBefore);
    QFETCH(QString, error);
    // Other phones' songs, remembered from the last run: read at once.
    QueueState before;
    for (int i = 0; i < queuedBefore; ++i)
        before.entries.append({quint64(i + 1), "Titre", QStringLiteral("Invité %1").arg(i % 30),
                               QStringLiteral("autre-%1").arg(i % 30), false});
    before.lastId = quint64(queuedBefore);
    QSettings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
              QCoreApplication::applicationName())
        .setValue("queue/state", storedQueueText(before));
    SettingsStore store;
    auto queue = readQueue(store);
    QCOMPARE(queue->count(), queuedBefore);
    for (int i = 0; i < ownedBefore; ++i)
        QVERIFY(queue->add("Titre", "Léa", owner).id);
    // The laptop fills no phone's share.
    for (int i = 0; i < kQueueMostPerPhone && owner.isEmpty(); ++i)
        QVERIFY(queue->add("Titre", "Hôte", {}).id);
    const int count = queue->count();
    QSignalSpy changed(queue.get(), &SongQueueModel::changed);
    const SongQueueModel::Added added = queue->add("A - Un", singer, owner);
    QCOMPARE(added.error, error);
    QCOMPARE(added.id != 0, error.isEmpty());
    QCOMPARE(queue->count(), count + (error.isEmpty() ? 1 : 0));
    QCOMPARE(changed.count(), error.isEmpty() ? 1 : 0);
}

// The host's hand wins over the rotation for that song, and only for it.
void TestSongQueue::movedByHandKeepsItsPlace()
{
    SettingsStore store;
    auto queue = readQueue(store);
    const quint64 a1 = queue->add("a1", "A", "pa").id;
    queue->add("a2", "A", "pa");
    queue->add("b1", "B", "pb");
    queue->add("b2", "B", "pb");
    QCOMPARE(queue->titles(), (QStringList{"a1", "b1", "a2", "b2"}));
    queue->move(3, 0); // on the laptop's panel
    QCOMPARE(queue->titles(), (QStringList{"b2", "a1", "b1", "a2"}));
    QVERIFY(queue->data(queue->index(0), SongQueueModel::PinnedRole).toBool());
    // A newcomer goes ahead of B, who sings the song placed first, and
    // behind A, who came before; not ahead of the song placed by hand.
    queue->add("c1", "C", "pc");
    QCOMPARE(queue->titles(), (QStringList{"b2", "a1", "c1", "b1", "a2"}));
    // Placed past the end: the last place. A's other song takes A's turn.
    QVERIFY(queue->moveEntry(a1, 99));
    QCOMPARE(queue->titles(), (QStringList{"b2", "a2", "c1", "b1", "a1"}));
    QVERIFY(!queue->moveEntry(12345, 0));
    // The singer of the song playing goes back behind the others.
    QCOMPARE(queue->takeFirst().title, "b2");
    queue->markSung("B");
    QCOMPARE(queue->titles(), (QStringList{"a2", "c1", "b1", "a1"}));
    QVERIFY(queue->removeEntry(a1));
    QVERIFY(!queue->removeEntry(a1));
    QCOMPARE(queue->titles(), (QStringList{"a2", "c1", "b1"}));
}

// A song taken to be sung counts as its singer's turn at once; a turn given
// back (the song did not open) leaves the singer where they stood, a
// newcomer a newcomer again, unless they have sung since.
void TestSongQueue::turnGivenBack()
{
    SettingsStore store;
    auto queue = readQueue(store);
    queue->markSung("A");
    queue->markSung("B");
    for (const char *title : {"a1", "b1", "c1", "a2"})
        queue->add(title, QString(QChar(title[0]).toUpper()), {});
    QCOMPARE(queue->titles(), (QStringList{"c1", "a1", "b1", "a2"}));
    const SungTicks before = queue->lastSang();

    SongQueueModel::Turn turn;
    QCOMPARE(queue->takeFirst(&turn).title, "c1");
    QVERIFY(queue->lastSang().contains("c"));
    queue->giveTurnBack(turn);
    QCOMPARE(queue->lastSang(), before);

    QCOMPARE(queue->takeFirst(&turn).title, "a1");
    QCOMPARE(queue->titles(), (QStringList{"b1", "a2"}));
    queue->giveTurnBack(turn);
    QCOMPARE(queue->lastSang(), before);
    QCOMPARE(queue->titles(), (QStringList{"a2", "b1"}));

    // Skipped while the song opened: that turn is the one that stands.
    QCOMPARE(queue->takeFirst(&turn).title, "a2");
    queue->markSung("A");
    const SungTicks skipped = queue->lastSang();
    queue->giveTurnBack(turn);
    QCOMPARE(queue->lastSang(), skipped);
}

// One signal for each change, none for the clock, so that phones are told
// once.
void TestSongQueue::changedOncePerChange()
{
    SettingsStore store;
    auto queue = readQueue(store);
    QSignalSpy changed(queue.get(), &SongQueueModel::changed);
    queue->add("a1", "A", "pa");
    queue->add("b1", "B", "pb");
    queue->add("a2", "A", "pa");
    QCOMPARE(changed.count(), 3);
    queue->move(2, 0);
    QCOMPARE(changed.count(), 4);
    queue->remove(0);
    QCOMPARE(changed.count(), 5);
    queue->markSung("Z"); // nobody waiting moves
    QCOMPARE(changed.count(), 5);
    queue->markSung("A"); // A's song goes behind B's
    QCOMPARE(queue->titles(), (QStringList{"b1", "a1"}));
    QCOMPARE(changed.count(), 6);
    for (int second = 200; second > 0; --second)
        queue->setTimeLeftInSong(second);
    queue->remove(7); // not there
    QCOMPARE(changed.count(), 6);
    queue->takeFirst();
    QCOMPARE(changed.count(), 7);
}

// Two videos of 2 and 4 seconds, one mpv would not read, one missing: each
// wait is the time left in the song playing and the lengths before it, the
// unreadable counted as a typical song.
void TestSongQueue::waitsFromTheVideosLengths()
{
    const QString two = testVideo(2.0);
    const QString four = testVideo(4.0);
    QVERIFY(!two.isEmpty() && !four.isEmpty());
    QVERIFY(QFile::copy(two, m_library + "/Deux - Secondes.mp4"));
    QVERIFY(QFile::copy(four, m_library + "/Quatre - Secondes.mp4"));
    QFile broken(m_library + "/Cassé - Vidéo.mp4");
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(4096, 'x'));
    broken.close();

    SettingsStore store;
    auto queue = readQueue(store);
    VideoDurations durations;
    queue->setDurations(&durations);
    queue->setTimeLeftInSong(100.2);
    QSignalSpy changed(queue.get(), &SongQueueModel::changed);
    for (const char *title : {"Quatre - Secondes", "Cassé - Vidéo", "Deux - Secondes", "Absente - Vidéo", "Quatre - Secondes"})
        queue->add(QString::fromUtf8(title), "Hôte", {});
    changed.clear();
    QCOMPARE(queue->waitSeconds(0), 101.0);
    QTRY_VERIFY_WITH_TIMEOUT(queue->waitSeconds(4) >= 0, kPatience);
    QVERIFY(!changed.isEmpty()); // the lengths read are news
    const double four_ = *durations.seconds("Quatre - Secondes");
    const double two_ = *durations.seconds("Deux - Secondes");
    QVERIFY2(std::abs(four_ - 4.0) < 0.2, qPrintable(QString::number(four_)));
    QVERIFY2(std::abs(two_ - 2.0) < 0.2, qPrintable(QString::number(two_)));
    QCOMPARE(*durations.seconds("Cassé - Vidéo"), VideoDurations::kTypicalSongSeconds);
    QCOMPARE(*durations.seconds("Absente - Vidéo"), VideoDurations::kTypicalSongSeconds);
    QCOMPARE(queue->waitSeconds(1), 101 + four_);
    QCOMPARE(queue->waitSeconds(2), 101 + four_ + 210);
    QCOMPARE(queue->waitSeconds(4), 101 + four_ + 210 + two_ + 210);
    QCOMPARE(queue->data(queue->index(0), SongQueueModel::WaitTextRole).toString(), "dans 2 min");
    QCOMPARE(queue->data(queue->index(4), SongQueueModel::WaitTextRole).toString(), "dans 9 min");

    // The song playing goes on: the rows whose wait reads otherwise are redrawn.
    ShownRows shown(*queue, SongQueueModel::WaitTextRole);
    queue->setTimeLeftInSong(20);
    QCOMPARE(queue->data(queue->index(0), SongQueueModel::WaitTextRole).toString(), "dans un instant");
    QCOMPARE(shown.rows(), shown.fresh());
    QCOMPARE(SongQueueModel::waitText(-1), QString());

    // Other singers come: the rows move and each shows its own wait.
    queue->add("Deux - Secondes", "Léa", "tél");
    queue->add("Quatre - Secondes", "Léa", "tél");
    QCOMPARE(shown.rows(), shown.fresh());
    queue->markSung("Léa");
    QCOMPARE(shown.rows(), shown.fresh());
    queue->move(5, 0);
    queue->setTimeLeftInSong(600);
    QCOMPARE(shown.rows(), shown.fresh());
    queue->markSung("Hôte");
    QCOMPARE(shown.rows(), shown.fresh());

    // Each at the tempo it will play at: the unreadable one, at 75 %, lasts
    // 280 s instead of 210, and the waits after it are redrawn when that
    // tempo changes.
    double slowed = 1.0;
    queue->setTempos([&slowed](const QString &title) { return title == "Cassé - Vidéo" ? slowed : 1.0; });
    const int slowRow = queue->titles().indexOf("Cassé - Vidéo");
    const double after = queue->waitSeconds(slowRow + 1);
    const QStringList before = shown.rows();
    slowed = 0.75;
    queue->temposChanged();
    QCOMPARE(queue->waitSeconds(slowRow + 1), after + 70);
    QVERIFY(shown.fresh() != before);
    QCOMPARE(shown.rows(), shown.fresh());
}

void TestSongQueue::mp4Duration_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<double>("seconds"); // -1: none
    const QByteArray ftyp = box("ftyp", "isom0200isomiso2avc1mp41");
    const QByteArray mdat = box("mdat", QByteArray(5000, '\x55'));
    const QByteArray trak = box("trak", box("tkhd", QByteArray(84, '\0')));
    QTest::newRow("version 0, the movie after the media")
        << ftyp + mdat + box("moov", headerBox(0, 1000, 187'500)) << 187.5;
    QTest::newRow("version 1") << ftyp + box("moov", headerBox(1, 90'000, 90'000ULL * 240)) + mdat << 240.0;
    QTest::newRow("the header after a track") << ftyp + box("moov", trak + headerBox(0, 600, 1800)) << 3.0;
    QByteArray large = bigEndian(1, 4) + "mdat" + bigEndian(16 + 100, 8) + QByteArray(100, '\0');
    QTest::newRow("a 64-bit box size") << ftyp + large + box("moov", headerBox(0, 1, 61)) << 61.0;
    QByteArray toTheEnd = bigEndian(0, 4) + "moov" + headerBox(0, 1, 42);
    QTest::newRow("a box up to the end of the file") << ftyp + toTheEnd << 42.0;
    QTest::newRow("no movie box") << ftyp + mdat << -1.0;
    QTest::newRow("no movie header") << ftyp + box("moov", trak) << -1.0;
    QTest::newRow("a header too short for its fields")
        << ftyp + box("moov", box("mvhd", bigEndian(0, 4) + QByteArray(10, '\0'))) << -1.0;
    QByteArray tooBig = box("moov", headerBox(0, 1000, 5000));
    tooBig[3] = char(tooBig[3] + 40); // claims more than the file holds
    QTest::newRow("a box past the end of the file") << ftyp + tooBig << -1.0;
    QByteArray inner = box("moov", headerBox(0, 1000, 5000));
    QByteArray header = headerBox(0, 1000, 5000);
    header[3] = char(header[3] + 1); // one byte past the end of the movie box
    QTest::newRow("a header past the end of its box") << ftyp + box("moov", header) + mdat << -1.0;
    QTest::newRow("a box smaller than its own header") << ftyp + bigEndian(4, 4) + "moov" + inner << -1.0;
    QTest::newRow("no time scale") << box("moov", headerBox(0, 0, 5000)) << -1.0;
    QTest::newRow("unknown duration") << box("moov", headerBox(0, 90000, 0xffffffff)) << -1.0;
    QTest::newRow("zero duration") << box("moov", headerBox(0, 1000, 0)) << -1.0;
    QTest::newRow("longer than a day") << box("moov", headerBox(1, 1, 90'000)) << -1.0;
    QTest::newRow("a later version") << box("moov", headerBox(0, 1000, 5000)).replace(8 + 8, 1, "\2") << -1.0;
    QByteArray many;
    for (int i = 0; i < kMp4MostBoxes; ++i)
        many += box("free", {});
    QTest::newRow("too many boxes before the movie") << many + box("moov", headerBox(0, 1, 5)) << -1.0;
    QTest::newRow("just few enough boxes") << many.left(8 * (kMp4MostBoxes - 2)) + box("moov", headerBox(0, 1, 5))
                                           << 5.0;
    QTest::newRow("empty") << QByteArray() << -1.0;
}

void TestSongQueue::mp4Duration()
{
    QFETCH(QByteArray, file);
    QFETCH(double, seconds);
    MemorySource source(file);
    const std::optional<double> read = vexalo::mp4Duration(source);
    QCOMPARE(read.value_or(-1.0), seconds);
    QVERIFY(!source.outside);
    QVERIFY(source.reads <= 2 * kMp4MostBoxes + 2);
}

QTEST_MAIN(TestSongQueue)

#include "tst_song_queue.moc"
