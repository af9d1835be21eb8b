// One program per library: a second start hands over to the first.
#include "utils/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QSignalSpy>
#include <QSysInfo>
#include <QtTest>

using namespace vexalo;

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void secondStartRaisesTheFirst();
    void otherLibrariesRunSideBySide();
    void leftoversOfAKilledProgramAreTakenOver();
};

void TestSingleInstance::secondStartRaisesTheFirst()
{
    const QString key = QDir::tempPath() + "/library-" + QString::number(QRandomGenerator::global()->generate());
    SingleInstance first(key);
    QVERIFY(first.claim());
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);

    SingleInstance second(key);
    QVERIFY(!second.claim());
    QTRY_COMPARE(raised.size(), 1);
}

void TestSingleInstance::otherLibrariesRunSideBySide()
{
    SingleInstance first(QDir::tempPath() + "/one-" + QString::number(QRandomGenerator::global()->generate()));
    SingleInstance second(QDir::tempPath() + "/two-" + QString::number(QRandomGenerator::global()->generate()));
    QVERIFY(first.claim());
    QVERIFY(second.claim());
}

void TestSingleInstance::leftoversOfAKilledProgramAreTakenOver()
{
    // What kill -9 leaves: the lock file of a process that is gone, and the
    // socket file it listened on. Both names are found from what the first
    // program creates for the same key.
    const QString key = QDir::tempPath() + "/killed-" + QString::number(QRandomGenerator::global()->generate());
    QStringList before = QDir::temp().entryList({"vexalo-karaoke-*"}, QDir::AllEntries | QDir::System);
    QString lockPath;
    {
        SingleInstance probe(key);
        QVERIFY(probe.claim());
        const QStringList after = QDir::temp().entryList({"vexalo-karaoke-*.lock"}, QDir::Files);
        for (const QString &name : after)
            if (!before.contains(name))
                lockPath = QDir::temp().filePath(name);
    }
    QVERIFY(!lockPath.isEmpty());
    const QString socketPath = lockPath.chopped(5);

    // A lock of a process that no longer runs, on this host.
    QFile lock(lockPath);
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write("2147483600\nvexalo-karaoke\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    // And a socket nobody listens on.
    QLocalServer stale;
    QVERIFY(stale.listen(socketPath));
    stale.close();
    QFile socketFile(socketPath);
    if (!socketFile.exists()) {
        QVERIFY(socketFile.open(QIODevice::WriteOnly));
        socketFile.close();
    }

    SingleInstance next(key);
    QVERIFY(next.claim());
    QSignalSpy raised(&next, &SingleInstance::raiseRequested);
    SingleInstance later(key);
    QVERIFY(!later.claim());
    QTRY_COMPARE(raised.size(), 1);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
