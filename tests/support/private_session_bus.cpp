/*
 * Runs a dbus-daemon as a child process, reads the address it prints and publishes that in the
 * environment; the daemon is stopped when the object goes.
 */
#include "private_session_bus.h"

#include <QtGlobal>

PrivateSessionBus::~PrivateSessionBus()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
    }
}

bool PrivateSessionBus::start()
{
    // --nofork keeps the daemon as this child, which the destructor can stop; --print-address=1
    // sends the address to standard output.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                    QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(5000)) {
        qWarning("dbus-daemon did not start: %s", qPrintable(m_daemon.errorString()));
        return false;
    }
    // waitForReadyRead() may return on part of a line, so the wait repeats until a whole line is
    // buffered.
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(5000)) {
            qWarning("dbus-daemon gave no address: %s", m_daemon.readAllStandardError().constData());
            return false;
        }
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    return !m_address.isEmpty();
}
