#pragma once

#include "catalogue/http_options.h"

#include <QByteArrayView>
#include <QString>

#include <curl/curl.h>

#include <atomic>
#include <memory>

namespace vexalo {

// How a transfer ended.
struct TransferEnd
{
    bool ok = false;
    QString failure; // French, saying which request failed and why; empty when ok
    int status = 0;  // the final response's status; 0 when none arrived
};

// One HTTP request run by an HttpWorker. Every call comes on the worker's
// thread; the transfer hands its outcome to its caller's thread itself.
class HttpTransfer
{
public:
    virtual ~HttpTransfer() = default;
    // Sets the request's own options (URL, method, headers) on a handle that
    // carries only the worker's common options. It may do local work first
    // (read a file): the request is sent, and its time limits start, once it
    // returns. Such work should end early once stopRequested() says so.
    virtual void configure(CURL *easy) = 0;
    // One header line as received, status lines included. False aborts.
    virtual bool onHeader(QByteArrayView line) = 0;
    // A piece of the body. False aborts.
    virtual bool onBody(QByteArrayView data) = 0;
    // The transfer ended. True asks for the request to run again at once on
    // the same handle (configure() is called again).
    virtual bool onEnd(const TransferEnd &end) = 0;

    // Set by the worker that runs the transfer.
    void setStopFlag(const std::atomic<bool> *flag) { m_stop = flag; }

protected:
    // True once the worker that runs this transfer is stopping.
    bool stopRequested() const { return m_stop && m_stop->load(std::memory_order_relaxed); }
    // The same, for local work that checks it as it goes; may be null.
    const std::atomic<bool> *stopFlag() const { return m_stop; }

private:
    const std::atomic<bool> *m_stop = nullptr;
};

// Runs HTTP requests with libcurl on a thread of its own: one multi handle,
// whose connections are kept and reused from one request to the next, and a
// pool of easy handles. Requests may be started from any thread. Destroying
// the worker abandons the requests under way: each transfer is destroyed
// without onEnd().
//
// Every request is bounded: HTTPS only, redirects included, and only to the
// same origin (scheme, host and port); at most kMaxHeadBytes of response
// headers; the stall and low-speed limits of the options. Once the
// application is about to quit (QCoreApplication::aboutToQuit), every
// worker stops and joins its thread, abandoning its requests, so no transfer
// runs while the process ends; a worker started after that runs nothing.
class HttpWorker
{
public:
    static constexpr qint64 kMaxHeadBytes = 256 * 1024;

    HttpWorker();
    ~HttpWorker();
    HttpWorker(const HttpWorker &) = delete;
    HttpWorker &operator=(const HttpWorker &) = delete;

    void setOptions(HttpOptions options);
    HttpOptions options() const;
    void start(std::unique_ptr<HttpTransfer> transfer);

    // Stops every worker of the process, as the application's quitting does.
    static void stopAll();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace vexalo
