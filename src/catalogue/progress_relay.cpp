#include "catalogue/progress_relay.h"

#include <QMetaObject>

namespace vexalo {

ProgressRelay::ProgressRelay(QObject *context, Callback callback)
    : m_context(context), m_callback(std::move(callback))
{
}

void ProgressRelay::report(qint64 received, qint64 declared)
{
    if (!m_callback)
        return;
    const auto now = std::chrono::steady_clock::now();
    {
        const std::lock_guard lock(m_mutex);
        m_received = received;
        m_declared = declared;
        // One delivery in flight at a time, and no more than one per frame.
        if (m_posted || now - m_lastPost < kFrame)
            return;
        m_posted = true;
        m_lastPost = now;
    }
    QMetaObject::invokeMethod(m_context, [relay = shared_from_this()] { relay->deliverLatest(); },
                              Qt::QueuedConnection);
}

void ProgressRelay::deliverLatest()
{
    qint64 received = 0;
    qint64 declared = 0;
    {
        const std::lock_guard lock(m_mutex);
        m_posted = false;
        received = m_received;
        declared = m_declared;
    }
    if (!m_closed)
        deliver(received, declared);
}

void ProgressRelay::deliverFinal(qint64 received, qint64 declared)
{
    if (m_closed)
        return;
    if (received != m_deliveredReceived || declared != m_deliveredDeclared)
        deliver(received, declared);
    m_closed = true;
}

void ProgressRelay::deliver(qint64 received, qint64 declared)
{
    m_deliveredReceived = received;
    m_deliveredDeclared = declared;
    if (m_callback)
        m_callback(received, declared);
}

} // namespace vexalo
