#pragma once

#include "catalogue/catalogue_error.h"
#include "catalogue/content_settings.h"
#include "catalogue/http_options.h"
#include "catalogue/manifest.h"

#include <QFuture>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace vexalo {

class HttpWorker;

struct ManifestResponse
{
    int status = 0;
    QByteArray body;
};

struct SizeResponse
{
    int status = 0;
    QByteArray contentLength; // the header's text; null when absent
};

// A package download: the server's status (200 also for a package whose end
// came as 206 after a resumption: the whole package is there), and the whole
// package's declared length and bytes, resumed bytes included.
struct DownloadResponse
{
    int status = 0;
    qint64 declaredLength = 0; // 0 when the server declares none
    qint64 receivedBytes = 0;
};

// The progress of a download: bytes of the package received so far and its
// declared length (0 when none). Runs on the content server's thread with the
// latest figures at most once per frame (about 16 ms), and once with the
// exact final figures before the download's future completes.
using ChunkCallback = std::function<void(qint64 received, qint64 declared)>;

// Reads the catalogue from the content server. The transfers run with
// libcurl on a thread of this object's own, where package bodies are written
// to disk; every future completes on the thread of this object. Requests
// share connections. Failures come as the exceptions of catalogue_error.h.
class ContentServer : public QObject
{
    Q_OBJECT
public:
    // The largest manifest read: a larger body fails the fetch.
    static constexpr qint64 kManifestMaxSize = 1 << 20;

    explicit ContentServer(ContentSettings settings = ContentSettings::process(), QObject *parent = nullptr);
    ~ContentServer() override;

    // Trusted certificates, stall and low-speed limits, pinned addresses; by
    // default the process's trust, a stall limit of 30 s and a low-speed limit
    // of 1 Kio/s over 30 s. Applies to later requests. Every request is kept
    // to the content server's origin (redirects elsewhere fail) and to
    // bounded response headers (HttpWorker).
    void setHttpOptions(HttpOptions options);
    HttpOptions httpOptions() const;

    // GET update.json, whole body and status. A body beyond
    // kManifestMaxSize fails with RequestError.
    QFuture<ManifestResponse> fetchManifest();

    // HEAD k{number}.zip: status and content-length.
    QFuture<SizeResponse> packageSize(int number);

    // GET k{number}.zip into "<folder>/k{number}.zip", streamed chunk by chunk.
    // Only status 200 (or 206, resuming) writes anything. The body goes to
    // "k{number}.zip.part", which takes the package's name only once the
    // body has arrived whole (all declared bytes, when a length was
    // declared) and matches expected. A transfer that fails after bytes
    // arrived keeps the part and the validator of its response (ETag, else
    // Last-Modified) in "k{number}.zip.part.validator"; the next download
    // asks for the rest with Range and If-Range, and starts over when the
    // server has other bytes. With expected, a body of another size or
    // SHA-256 fails with IntegrityError and nothing is kept; a file that
    // cannot be written fails with LocalFileError, and with DiskFullError
    // when the disk is full: then the bytes written so far stay in the part,
    // with its validator, and the next download resumes from there. A
    // package takes its name only once flushed to disk, and the rename is
    // flushed too. With expected, the SHA-256 is computed while the body
    // arrives, on a thread of its own; a part being resumed is hashed before
    // the request goes out.
    QFuture<DownloadResponse> downloadPackage(int number, const QString &folder, ChunkCallback onChunk = {},
                                              std::optional<PackageDigest> expected = std::nullopt);

private:
    ContentSettings m_settings;
    std::unique_ptr<HttpWorker> m_worker;
};

// The version text of the local copy "<folder>/update.json", or nothing when
// there is no copy. Throws ManifestError when the copy is not a readable
// manifest, LocalFileError when the file cannot be read.
std::optional<QString> readLocalVersionText(const QString &libraryFolder);

// Writes the manifest body, as UTF-8 text, to "<folder>/update.json",
// atomically: a crash leaves either the old copy or the new one. Throws
// LocalFileError on failure, DiskFullError when the disk is full.
void storeLocalCopy(const QString &libraryFolder, const QByteArray &body);

} // namespace vexalo
