#pragma once

#include <QFuture>
#include <QFutureWatcher>

#include <coroutine>
#include <exception>
#include <stdexcept>
#include <utility>

namespace vexalo {

// A routine of the interface thread that waits for one operation at a time
// without ever blocking the thread: its body is a coroutine that
// "co_await"s futures (file work on a worker, network transfers, other
// routines). It starts at once when called.
//
// A routine may outlive the object that started it: each wait ends on the
// interface thread whatever became of that object, and the routine checks,
// after each wait, whether what it reports to is still there.
//
// A routine awaited by another passes its failure on to it; a routine nobody
// waits for must handle its own failures.
//
// Await named futures ("const QFuture<T> f = …; co_await f;"), never a
// temporary made in the same expression: GCC 12 mishandles the lifetime of
// such temporaries across the suspension and corrupts the heap.
class Routine
{
public:
    struct promise_type
    {
        std::coroutine_handle<> continuation;
        std::exception_ptr failure;
        bool detached = false;

        Routine get_return_object() noexcept
        {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_never initial_suspend() noexcept { return {}; }

        struct FinalAwaiter
        {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> self) noexcept
            {
                promise_type &promise = self.promise();
                if (promise.continuation)
                    return promise.continuation;
                if (promise.detached)
                    self.destroy();
                return std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { failure = std::current_exception(); }
    };

    Routine(Routine &&other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Routine &operator=(Routine &&) = delete;
    ~Routine()
    {
        if (!m_handle)
            return;
        if (m_handle.done())
            m_handle.destroy();
        else
            m_handle.promise().detached = true; // it frees itself when it ends
    }

    bool done() const { return !m_handle || m_handle.done(); }

    // Waiting for a routine from another one.
    bool await_ready() const noexcept { return m_handle.done(); }
    void await_suspend(std::coroutine_handle<> waiting) noexcept { m_handle.promise().continuation = waiting; }
    void await_resume() const
    {
        if (m_handle.promise().failure)
            std::rethrow_exception(m_handle.promise().failure);
    }

private:
    explicit Routine(std::coroutine_handle<promise_type> handle) : m_handle(handle) {}
    std::coroutine_handle<promise_type> m_handle;
};

// "co_await future": resumes on the interface thread once the future is
// done, and gives its result or throws its failure.
template<typename T>
struct FutureAwaiter
{
    QFuture<T> future;

    bool await_ready() const { return future.isFinished(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        // Owned by nothing that a screen could take away with it.
        auto *watcher = new QFutureWatcher<T>;
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, waiting] {
            watcher->deleteLater();
            waiting.resume();
        });
        watcher->setFuture(future);
    }
    T await_resume()
    {
        future.waitForFinished(); // rethrows a failure
        if (future.isCanceled())
            throw std::runtime_error("opération interrompue");
        if constexpr (!std::is_void_v<T>)
            return future.result();
    }
};

template<typename T>
FutureAwaiter<T> operator co_await(QFuture<T> future)
{
    return FutureAwaiter<T>{std::move(future)};
}

} // namespace vexalo
