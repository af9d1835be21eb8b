#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QTimer>
#include <QString>
#include <QTest>

#include <exception>
#include <optional>
#include <source_location>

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

// A future that is still running when the time is up fails the test that
// waited for it, at the caller's line, whatever that test checks next: a
// hang is never taken for an ordinary failure. Outside a test function (a
// benchmark) it ends the program.
inline void failForTimeOut(int timeoutMs, const std::source_location &where)
{
    const QByteArray message = "the awaited operation was still running after " + QByteArray::number(timeoutMs) + " ms";
    if (QTest::currentTestFunction())
        QTest::qFail(message.constData(), where.file_name(), int(where.line()));
    else
        qFatal("%s (%s:%u)", message.constData(), where.file_name(), unsigned(where.line()));
}

// Lets the event loop run until the future has ended (or the time is up, which
// fails the test), then says how it ended.
template<typename T>
Settled<T> await(QFuture<T> future, int timeoutMs = 20000,
                 const std::source_location &where = std::source_location::current())
{
    runUntilFinished(future, timeoutMs);
    Settled<T> settled;
    if (!future.isFinished()) {
        failForTimeOut(timeoutMs, where);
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
inline QString awaitFailure(QFuture<void> future, int timeoutMs = 20000,
                            const std::source_location &where = std::source_location::current())
{
    runUntilFinished(future, timeoutMs);
    if (!future.isFinished()) {
        failForTimeOut(timeoutMs, where);
        return QStringLiteral("<still running>");
    }
    try {
        future.waitForFinished();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what()).isEmpty() ? QStringLiteral("<failed>") : QString::fromUtf8(error.what());
    }
    return future.isCanceled() ? QStringLiteral("<canceled>") : QString();
}
