#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QTimer>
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

// Runs an event loop until the future has ended or the time is up. The loop
// sleeps between events: a loop that polled would take a core from the
// servers and workers that the test is waiting for.
template<typename T>
void runUntilFinished(const QFuture<T> &future, int timeoutMs)
{
    if (future.isFinished())
        return;
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
}

// Lets the event loop run until the future has ended (or the time is up, which
// counts as a failure), then says how it ended.
template<typename T>
Settled<T> await(QFuture<T> future, int timeoutMs = 20000)
{
    runUntilFinished(future, timeoutMs);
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
    runUntilFinished(future, timeoutMs);
    if (!future.isFinished())
        return QStringLiteral("<still running>");
    try {
        future.waitForFinished();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what()).isEmpty() ? QStringLiteral("<failed>") : QString::fromUtf8(error.what());
    }
    return future.isCanceled() ? QStringLiteral("<canceled>") : QString();
}
