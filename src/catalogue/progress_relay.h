#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace vexalo {

// Carries a transfer's figures (bytes received, length declared) from the
// thread that receives the body to the thread of a context object, where the
// callback runs: the latest figures at most once per frame, however fast the
// body comes, then the exact final figures once, before the operation ends.
class ProgressRelay : public std::enable_shared_from_this<ProgressRelay>
{
public:
    using Callback = std::function<void(qint64 received, qint64 declared)>;
    static constexpr std::chrono::milliseconds kFrame{16};

    ProgressRelay(QObject *context, Callback callback);

    // From the receiving thread, after each chunk.
    void report(qint64 received, qint64 declared);
    // On the context's thread: the final figures, unless they were the last
    // delivered; nothing is delivered after it.
    void deliverFinal(qint64 received, qint64 declared);
    // On the context's thread: nothing more is delivered.
    void close() { m_closed = true; }

private:
    void deliverLatest();
    void deliver(qint64 received, qint64 declared);

    QObject *m_context;
    Callback m_callback;

    std::mutex m_mutex; // guards the figures and the posting state below
    qint64 m_received = 0;
    qint64 m_declared = 0;
    bool m_posted = false;
    std::chrono::steady_clock::time_point m_lastPost{};

    // The context's thread only.
    qint64 m_deliveredReceived = -1;
    qint64 m_deliveredDeclared = -1;
    bool m_closed = false;
};

} // namespace vexalo
