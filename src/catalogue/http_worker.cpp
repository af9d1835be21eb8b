#include "catalogue/http_worker.h"

#include "catalogue/network_init.h"
#include "catalogue/request_failure_text.h"

#include <QFile>

#include <algorithm>
#include <mutex>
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
            setup.folder = QFile::encodeName(folder);
            setup.bundle = QFile::encodeName(bundle);
        }
        return setup;
    }
    // Extra certificates come as a blob, which OpenSSL loads besides the
    // folder; a system store that is only a bundle file joins the blob, as a
    // blob replaces the bundle.
    setup.defaults = false;
    setup.folder = QFile::encodeName(folder);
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
        std::unique_ptr<HttpTransfer> transfer;
        curl_slist *pinned = nullptr;
        Clock::time_point lastActivity;
        std::chrono::milliseconds stallLimit{};
        char errorBuffer[CURL_ERROR_SIZE] = {};

        ~Active() { curl_slist_free_all(pinned); }
    };

    // Shared with the starting threads, under the mutex.
    mutable std::mutex mutex;
    HttpOptions options;
    int optionsVersion = 0;
    std::vector<std::unique_ptr<HttpTransfer>> incoming;
    bool stopping = false;
    CURLM *multi = nullptr;
    std::thread thread;

    // The worker thread's own. The certificate setup may read a file: it is
    // made here, never on a caller's thread.
    HttpOptions currentOptions;
    CertificateSetup certificates;
    int certificatesVersion = -1;
    std::vector<CURL *> idle;
    std::unordered_map<CURL *, std::unique_ptr<Active>> active;

    void run();
    void refreshOptions();
    void admit(std::unique_ptr<HttpTransfer> transfer);
    void prepare(CURL *easy, Active &entry);
    void finish(CURL *easy, TransferEnd end);
    void abandonAll();

    static size_t onHeader(char *data, size_t size, size_t count, void *user);
    static size_t onBody(char *data, size_t size, size_t count, void *user);
};

HttpWorker::HttpWorker() : d(std::make_unique<Private>())
{
    initialiseNetwork();
}

HttpWorker::~HttpWorker()
{
    {
        const std::lock_guard lock(d->mutex);
        d->stopping = true;
        if (d->multi)
            curl_multi_wakeup(d->multi);
    }
    if (d->thread.joinable())
        d->thread.join();
    if (d->multi)
        curl_multi_cleanup(d->multi);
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
    const std::lock_guard lock(d->mutex);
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
            if (!end.ok) {
                const char *url = nullptr;
                curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
                end.failure = requestFailureText(QString::fromUtf8(url ? url : ""), code, entry.errorBuffer);
            }
            finish(easy, std::move(end));
        }

        // A request that has received nothing for its limit fails; the poll
        // wakes up in time for the nearest such deadline.
        const auto now = Clock::now();
        auto wait = std::chrono::milliseconds(1000);
        std::vector<CURL *> stalled;
        for (const auto &[easy, entry] : active) {
            const auto due = entry->lastActivity + entry->stallLimit;
            if (due <= now)
                stalled.push_back(easy);
            else
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(due - now));
        }
        for (CURL *easy : stalled) {
            const char *url = nullptr;
            curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            finish(easy, TransferEnd{false, stalledRequestText(QString::fromUtf8(url ? url : ""),
                                                              active.at(easy)->stallLimit.count()),
                                     int(status)});
        }
        if (!stalled.empty())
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
    entry.lastActivity = Clock::now();
    entry.stallLimit = currentOptions.stallLimit;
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
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (entry.pinned)
        curl_easy_setopt(easy, CURLOPT_RESOLVE, entry.pinned);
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
    entry.transfer->configure(easy);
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
    return entry->transfer->onHeader(QByteArrayView(data, qsizetype(length))) ? length : 0;
}

size_t HttpWorker::Private::onBody(char *data, size_t size, size_t count, void *user)
{
    auto *entry = static_cast<Active *>(user);
    entry->lastActivity = Clock::now();
    const size_t length = size * count;
    return entry->transfer->onBody(QByteArrayView(data, qsizetype(length))) ? length : 0;
}

} // namespace vexalo
