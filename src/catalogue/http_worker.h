#pragma once

#include "catalogue/http_options.h"

#include <QByteArrayView>
#include <QString>

#include <curl/curl.h>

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
    // carries only the worker's common options.
    virtual void configure(CURL *easy) = 0;
    // One header line as received, status lines included. False aborts.
    virtual bool onHeader(QByteArrayView line) = 0;
    // A piece of the body. False aborts.
    virtual bool onBody(QByteArrayView data) = 0;
    // The transfer ended. True asks for the request to run again at once on
    // the same handle (configure() is called again).
    virtual bool onEnd(const TransferEnd &end) = 0;
};

// Runs HTTP requests with libcurl on a thread of its own: one multi handle,
// whose connections are kept and reused from one request to the next, and a
// pool of easy handles. Requests may be started from any thread. Destroying
// the worker abandons the requests under way: each transfer is destroyed
// without onEnd().
class HttpWorker
{
public:
    HttpWorker();
    ~HttpWorker();
    HttpWorker(const HttpWorker &) = delete;
    HttpWorker &operator=(const HttpWorker &) = delete;

    void setOptions(HttpOptions options);
    HttpOptions options() const;
    void start(std::unique_ptr<HttpTransfer> transfer);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace vexalo
