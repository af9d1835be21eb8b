#include "catalogue/content_server.h"

#include "catalogue/manifest.h"
#include "utils/system_error.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QSaveFile>
#include <QUtf8StringView>

#include <cstdio>
#include <memory>

namespace vexalo {

namespace {

constexpr qint64 kReadBufferSize = 1 << 20;

bool isStatusError(QNetworkReply::NetworkError error)
{
    // Errors that only restate the HTTP status the server answered with.
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

// The status the server answered with, or a RequestError when the request
// itself failed (no answer, TLS failure, body cut short...).
int statusOrThrow(QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->error() != QNetworkReply::NoError && !(status.isValid() && isStatusError(reply->error())))
        throw RequestError(reply->errorString());
    if (!status.isValid())
        throw RequestError(QStringLiteral("réponse sans statut HTTP"));
    return status.toInt();
}

template<typename T>
using SharedPromise = std::shared_ptr<QPromise<T>>;

template<typename T>
SharedPromise<T> startedPromise()
{
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    return promise;
}

template<typename T>
void fail(const SharedPromise<T> &promise, const QString &message)
{
    promise->setException(RequestError(message));
    promise->finish();
}

template<typename T>
void succeed(const SharedPromise<T> &promise, T value)
{
    promise->addResult(std::move(value));
    promise->finish();
}

// Writes a package's body into a temporary file, then gives it its name.
class PackageWriter
{
public:
    PackageWriter(QString finalPath) : m_finalPath(std::move(finalPath)), m_file(m_finalPath + ".part") {}
    ~PackageWriter() { discard(); }

    bool open() { return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate); }
    bool write(const QByteArray &chunk) { return m_file.write(chunk) == chunk.size(); }
    QString errorString() const { return m_file.errorString(); }

    // Closes the file and renames it over the package's name.
    bool commit(QString *error)
    {
        m_file.flush();
        const bool written = m_file.error() == QFileDevice::NoError;
        m_file.close();
        if (!written) {
            *error = m_file.errorString();
            return false;
        }
        if (std::rename(QFile::encodeName(m_file.fileName()).constData(),
                        QFile::encodeName(m_finalPath).constData()) != 0) {
            *error = systemErrorText(errno);
            return false;
        }
        m_committed = true;
        return true;
    }

    void discard()
    {
        if (m_committed)
            return;
        m_file.close();
        QFile::remove(m_file.fileName());
    }

private:
    QString m_finalPath;
    QFile m_file;
    bool m_committed = false;
};

} // namespace

ContentServer::ContentServer(ContentSettings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings)), m_network(new QNetworkAccessManager(this))
{
}

QFuture<ManifestResponse> ContentServer::fetchManifest()
{
    auto promise = startedPromise<ManifestResponse>();
    QNetworkReply *reply = m_network->get(QNetworkRequest(m_settings.manifestUrl()));
    connect(reply, &QNetworkReply::finished, this, [reply, promise] {
        reply->deleteLater();
        try {
            const int status = statusOrThrow(reply);
            succeed(promise, ManifestResponse{status, reply->readAll()});
        } catch (const RequestError &error) {
            fail(promise, error.message());
        }
    });
    return promise->future();
}

QFuture<SizeResponse> ContentServer::packageSize(int number)
{
    auto promise = startedPromise<SizeResponse>();
    QNetworkReply *reply = m_network->head(QNetworkRequest(m_settings.packageUrl(number)));
    connect(reply, &QNetworkReply::finished, this, [reply, promise] {
        reply->deleteLater();
        try {
            const int status = statusOrThrow(reply);
            // Header names are matched regardless of case.
            const QByteArray length = reply->hasRawHeader("content-length") ? reply->rawHeader("content-length")
                                                                              : QByteArray();
            succeed(promise, SizeResponse{status, length});
        } catch (const RequestError &error) {
            fail(promise, error.message());
        }
    });
    return promise->future();
}

QFuture<DownloadResponse> ContentServer::downloadPackage(int number, const QString &folder, ChunkCallback onChunk,
                                                         std::optional<PackageDigest> expected)
{
    Q_UNUSED(expected);
    auto promise = startedPromise<DownloadResponse>();
    QNetworkRequest request(m_settings.packageUrl(number));
    // The bytes as stored: a length check on a decoded body would not hold.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply *reply = m_network->get(request);
    // Bounded: the body goes to disk as it comes, whatever the network's pace.
    reply->setReadBufferSize(kReadBufferSize);

    struct Download
    {
        DownloadResponse response;
        std::unique_ptr<PackageWriter> writer;
        bool done = false;
    };
    auto state = std::make_shared<Download>();
    const QString finalPath = folder + QStringLiteral("/k%1.zip").arg(number);

    auto finish = [reply, promise, state](const std::optional<QString> &error) {
        if (state->done)
            return;
        state->done = true;
        reply->disconnect();
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
        if (error) {
            state->writer.reset(); // removes the partial file
            fail(promise, *error);
        } else {
            succeed(promise, state->response);
        }
    };

    auto drain = [reply, state, onChunk, finish] {
        while (!state->done && reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(kReadBufferSize);
            if (!state->writer->write(chunk)) {
                finish(QStringLiteral("écriture impossible : %1").arg(state->writer->errorString()));
                return;
            }
            state->response.receivedBytes += chunk.size();
            if (onChunk)
                onChunk(state->response.receivedBytes, state->response.declaredLength);
        }
    };

    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, state, finalPath, finish] {
        if (state->done || state->writer)
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        state->response.status = status.toInt();
        if (state->response.status != 200)
            return; // nothing is written for another status

        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        state->response.declaredLength = length.isValid() ? length.toLongLong() : 0;
        state->writer = std::make_unique<PackageWriter>(finalPath);
        if (!state->writer->open())
            finish(QStringLiteral("impossible d'écrire %1 : %2").arg(finalPath, state->writer->errorString()));
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, state, drain] {
        if (state->writer)
            drain();
        else
            reply->readAll(); // an error page: not kept
    });
    connect(reply, &QNetworkReply::finished, this, [reply, state, drain, finish] {
        if (state->done)
            return;
        if (state->writer)
            drain();
        if (state->done)
            return;
        try {
            state->response.status = statusOrThrow(reply);
        } catch (const RequestError &error) {
            finish(error.message());
            return;
        }
        if (state->response.status != 200 || !state->writer) {
            finish(std::nullopt);
            return;
        }
        const DownloadResponse &response = state->response;
        if (response.declaredLength > 0 && response.receivedBytes != response.declaredLength) {
            finish(QStringLiteral("téléchargement incomplet : %1 octets reçus sur %2")
                       .arg(response.receivedBytes)
                       .arg(response.declaredLength));
            return;
        }
        QString error;
        if (!state->writer->commit(&error)) {
            finish(QStringLiteral("impossible d'enregistrer le paquet : %1").arg(error));
            return;
        }
        finish(std::nullopt);
    });
    return promise->future();
}

std::optional<QString> readLocalVersionText(const QString &libraryFolder)
{
    QFile copy(libraryFolder + QStringLiteral("/update.json"));
    if (!copy.exists())
        return std::nullopt;
    if (!copy.open(QIODevice::ReadOnly))
        throw ManifestError("copie locale illisible : " + copy.errorString().toStdString());
    const QByteArray bytes = copy.readAll();
    if (!QUtf8StringView(bytes).isValidUtf8())
        throw ManifestError("copie locale illisible : texte UTF-8 invalide");
    return manifestVersionText(bytes);
}

void storeLocalCopy(const QString &libraryFolder, const QByteArray &body)
{
    // The body is read as UTF-8 text and stored as such: a stray byte becomes
    // U+FFFD, so the copy always reads back.
    const QByteArray text = QString::fromUtf8(body).toUtf8();
    QSaveFile copy(libraryFolder + QStringLiteral("/update.json"));
    if (!copy.open(QIODevice::WriteOnly) || copy.write(text) != text.size() || !copy.commit())
        throw RequestError(QStringLiteral("impossible d'enregistrer update.json : %1").arg(copy.errorString()));
}

} // namespace vexalo
