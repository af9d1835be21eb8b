// The library's lock between accounts: a library folder that several
// accounts share, a lock that another account's program holds (its file
// readable by that account alone), and this program, run by another account
// in a process of its own, trying to take the lock.
#include "library/library_lock.h"
#include "skip_unless_ci.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstring>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vexalo;

namespace {

// The accounts: the one whose program holds the lock, and the one that runs
// this program (nobody).
constexpr uid_t kHolderAccount = 1001;
constexpr uid_t kRunningAccount = 65534;

// The child: takes the lock of the folder it is given, and says what it got.
int takeLock(const char *folder)
{
    const FolderLock lock = lockLibraryFolderNow(QString::fromLocal8Bit(folder));
    std::printf("%d\n%s\n", int(lock.status), qPrintable(lock.text()));
    return 0;
}

} // namespace

class TestLibraryLock : public QObject
{
    Q_OBJECT

private slots:
    void anotherAccountsLockIsKept();
};

// A lock that this account cannot read names an owner that cannot be known:
// it is held, and stays.
void TestLibraryLock::anotherAccountsLockIsKept()
{
    if (::geteuid() != 0)
        SKIP_UNLESS_CI("two accounts are needed: the test runs as root to play both");
    QTemporaryDir shared;
    QVERIFY(shared.isValid());
    const QString library = shared.path() + "/VexaloKaraokeVideos";
    QVERIFY(QDir().mkpath(library));
    // Shared by every account of the computer, as a folder of a shared disk is.
    QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 0777), 0);
    QCOMPARE(::chmod(QFile::encodeName(library).constData(), 0777), 0);

    // What the other account's program wrote: QLockFile's lines, its file
    // readable by that account alone, touched half a minute ago.
    const QString lockPath = library + "/vexalo.lock";
    QByteArray content;
    {
        QLockFile written(lockPath);
        QVERIFY(written.tryLock(0));
        QFile file(lockPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        content = file.readAll();
        file.close();
        written.unlock();
    }
    {
        QFile file(lockPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-30), QFileDevice::FileModificationTime));
    }
    const QByteArray lockName = QFile::encodeName(lockPath);
    QCOMPARE(::chown(lockName.constData(), kHolderAccount, kHolderAccount), 0);
    QCOMPARE(::chmod(lockName.constData(), 0600), 0);

    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({"--take-lock", library});
    child.setChildProcessModifier([] {
        // Another account, with none of root's rights left.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kRunningAccount) != 0 || ::setuid(kRunningAccount) != 0)
            ::_exit(3);
        ::prctl(PR_SET_DUMPABLE, 1); // for the sanitizers' leak check, which traces the process
    });
    child.start();
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QList<QByteArray> said = child.readAllStandardOutput().split('\n');
    QCOMPARE(said.value(0).toInt(), int(FolderLock::Status::HeldElsewhere));
    QCOMPARE(QString::fromUtf8(said.value(1)),
             QStringLiteral("Un autre programme Vexalo Karaoke, d'un autre compte ou d'un autre ordinateur, met "
                            "peut-être à jour la bibliothèque : son verrou, %1, ne peut pas être lu (accès refusé). "
                            "Réessayez quand il aura terminé.")
                 .arg(lockPath));
    const QFileInfo kept(lockPath);
    QVERIFY(kept.exists());
    QCOMPARE(kept.ownerId(), kHolderAccount);
}

int main(int argc, char *argv[])
{
    if (argc == 3 && std::strcmp(argv[1], "--take-lock") == 0)
        return takeLock(argv[2]);
    QCoreApplication application(argc, argv);
    TestLibraryLock test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_library_lock.moc"
