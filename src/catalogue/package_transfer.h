#pragma once

#include "catalogue/content_server.h"
#include "catalogue/http_worker.h"
#include "catalogue/manifest.h"
#include "catalogue/partial_package.h"
#include "catalogue/progress_relay.h"
#include "catalogue/response_head.h"
#include "catalogue/sha256.h"
#include "catalogue/transfer_completion.h"

#include <QUrl>

#include <exception>
#include <optional>

namespace vexalo {

// GET of one package into the library folder, resumed from what an earlier
// transfer left when the server still serves the same bytes, and checked
// against the manifest's digest as it arrives: the body is written in blocks,
// and each block is hashed on a thread of its own while the next arrives.
class PackageTransfer : public HttpTransfer
{
public:
    PackageTransfer(QUrl url, const QString &folder, int number, std::optional<PackageDigest> expected,
                    std::shared_ptr<ProgressRelay> progress, TransferCompletion<DownloadResponse> completion);
    ~PackageTransfer() override;

    void configure(CURL *easy) override;
    bool onHeader(QByteArrayView line) override;
    bool onBody(QByteArrayView data) override;
    bool onEnd(const TransferEnd &end) override;

private:
    enum class Mode { Undecided, Discard, Write };

    bool checksDigest() const { return m_expected && !m_expected->sha256.isEmpty(); }
    // Decides, once the body starts (or the response ends), what it means.
    bool begin();
    bool beginFresh();
    bool beginResumed();
    // Adds body bytes to the block, writing (and hashing) each full block.
    bool append(QByteArrayView data);
    bool writeBlock();
    void failLocal(const FileFailure &failure);
    void fail(std::exception_ptr error);
    // Ends the transfer on m_error: the part goes, or stays to resume.
    bool endWithError();
    QString integrityFailure(const QByteArray &digest);

    QUrl m_url;
    PartialPackage m_package;
    std::optional<PackageDigest> m_expected;
    std::shared_ptr<ProgressRelay> m_progress;
    TransferCompletion<DownloadResponse> m_completion;
    curl_slist *m_headers = nullptr;

    // Where this attempt starts: 0, or the size of the part it resumes, with
    // the hash of the part's bytes, made before the request went out.
    qint64 m_resumeFrom = 0;
    QByteArray m_resumeValidator;
    std::optional<Sha256> m_resumeHash;
    bool m_restarted = false;

    // The present attempt.
    ResponseHead m_head;
    Mode m_mode = Mode::Undecided;
    bool m_restart = false; // start again from zero, without the part
    std::exception_ptr m_error;
    bool m_discardOnError = false;
    std::unique_ptr<Sha256Pipeline> m_hash; // with a digest to check
    Sha256Pipeline::Block m_block;          // received, not yet written
    qint64 m_received = 0; // of the whole package, resumed bytes included
    qint64 m_declared = 0; // the whole package's declared length; 0 when unknown
};

} // namespace vexalo
