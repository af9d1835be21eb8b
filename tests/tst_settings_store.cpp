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

    void failedWriteIsSaidAndCaughtUp();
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

// On a first run, no settings file yet.
void TestSettingsStore::failedWriteIsSaidAndCaughtUp()
{
    SettingsStore::flush();
    QVERIFY(QFile::remove(settingsFile));
    SettingsStore store;
    QTRY_VERIFY_WITH_TIMEOUT(store.isLoaded(), kPatience);
    std::optional<QString> first;
    {
        const FileSizeLimit full(kFullDisk);
        store.setValue("tuning/A - Un", QString(200, u'x'), [&](const QString &failure) { first = failure; });
        QTRY_VERIFY_WITH_TIMEOUT(first.has_value(), kPatience);
    }
    QCOMPARE(*first, kNotWritten);
    QCOMPARE(SettingsWrites::instance()->problemText(), kNotWritten);
    QVERIFY(!onDisk("tuning/A - Un").isValid());
    QCOMPARE(store.value("tuning/A - Un").toString(), QString(200, u'x')); // still there for this run

    // Room again: the next write takes the one that failed with it.
    std::optional<QString> second;
    store.setValue("tuning/B - Deux", 7, [&](const QString &failure) { second = failure; });
    QTRY_VERIFY_WITH_TIMEOUT(second.has_value(), kPatience);
    QCOMPARE(*second, QString());
    QCOMPARE(SettingsWrites::instance()->problemText(), QString());
    QCOMPARE(onDisk("tuning/A - Un").toString(), QString(200, u'x'));
    QCOMPARE(onDisk("tuning/B - Deux").toInt(), 7);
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
