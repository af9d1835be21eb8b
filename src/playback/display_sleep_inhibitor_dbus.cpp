// The desktop's screen saver inhibition over the D-Bus session bus
// (org.freedesktop.ScreenSaver), for Linux and other free desktops.
#include "playback/display_sleep_inhibitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace vexalo {

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

QDBusMessage unInhibitMessage(uint cookie)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
    message << cookie;
    return message;
}

// One request at a time; each answer brings what the desktop holds closer to
// what is wanted, so quick changes (play, pause, play) settle in order.
class DBusSleepInhibitor : public DisplaySleepInhibitor
{
public:
    DBusSleepInhibitor() = default;

    ~DBusSleepInhibitor() override
    {
        // Told without waiting for an answer. A request still under way is
        // released by its own answer (see inhibit()).
        if (m_cookie && m_bus)
            m_bus->send(unInhibitMessage(*m_cookie));
    }

    void setHeld(bool held) override
    {
        m_wanted = held;
        settle();
    }

private:
    void settle()
    {
        if (m_busy)
            return;
        if (!m_bus) {
            if (m_wanted)
                connectToBus();
            return;
        }
        if (!m_bus->isConnected())
            return; // no session bus: nothing to ask
        if (m_wanted && !m_cookie)
            inhibit();
        else if (!m_wanted && m_cookie)
            release();
    }

    void connectToBus()
    {
        // Connecting waits for the bus daemon: not on this thread.
        m_busy = true;
        auto *watcher = new QFutureWatcher<QDBusConnection>(this);
        connect(watcher, &QFutureWatcher<QDBusConnection>::finished, this, [this, watcher] {
            watcher->deleteLater();
            m_bus = watcher->result();
            m_busy = false;
            settle();
        });
        watcher->setFuture(QtConcurrent::run([] { return QDBusConnection::sessionBus(); }));
    }

    void inhibit()
    {
        QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
        message << QCoreApplication::applicationName() << QStringLiteral("Lecture d'un karaoké");
        m_busy = true;
        // Not parented: if this inhibitor is gone when the answer comes, the
        // watcher still releases what was granted.
        auto *watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(message));
        QPointer<DBusSleepInhibitor> self(this);
        QDBusConnection bus = *m_bus;
        connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [self, bus, watcher]() mutable {
            watcher->deleteLater();
            const QDBusPendingReply<uint> reply = *watcher;
            const std::optional<uint> cookie = reply.isError() ? std::nullopt : std::optional<uint>(reply.value());
            if (!self) {
                if (cookie)
                    bus.send(unInhibitMessage(*cookie));
                return;
            }
            self->m_busy = false;
            self->m_cookie = cookie;
            // Without the service there is nothing to hold until asked again.
            if (reply.isError())
                self->m_wanted = false;
            self->settle();
        });
    }

    void release()
    {
        m_busy = true;
        auto *watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(unInhibitMessage(*m_cookie)), this);
        m_cookie.reset();
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
            watcher->deleteLater();
            m_busy = false;
            settle();
        });
    }

    std::optional<QDBusConnection> m_bus;
    std::optional<uint> m_cookie;
    bool m_wanted = false;
    bool m_busy = false;
};

} // namespace

std::unique_ptr<DisplaySleepInhibitor> DisplaySleepInhibitor::create()
{
    return std::make_unique<DBusSleepInhibitor>();
}

} // namespace vexalo
