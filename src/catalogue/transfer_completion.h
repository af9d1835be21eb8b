#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPromise>

#include <exception>
#include <memory>

namespace vexalo {

// Ends an operation's future on the thread of context, from any thread. When
// context is gone before then, the future ends canceled.
template<typename T>
class TransferCompletion
{
public:
    TransferCompletion(QObject *context) : m_context(context), m_promise(std::make_shared<QPromise<T>>())
    {
        m_promise->start();
    }

    QFuture<T> future() const { return m_promise->future(); }

    // before runs on the context's thread just before the future ends.
    template<typename Before>
    void succeed(T value, Before before)
    {
        QMetaObject::invokeMethod(
            m_context,
            [promise = m_promise, value = std::move(value), before = std::move(before)]() mutable {
                before();
                promise->addResult(std::move(value));
                promise->finish();
            },
            Qt::QueuedConnection);
    }
    void succeed(T value) { succeed(std::move(value), [] {}); }

    template<typename Before>
    void fail(std::exception_ptr error, Before before)
    {
        QMetaObject::invokeMethod(
            m_context,
            [promise = m_promise, error, before = std::move(before)]() mutable {
                before();
                promise->setException(error);
                promise->finish();
            },
            Qt::QueuedConnection);
    }
    void fail(std::exception_ptr error) { fail(std::move(error), [] {}); }

private:
    QObject *m_context;
    std::shared_ptr<QPromise<T>> m_promise;
};

} // namespace vexalo
