#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QString>

#include <exception>
#include <optional>

// What a future ended with: its value, or the text of its failure.
template<typename T>
struct Settled
{
    std::optional<T> value;
    QString failure;
    std::exception_ptr exception; // what it failed with, when it threw
};

// Lets the event loop run until the future has ended (or the time is up, which
// counts as a failure), then says how it ended.
template<typename T>
Settled<T> await(QFuture<T> future, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    Settled<T> settled;
    if (!future.isFinished()) {
        settled.failure = QStringLiteral("<still running>");
        return settled;
    }
    try {
        future.waitForFinished();
        if (future.isCanceled())
            settled.failure = QStringLiteral("<canceled>");
        else if constexpr (!std::is_void_v<T>)
            settled.value = future.result();
    } catch (const std::exception &error) {
        settled.exception = std::current_exception();
        settled.failure = QString::fromUtf8(error.what());
        if (settled.failure.isEmpty())
            settled.failure = QStringLiteral("<failed>");
    }
    return settled;
}

// For QFuture<void>: the failure text, empty on success.
inline QString awaitFailure(QFuture<void> future, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    if (!future.isFinished())
        return QStringLiteral("<still running>");
    try {
        future.waitForFinished();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what()).isEmpty() ? QStringLiteral("<failed>") : QString::fromUtf8(error.what());
    }
    return future.isCanceled() ? QStringLiteral("<canceled>") : QString();
}
