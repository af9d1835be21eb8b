/*
 * Serves the catalogue's network requests and keeps the local copy of the manifest. A request
 * builds a completion tied to the ContentServer, takes its future, and moves the completion into a
 * transfer that it hands to the HttpWorker. From then on the transfer lives on the worker's
 * thread: configure() sets up the curl handle, onHeader() and onBody() take what arrives, and
 * onEnd() settles the completion. The two free functions at the end use no network: they read and
 * write the manifest file in the library folder on the caller's thread.
 */
#include "catalogue/content_server.h"

#include "catalogue/http_worker.h"
#include "catalogue/manifest.h"
#include "catalogue/package_transfer.h"
#include "catalogue/progress_relay.h"
#include "library/durable_file.h"
#include "library/library_folder.h"
#include "catalogue/response_head.h"
#include "catalogue/transfer_completion.h"

#include <QFile>
#include <QSaveFile>
#include <QUtf8StringView>

namespace vexalo {

namespace {

// GET of the manifest, its whole body kept in memory up to the limit.
class ManifestTransfer : public HttpTransfer
{
public:
    ManifestTransfer(QUrl url, TransferCompletion<ManifestResponse> completion)
        : m_url(std::move(url)), m_completion(std::move(completion))
    {
    }

    void configure(CURL *easy) override
    {
        // The encoded URL is a temporary, which is enough because libcurl copies string options.
        curl_easy_setopt(easy, CURLOPT_URL, m_url.toEncoded().constData());
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }

    bool onHeader(QByteArrayView line) override
    {
        m_head.addLine(line);
        return true;
    }

    bool onBody(QByteArrayView data) override
    {
        // The declared length refuses an oversized body at its first chunk; the running sum
        // catches one that declares no length. With the limit of 1048576 bytes, a body of exactly
        // that size passes and one byte more is refused before it is appended.
        if (m_head.contentLength() > ContentServer::kManifestMaxSize
            || m_body.size() + data.size() > ContentServer::kManifestMaxSize) {
            m_tooLarge = true;
            // The worker then returns 0 to libcurl, which aborts the transfer with a write error.
            return false;
        }
        m_body.append(data);
        return true;
    }

    bool onEnd(const TransferEnd &end) override
    {
        // Tested before end.ok, which is false here too: otherwise the caller would get libcurl's
        // write error instead of the real reason.
        if (m_tooLarge) {
            m_completion.fail(std::make_exception_ptr(RequestError(
                QStringLiteral("Échec de la requête %1 : le manifeste dépasse %2 Mio, il est refusé")
                    .arg(m_url.toString())
                    .arg(ContentServer::kManifestMaxSize >> 20))));
        } else if (!end.ok) {
            m_completion.fail(std::make_exception_ptr(RequestError(end.failure)));
        } else {
            // Any status counts as success here, so a 404 reaches the caller with its body.
            m_completion.succeed(ManifestResponse{end.status, std::move(m_body)});
        }
        // False makes the worker drop this transfer; true would have it prepare the handle again
        // and rerun the request.
        return false;
    }

private:
    QUrl m_url;
    TransferCompletion<ManifestResponse> m_completion;
    ResponseHead m_head;
    QByteArray m_body;
    bool m_tooLarge = false;
};

// HEAD of a package: its status and content-length.
class SizeTransfer : public HttpTransfer
{
public:
    SizeTransfer(QUrl url, TransferCompletion<SizeResponse> completion)
        : m_url(std::move(url)), m_completion(std::move(completion))
    {
    }

    void configure(CURL *easy) override
    {
        curl_easy_setopt(easy, CURLOPT_URL, m_url.toEncoded().constData());
        // Turns the request into a HEAD.
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    }

    bool onHeader(QByteArrayView line) override
    {
        m_head.addLine(line);
        return true;
    }

    bool onBody(QByteArrayView) override { return true; }

    bool onEnd(const TransferEnd &end) override
    {
        if (!end.ok)
            m_completion.fail(std::make_exception_ptr(RequestError(end.failure)));
        else
            m_completion.succeed(SizeResponse{end.status, m_head.value("content-length")});
        return false;
    }

private:
    QUrl m_url;
    TransferCompletion<SizeResponse> m_completion;
    ResponseHead m_head;
};

} // namespace

ContentServer::ContentServer(ContentSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_worker(std::make_unique<HttpWorker>())
{
}

// The worker goes first: no transfer reports to this object once it is gone.
ContentServer::~ContentServer() = default;

void ContentServer::setHttpOptions(HttpOptions options)
{
    // The worker copies the options when it prepares a transfer, so a request still queued takes
    // the new ones too.
    m_worker->setOptions(std::move(options));
}

HttpOptions ContentServer::httpOptions() const
{
    return m_worker->options();
}

QFuture<ManifestResponse> ContentServer::fetchManifest()
{
    TransferCompletion<ManifestResponse> completion(this);
    // Taken before the completion is moved into the transfer below.
    auto future = completion.future();
    m_worker->start(std::make_unique<ManifestTransfer>(m_settings.manifestUrl(), std::move(completion)));
    return future;
}

QFuture<SizeResponse> ContentServer::packageSize(int number)
{
    TransferCompletion<SizeResponse> completion(this);
    auto future = completion.future();
    m_worker->start(std::make_unique<SizeTransfer>(m_settings.packageUrl(number), std::move(completion)));
    return future;
}

QFuture<DownloadResponse> ContentServer::downloadPackage(int number, const QString &folder, ChunkCallback onChunk,
                                                         std::optional<PackageDigest> expected)
{
    TransferCompletion<DownloadResponse> completion(this);
    auto future = completion.future();
    auto progress = std::make_shared<ProgressRelay>(this, std::move(onChunk));
    m_worker->start(std::make_unique<PackageTransfer>(m_settings.packageUrl(number), folder, number,
                                                      std::move(expected), std::move(progress),
                                                      std::move(completion)));
    return future;
}

std::optional<QString> readLocalVersionText(const QString &libraryFolder)
{
    // A copy is a manifest that was read whole: anything larger is no copy of ours.
    QByteArray bytes;
    bool missing = false;
    QString error;
    // The limit exceeds the fetch limit because storeLocalCopy() can lengthen a body: a stray byte
    // becomes the three bytes of U+FFFD, so 1 MiB may grow to 3 MiB.
    if (!readSmallFile(pathInLibrary(libraryFolder, QString::fromUtf16(kLocalManifestName)),
                       ContentServer::kManifestMaxSize * 4 + 1, &bytes, &missing, &error))
        throw LocalFileError(error);
    if (missing)
        return std::nullopt;
    // Checked on the raw bytes, since decoding would silently replace invalid ones.
    if (!QUtf8StringView(bytes).isValidUtf8())
        throw ManifestError("copie locale illisible : texte UTF-8 invalide");
    return manifestVersionText(bytes);
}

void storeLocalCopy(const QString &libraryFolder, const QByteArray &body)
{
    // The body is read as UTF-8 text and stored as such: a stray byte becomes
    // U+FFFD, so the copy always reads back.
    const QByteArray text = QString::fromUtf8(body).toUtf8();
    QString error;
    SystemError cause;
    if (!writeFileDurably(pathInLibrary(libraryFolder, QString::fromUtf16(kLocalManifestName)), text, &error, &cause)) {
        // DiskFullError is also a LocalFileError, so a caller that tells them apart must catch it
        // first.
        if (isDiskFull(cause))
            throw DiskFullError(error);
        throw LocalFileError(error);
    }
}

} // namespace vexalo
