#include "utils/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace vexalo {

namespace {

constexpr QByteArrayView kRaise = "raise\n";

// Windows lets only the program in the foreground bring a window forward:
// this one, just started by the user, hands that right to the first one,
// the process at the other end of the pipe (any process when it cannot be
// told), before asking it to come forward.
void letFirstComeForward([[maybe_unused]] const QLocalSocket &socket)
{
#ifdef Q_OS_WIN
    ULONG first = 0;
    const auto pipe = reinterpret_cast<HANDLE>(socket.socketDescriptor());
    AllowSetForegroundWindow(GetNamedPipeServerProcessId(pipe, &first) ? DWORD(first) : ASFW_ANY);
#endif
}

// Whose the program is matters too: two accounts may share a folder.
QString userName()
{
    const QString name = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
    return name.isEmpty() ? QStringLiteral("user") : name;
}

} // namespace

SingleInstance::SingleInstance(const QString &key, QObject *parent) : QObject(parent)
{
    const QByteArray digest =
        QCryptographicHash::hash((userName() + u'\n' + key).toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    m_name = QStringLiteral("vexalo-karaoke-") + QString::fromLatin1(digest);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim()
{
    m_lock = std::make_unique<QLockFile>(QDir::temp().filePath(m_name + QStringLiteral(".lock")));
    // Held for the program's whole life: stale only once its holder is gone.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        listen();
        return true;
    }
    m_lock.reset();

    // The first program may still be starting: give it a moment to listen.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 3000) {
        QLocalSocket socket;
        socket.connectToServer(m_name);
        if (socket.waitForConnected(500)) {
            letFirstComeForward(socket);
            socket.write(kRaise.data(), kRaise.size());
            socket.waitForBytesWritten(500);
            socket.disconnectFromServer();
            return false;
        }
        QThread::msleep(100);
    }
    // A holder that never answers is hung, not starting: this one runs
    // rather than leave the user with no window at all.
    return true;
}

void SingleInstance::listen()
{
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a killed program: this one holds the lock, so it is
    // nobody's.
    QLocalServer::removeServer(m_name);
    if (!m_server->listen(m_name))
        return; // the program runs all the same; later ones will not find it
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            auto read = [this, socket] {
                if (socket->readAll().contains("raise"))
                    emit raiseRequested();
            };
            connect(socket, &QLocalSocket::readyRead, this, read);
            if (socket->bytesAvailable() > 0)
                read();
        }
    });
}

} // namespace vexalo
