#include "catalogue/http_worker.h"

#include "catalogue/network_init.h"
#include "catalogue/request_failure_text.h"
#include "catalogue/response_head.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vexalo {

namespace {

using Clock = std::chrono::steady_clock;

// Large enough that a fast body is written in few calls; curl's own default
// (16 KiB) costs measurably more at loopback speeds.
constexpr long kReceiveBufferSize = 256 * 1024;
// Idle handles kept for the next requests.
constexpr size_t kIdleHandles = 4;
// Redirects followed, all within the request's origin.
constexpr long kMaxRedirects = 5;
// Local work of a request's preparation shorter than this is not worth
// moving the other requests' deadlines for.
constexpr auto kNoticeableWork = std::chrono::milliseconds(20);

QString effectiveUrl(CURL *easy)
{
    const char *url = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    return QString::fromUtf8(url ? url : "");
}

// The statuses whose Location libcurl follows.
bool followedRedirect(int status)
{
    return (status >= 300 && status <= 303) || status == 307 || status == 308;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(443) == b.port(443);
}

// The certificate options that every handle gets: prepared once per change of
// options, since reading a system bundle is not free.
struct CertificateSetup
{
    bool defaults = true; // nothing to set: the TLS library's own store
    QByteArray blob;      // extra CA certificates (with the system bundle when it has no folder)
    QByteArray folder;    // the system's hashed folder
    QByteArray bundle;    // the system's bundle, when no blob carries it
};

CertificateSetup certificateSetup(const TlsTrust &trust)
{
    CertificateSetup setup;
    QString folder = trust.systemFolder;
    QString bundle = trust.systemBundle;
    const bool builtInStore = folder.isEmpty() && bundle.isEmpty();
    if (builtInStore) {
        const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
        folder = QString::fromLocal8Bit(info->capath ? info->capath : "");
        bundle = QString::fromLocal8Bit(info->cainfo ? info->cainfo : "");
    }
    if (trust.extraPem.isEmpty()) {
        if (!builtInStore) {
            setup.defaults = false;
            setup.folder = folder.toUtf8();
            setup.bundle = bundle.toUtf8();
        }
        return setup;
    }
    // Extra certificates come as a blob, which OpenSSL loads besides the
    // folder; a system store that is only a bundle file joins the blob, as a
    // blob replaces the bundle.
    setup.defaults = false;
    setup.folder = folder.toUtf8();
    if (folder.isEmpty() && !bundle.isEmpty()) {
        QFile file(bundle);
        if (file.open(QIODevice::ReadOnly))
            setup.blob = file.readAll() + '\n';
    }
    setup.blob += trust.extraPem;
    return setup;
}

} // namespace

struct HttpWorker::Private
{
    struct Active
    {
        Private *owner = nullptr;
        CURL *easy = nullptr;
        std::unique_ptr<HttpTransfer> transfer;
        curl_slist *pinned = nullptr;
        Clock::time_point lastActivity;
        std::chrono::milliseconds stallLimit{};
        qint64 lowSpeedLimit = 0;
        std::chrono::milliseconds lowSpeedWindow{};
        // Bytes received (headers and body), and how many there were at a
        // few moments of the last low-speed window, oldest first.
        qint64 received = 0;
        std::deque<std::pair<Clock::time_point, qint64>> checkpoints;
        qint64 headBytes = 0;
        int headStatus = 0;
        bool headComplete = false; // the blank line that ends a head came
        QString refusal; // why the worker itself ended the request
        char errorBuffer[CURL_ERROR_SIZE] = {};

        ~Active() { curl_slist_free_all(pinned); }

        void restartClocks(Clock::time_point now)
        {
            lastActivity = now;
            received = 0;
            checkpoints.assign(1, {now, 0});
        }
        void shiftClocks(Clock::duration by)
        {
            lastActivity += by;
            for (auto &checkpoint : checkpoints)
                checkpoint.first += by;
        }
        // Whether the low-speed window that ends now saw too few bytes.
        bool tooSlow(Clock::time_point now);
        bool checkHeader(QByteArrayView line);
    };

    // Every worker of the process, for stopAll().
    static std::mutex registryMutex;
    static std::set<Private *> registry;

    // Shared with the starting threads, under the mutex.
    mutable std::mutex mutex;
    HttpOptions options;
    int optionsVersion = 0;
    std::vector<std::unique_ptr<HttpTransfer>> incoming;
    bool stopping = false;
    std::atomic<bool> stopFlag{false}; // stopping, for transfers' own local work
    CURLM *multi = nullptr;
    std::thread thread;

    // The worker thread's own. The certificate setup may read a file: it is
    // made here, never on a caller's thread.
    HttpOptions currentOptions;
    CertificateSetup certificates;
    int certificatesVersion = -1;
    std::vector<CURL *> idle;
    std::unordered_map<CURL *, std::unique_ptr<Active>> active;

    void stop();
    void run();
    void refreshOptions();
    void admit(std::unique_ptr<HttpTransfer> transfer);
    void prepare(CURL *easy, Active &entry);
    void finish(CURL *easy, TransferEnd end);
    void abandonAll();

    static size_t onHeader(char *data, size_t size, size_t count, void *user);
    static size_t onBody(char *data, size_t size, size_t count, void *user);
};

std::mutex HttpWorker::Private::registryMutex;
std::set<HttpWorker::Private *> HttpWorker::Private::registry;

namespace {

// Connects stopAll() to the quitting of the application, once per application.
void watchApplicationQuit()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    static std::mutex mutex;
    static QPointer<QCoreApplication> watched;
    const std::lock_guard lock(mutex);
    if (watched == application)
        return;
    watched = application;
    QObject::connect(application, &QCoreApplication::aboutToQuit, application, &HttpWorker::stopAll,
                     Qt::DirectConnection);
}

} // namespace

HttpWorker::HttpWorker() : d(std::make_unique<Private>())
{
    initialiseNetwork();
    watchApplicationQuit();
    const std::lock_guard lock(Private::registryMutex);
    Private::registry.insert(d.get());
}

HttpWorker::~HttpWorker()
{
    {
        const std::lock_guard lock(Private::registryMutex);
        Private::registry.erase(d.get());
    }
    d->stop();
    if (d->multi)
        curl_multi_cleanup(d->multi);
}

void HttpWorker::stopAll()
{
    const std::lock_guard lock(Private::registryMutex);
    for (Private *worker : Private::registry)
        worker->stop();
}

void HttpWorker::Private::stop()
{
    {
        const std::lock_guard lock(mutex);
        stopping = true;
        stopFlag = true;
        if (multi)
            curl_multi_wakeup(multi);
    }
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
}

void HttpWorker::setOptions(HttpOptions options)
{
    const std::lock_guard lock(d->mutex);
    d->options = std::move(options);
    ++d->optionsVersion;
}

HttpOptions HttpWorker::options() const
{
    const std::lock_guard lock(d->mutex);
    return d->options;
}

void HttpWorker::start(std::unique_ptr<HttpTransfer> transfer)
{
    watchApplicationQuit();
    std::unique_lock lock(d->mutex);
    if (d->stopping) {
        // Nothing runs any more: the transfer goes without an end.
        lock.unlock();
        transfer.reset();
        return;
    }
    transfer->setStopFlag(&d->stopFlag);
    d->incoming.push_back(std::move(transfer));
    if (!d->multi)
        d->multi = curl_multi_init();
    if (!d->thread.joinable())
        d->thread = std::thread([this] { d->run(); });
    else
        curl_multi_wakeup(d->multi);
}

void HttpWorker::Private::run()
{
    for (;;) {
        std::vector<std::unique_ptr<HttpTransfer>> arrived;
        {
            const std::lock_guard lock(mutex);
            if (stopping)
                break;
            arrived.swap(incoming);
        }
        for (auto &transfer : arrived)
            admit(std::move(transfer));

        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL *easy = message->easy_handle;
            const CURLcode code = message->data.result;
            Active &entry = *active.at(easy);
            TransferEnd end;
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            end.status = int(status);
            end.ok = code == CURLE_OK;
            if (!entry.refusal.isEmpty()) {
                end.failure = entry.refusal;
            } else if (code == CURLE_OUT_OF_MEMORY && !entry.headComplete) {
                // libcurl's own bound on one header line.
                end.failure = oversizedHeadText(effectiveUrl(easy));
            } else if (!end.ok) {
                end.failure = requestFailureText(effectiveUrl(easy), code, entry.errorBuffer);
            }
            finish(easy, std::move(end));
        }

        // A request that has received nothing for its limit, or too little
        // over its low-speed window, fails; the poll wakes up in time for the
        // nearest such deadline.
        const auto now = Clock::now();
        auto wait = std::chrono::milliseconds(1000);
        std::vector<std::pair<CURL *, QString>> ended;
        for (const auto &[easy, entry] : active) {
            const auto due = entry->lastActivity + entry->stallLimit;
            if (due <= now) {
                ended.emplace_back(easy, stalledRequestText(effectiveUrl(easy), entry->stallLimit.count()));
                continue;
            }
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(due - now));
            if (entry->lowSpeedLimit > 0) {
                if (entry->tooSlow(now)) {
                    ended.emplace_back(easy, slowRequestText(effectiveUrl(easy), entry->lowSpeedLimit,
                                                             entry->lowSpeedWindow.count()));
                    continue;
                }
                wait = std::min(wait, std::max(entry->lowSpeedWindow / 8, std::chrono::milliseconds(1)));
            }
        }
        for (const auto &[easy, failure] : ended) {
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            finish(easy, TransferEnd{false, failure, int(status)});
        }
        if (!ended.empty())
            continue;
        curl_multi_poll(multi, nullptr, 0, int(wait.count()), nullptr);
    }
    abandonAll();
}

void HttpWorker::Private::refreshOptions()
{
    int version = 0;
    {
        const std::lock_guard lock(mutex);
        currentOptions = options;
        version = optionsVersion;
    }
    if (version != certificatesVersion) {
        certificates = certificateSetup(currentOptions.trust);
        certificatesVersion = version;
    }
}

void HttpWorker::Private::admit(std::unique_ptr<HttpTransfer> transfer)
{
    CURL *easy = nullptr;
    if (!idle.empty()) {
        easy = idle.back();
        idle.pop_back();
    } else {
        easy = curl_easy_init();
    }
    auto entry = std::make_unique<Active>();
    entry->owner = this;
    entry->easy = easy;
    entry->transfer = std::move(transfer);
    prepare(easy, *entry);
    active.emplace(easy, std::move(entry));
    curl_multi_add_handle(multi, easy);
}

void HttpWorker::Private::prepare(CURL *easy, Active &entry)
{
    refreshOptions();
    const CertificateSetup &currentCertificates = certificates;
    curl_easy_reset(easy);
    entry.errorBuffer[0] = '\0';
    entry.stallLimit = currentOptions.stallLimit;
    entry.lowSpeedLimit = std::max<qint64>(currentOptions.lowSpeedLimit, 0);
    entry.lowSpeedWindow = std::max(currentOptions.lowSpeedWindow, std::chrono::milliseconds(1));
    entry.headBytes = 0;
    entry.headStatus = 0;
    entry.headComplete = false;
    entry.refusal.clear();
    curl_slist_free_all(entry.pinned);
    entry.pinned = nullptr;
    for (const QString &pin : currentOptions.pinnedAddresses)
        entry.pinned = curl_slist_append(entry.pinned, pin.toUtf8().constData());

    curl_easy_setopt(easy, CURLOPT_PRIVATE, &entry);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, entry.errorBuffer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Private::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &entry);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Private::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &entry);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    // HTTPS only, redirects included.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (entry.pinned)
        curl_easy_setopt(easy, CURLOPT_RESOLVE, entry.pinned);
#ifdef _WIN32
    // Windows keeps its trusted roots in its own store, not in files.
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA));
#endif
    if (!currentCertificates.defaults) {
        if (!currentCertificates.blob.isEmpty()) {
            curl_blob blob{const_cast<char *>(currentCertificates.blob.constData()),
                           size_t(currentCertificates.blob.size()), CURL_BLOB_COPY};
            curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
        } else {
            curl_easy_setopt(easy, CURLOPT_CAINFO,
                             currentCertificates.bundle.isEmpty() ? nullptr : currentCertificates.bundle.constData());
        }
        curl_easy_setopt(easy, CURLOPT_CAPATH,
                         currentCertificates.folder.isEmpty() ? nullptr : currentCertificates.folder.constData());
    }
    // The request's own preparation may read a file: its time limits start
    // once it is done, and the time it took counts against no other request,
    // whose bytes were left waiting meanwhile.
    const auto before = Clock::now();
    entry.transfer->configure(easy);
    const auto after = Clock::now();
    if (after - before >= kNoticeableWork) {
        for (auto &[other, otherEntry] : active) {
            if (otherEntry.get() != &entry)
                otherEntry->shiftClocks(after - before);
        }
    }
    entry.restartClocks(after);
}

bool HttpWorker::Private::Active::tooSlow(Clock::time_point now)
{
    // A checkpoint every eighth of the window; of those older than the
    // window, only the latest is needed.
    if (now - checkpoints.back().first >= lowSpeedWindow / 8)
        checkpoints.emplace_back(now, received);
    const auto windowStart = now - lowSpeedWindow;
    while (checkpoints.size() >= 2 && checkpoints[1].first <= windowStart)
        checkpoints.pop_front();
    if (checkpoints.front().first > windowStart)
        return false; // not a whole window yet
    const double seconds = std::chrono::duration<double>(lowSpeedWindow).count();
    return double(received - checkpoints.front().second) < double(lowSpeedLimit) * seconds;
}

// Keeps the response heads bounded, and redirects within the origin.
bool HttpWorker::Private::Active::checkHeader(QByteArrayView line)
{
    headBytes += line.size();
    if (headBytes > kMaxHeadBytes) {
        refusal = oversizedHeadText(effectiveUrl(easy));
        return false;
    }
    const QByteArrayView trimmed = line.trimmed();
    if (trimmed.isEmpty()) {
        headComplete = true;
        return true;
    }
    if (trimmed.startsWith("HTTP/")) {
        ResponseHead head;
        head.addLine(trimmed);
        headStatus = head.status();
        headComplete = false;
        return true;
    }
    constexpr QByteArrayView kLocation("location:");
    if (!followedRedirect(headStatus) || trimmed.size() < kLocation.size()
        || trimmed.first(kLocation.size()).compare(kLocation, Qt::CaseInsensitive) != 0)
        return true;
    const QUrl from(effectiveUrl(easy));
    const QUrl to = from.resolved(QUrl::fromEncoded(trimmed.sliced(kLocation.size()).trimmed().toByteArray()));
    if (to.isValid() && sameOrigin(from, to))
        return true;
    refusal = redirectRefusedText(from.toString(), to.toString());
    return false;
}

void HttpWorker::Private::finish(CURL *easy, TransferEnd end)
{
    curl_multi_remove_handle(multi, easy);
    const auto found = active.find(easy);
    Active &entry = *found->second;
    if (entry.transfer->onEnd(end)) {
        prepare(easy, entry);
        curl_multi_add_handle(multi, easy);
        return;
    }
    active.erase(found);
    if (idle.size() < kIdleHandles) {
        idle.push_back(easy);
    } else {
        curl_easy_cleanup(easy);
    }
}

void HttpWorker::Private::abandonAll()
{
    for (auto &[easy, entry] : active) {
        curl_multi_remove_handle(multi, easy);
        entry.reset(); // the transfer goes without an end
        curl_easy_cleanup(easy);
    }
    active.clear();
    for (CURL *easy : idle)
        curl_easy_cleanup(easy);
    idle.clear();
}

size_t HttpWorker::Private::onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *entry = static_cast<Active *>(user);
    entry->lastActivity = Clock::now();
    const size_t length = size * count;
    entry->received += qint64(length);
    const QByteArrayView line(data, qsizetype(length));
    if (!entry->checkHeader(line))
        return 0;
    return entry->transfer->onHeader(line) ? length : 0;
}

size_t HttpWorker::Private::onBody(char *data, size_t size, size_t count, void *user)
{
    auto *entry = static_cast<Active *>(user);
    entry->lastActivity = Clock::now();
    const size_t length = size * count;
    entry->received += qint64(length);
    const bool accepted = entry->transfer->onBody(QByteArrayView(data, qsizetype(length)));
    // Time spent here writing to disk was no silence of the server's.
    entry->lastActivity = Clock::now();
    return accepted ? length : 0;
}

} // namespace vexalo
