#pragma once

#include "catalogue/content_settings.h"
#include "catalogue/manifest.h"

#include <QException>
#include <QFuture>
#include <QObject>

#include <functional>

class QNetworkAccessManager;

namespace vexalo {

// A request that did not complete: no connection, refused, TLS failure, a body
// cut short... A status other than 200 is no error: it is in the response.
class RequestError : public QException
{
public:
    explicit RequestError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    void raise() const override { throw *this; }
    RequestError *clone() const override { return new RequestError(*this); }
    const char *what() const noexcept override { return m_utf8.constData(); }
    QString message() const { return m_message; }

private:
    QString m_message;
    QByteArray m_utf8;
};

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

struct DownloadResponse
{
    int status = 0;
    qint64 declaredLength = 0; // 0 when the server declares none
    qint64 receivedBytes = 0;
};

// Called for every chunk written: bytes received so far and declared length.
using ChunkCallback = std::function<void(qint64 received, qint64 declared)>;

// Reads the catalogue from the content server. Every operation runs on the
// thread of this object and completes its future there; failures of the
// request itself come as RequestError.
class ContentServer : public QObject
{
    Q_OBJECT
public:
    explicit ContentServer(ContentSettings settings = ContentSettings::fromEnvironment(), QObject *parent = nullptr);

    // GET update.json, whole body and status.
    QFuture<ManifestResponse> fetchManifest();

    // HEAD k{number}.zip: status and content-length.
    QFuture<SizeResponse> packageSize(int number);

    // GET k{number}.zip into "<folder>/k{number}.zip", streamed chunk by chunk.
    // Only status 200 writes anything. The body goes to a temporary file
    // beside it, which takes the package's name only once the body has
    // arrived whole (all declared bytes, when a length was declared).
    // With expected, a body of another size or SHA-256 fails the package.
    QFuture<DownloadResponse> downloadPackage(int number, const QString &folder, ChunkCallback onChunk = {},
                                              std::optional<PackageDigest> expected = std::nullopt);

private:
    ContentSettings m_settings;
    QNetworkAccessManager *m_network;
};

// The version text of the local copy "<folder>/update.json", or nothing when
// there is no copy. Throws ManifestError when the copy cannot be read.
std::optional<QString> readLocalVersionText(const QString &libraryFolder);

// Writes the manifest body, as UTF-8 text, to "<folder>/update.json",
// atomically: a crash leaves either the old copy or the new one. Throws
// RequestError on failure.
void storeLocalCopy(const QString &libraryFolder, const QByteArray &body);

} // namespace vexalo
