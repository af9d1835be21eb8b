// The settings file when it cannot be written, as on a full disk (the file
// size limited for this process): the failure is said, nothing is lost once
// a write goes through again, and a song's id is counted in the file before
// it is handed out, so that the next run never gives it again.
#include "file_size_limit.h"
#include "party/stored_queue.h"
#include "patience.h"
#include "settings_sandbox.h"
#include "utils/settings_store.h"
#include "utils/settings_writes.h"
#include "widgets/song_queue_model.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

using namespace vexalo;

namespace {

const QString kNotWritten = QStringLiteral("Les réglages n'ont pas pu être enregistrés : fichier trop volumineux.");
// Smaller than any settings file the player writes.
constexpr rlim_t kFullDisk = 64;

// The settings file's path, found once, before anything failed.
QString settingsFile;

// What the settings file holds on disk. (QSettings keeps what it could not
// write for the other QSettings of the process on the same file, and writes
// it when one of them goes: only a copy of the file is read.)
QVariant onDisk(const QString &key)
{
    QTemporaryDir copies;
    const QString copy = copies.filePath("copy.ini");
    if (!QFile::copy(settingsFile, copy))
        return {};
    return QSettings(copy, QSettings::IniFormat).value(key);
}

// The highest id the file counts as given.
quint64 idsCountedInTheFile()
{
    return readStoredQueue(onDisk("queue/state").toString()).lastId;
}

} // namespace

class TestSettingsStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void failedWriteIsSaidAndCaughtUp_data();
    void failedWriteIsSaidAndCaughtUp();
    void everyKindOfValueIsWritten();
    void idsAreCountedBeforeTheyAreGiven_data();
    void idsAreCountedBeforeTheyAreGiven();
};

void TestSettingsStore::initTestCase()
{
    useTemporarySettings();
    settingsFile = QSettings(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                             QCoreApplication::applicationName())
                       .fileName();
}

void TestSettingsStore::init()
{
    clearTemporarySettings();
    // A write that goes through clears what an earlier test left said.
    SettingsStore store;
    QTRY_VERIFY_WITH_TIMEOUT(store.isLoaded(), kPatience);
    store.setValue("test/start", true);
    QTRY_COMPARE_WITH_TIMEOUT(SettingsWrites::instance()->problemText(), QString(), kPatience);
}

void TestSettingsStore::failedWriteIsSaidAndCaughtUp_data()
{
    QTest::addColumn<int>("earlier");  // settings the file held before, 100 bytes each; -1: no file yet
    QTest::addColumn<int>("limit");    // the bytes a file may hold
    QTest::newRow("a first start, nothing fits") << -1 << int(kFullDisk);
    QTest::newRow("nothing fits") << 40 << int(kFullDisk);
    // The whole file is written again each time: on a disk with room for
    // part of it, a short write that no call reports as failed.
    QTest::newRow("half the file fits") << 40 << 2048;
}

void TestSettingsStore::failedWriteIsSaidAndCaughtUp()
{
    QFETCH(int, earlier);
    QFETCH(int, limit);
    SettingsStore::flush();
    QVERIFY(QFile::remove(settingsFile));
    if (earlier >= 0) {
        QSettings before(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(),
                         QCoreApplication::applicationName());
        for (int i = 0; i < earlier; ++i)
            before.setValue(QStringLiteral("notes/%1").arg(i), QString(100, u'n'));
    }
    SettingsStore store;
    QTRY_VERIFY_WITH_TIMEOUT(store.isLoaded(), kPatience);
    std::optional<QString> first;
    {
        const FileSizeLimit full{rlim_t(limit)};
        store.setValue("tuning/A - Un", QString(200, u'x'), [&](const QString &failure) { first = failure; });
        QTRY_VERIFY_WITH_TIMEOUT(first.has_value(), kPatience);
    }
    QCOMPARE(*first, kNotWritten);
    QCOMPARE(SettingsWrites::instance()->problemText(), kNotWritten);
    // The file as it was, whole.
    QVERIFY(!onDisk("tuning/A - Un").isValid());
    for (int i = 0; i < earlier; ++i)
        QCOMPARE(onDisk(QStringLiteral("notes/%1").arg(i)).toString(), QString(100, u'n'));
    QCOMPARE(store.value("tuning/A - Un").toString(), QString(200, u'x')); // still there for this run

    // Room again: the next write takes the one that failed with it.
    std::optional<QString> second;
    store.setValue("tuning/B - Deux", 7, [&](const QString &failure) { second = failure; });
    QTRY_VERIFY_WITH_TIMEOUT(second.has_value(), kPatience);
    QCOMPARE(*second, QString());
    QCOMPARE(SettingsWrites::instance()->problemText(), QString());
    QCOMPARE(onDisk("tuning/A - Un").toString(), QString(200, u'x'));
    QCOMPARE(onDisk("tuning/B - Deux").toInt(), 7);
    QCOMPARE(onDisk(QStringLiteral("notes/%1").arg(earlier - 1)).isValid(), earlier > 0);
}

// What the player stores, each written and read back as it was: none taken
// for a failed write.
void TestSettingsStore::everyKindOfValueIsWritten()
{
    const QVariantMap values{
        {"remote/enabled", true},
        {"remote/port", QVariant::fromValue(quint16(8765))},
        {"remote/guestToken", QByteArray("0123456789abcdef0123456789abcdef")},
        {"settings/audioOffset", -0.125},
        {"tuning/A - Un/key", -2},
        {"queue/hostName", QStringLiteral("Zoé \"la reine\", = ; # [x]\nsur deux lignes")},
        {"queue/titles", QStringList{"A - Un", "B, Deux"}},
    };
    SettingsStore store;
    QTRY_VERIFY_WITH_TIMEOUT(store.isLoaded(), kPatience);
    QStringList failures;
    int answered = 0;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        store.setValue(it.key(), it.value(), [&, key = it.key()](const QString &failure) {
            ++answered;
            if (!failure.isEmpty())
                failures << key + ": " + failure;
        });
    }
    QTRY_COMPARE_WITH_TIMEOUT(answered, int(values.size()), kPatience);
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join("; ")));
    QCOMPARE(onDisk("remote/enabled").toBool(), true);
    QCOMPARE(onDisk("remote/port").toUInt(), 8765u);
    QCOMPARE(onDisk("remote/guestToken").toByteArray(), QByteArray("0123456789abcdef0123456789abcdef"));
    QCOMPARE(onDisk("settings/audioOffset").toDouble(), -0.125);
    QCOMPARE(onDisk("tuning/A - Un/key").toInt(), -2);
    QCOMPARE(onDisk("queue/hostName").toString(), values.value("queue/hostName").toString());
    QCOMPARE(onDisk("queue/titles").toStringList(), (QStringList{"A - Un", "B, Deux"}));
}

void TestSettingsStore::idsAreCountedBeforeTheyAreGiven_data()
{
    QTest::addColumn<QString>("full"); // when the disk is full in the second run
    QTest::newRow("from the start of the run") << "start";
    QTest::newRow("once the queue is read") << "read";
    QTest::newRow("never") << "never";
}

// The case: a first run gives an id, a second one cannot write its
// settings, a third one starts. No id given is ever above what the file
// counts, and none is given twice.
void TestSettingsStore::idsAreCountedBeforeTheyAreGiven()
{
    QFETCH(QString, full);
    QList<quint64> given;
    std::optional<FileSizeLimit> limit;
    auto run = [&](const QString &title, bool fullAtStart, bool fullOnceRead, SongQueueModel::Added &added) {
        if (fullAtStart)
            limit.emplace(kFullDisk);
        SettingsStore store;
        SongQueueModel queue(&store);
        QTRY_VERIFY_WITH_TIMEOUT(queue.ready(), kPatience); // as the phones wait for it
        if (fullOnceRead)
            limit.emplace(kFullDisk);
        added = queue.add(title, "Léa", "téléphone-léa");
        if (added.id == 0) {
            QCOMPARE(added.error, kNotWritten);
        } else {
            QVERIFY2(!given.contains(added.id), qPrintable(QString::number(added.id)));
            given << added.id;
        }
        SettingsStore::flush();
        QCoreApplication::processEvents();
        limit.reset();
        for (const quint64 id : std::as_const(given))
            QVERIFY2(id <= idsCountedInTheFile(), qPrintable(QStringLiteral("%1 handed out, the file counts %2")
                                                                  .arg(id)
                                                                  .arg(idsCountedInTheFile())));
    };
    SongQueueModel::Added first;
    run("A - Un", false, false, first);
    QVERIFY(!QTest::currentTestFailed() && first.id != 0);
    SongQueueModel::Added second;
    run("B - Deux", full == "start", full == "read", second);
    QVERIFY(!QTest::currentTestFailed());
    // Full from the start, no id is counted for the run: its songs are
    // refused, saying why. Counted at its start, an id is given.
    QCOMPARE(second.id == 0, full == "start");
    SongQueueModel::Added third;
    run("C - Trois", false, false, third);
    QVERIFY(!QTest::currentTestFailed() && third.id != 0);
    QCOMPARE(given.size(), full == "start" ? 2 : 3);
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
