#include "catalogue/package_transfer.h"

#include "catalogue/catalogue_error.h"

namespace vexalo {

namespace {

template<typename Error>
std::exception_ptr failure(const QString &message)
{
    return std::make_exception_ptr(Error(message));
}

constexpr qsizetype kBlockSize = Sha256Pipeline::kBlockSize;

} // namespace

PackageTransfer::PackageTransfer(QUrl url, const QString &folder, int number, std::optional<PackageDigest> expected,
                                 std::shared_ptr<ProgressRelay> progress,
                                 TransferCompletion<DownloadResponse> completion)
    : m_url(std::move(url)), m_package(folder, number), m_expected(std::move(expected)),
      m_progress(std::move(progress)), m_completion(std::move(completion))
{
    if (m_expected && m_expected->sha256.isEmpty() && m_expected->size < 0)
        m_expected.reset();
}

PackageTransfer::~PackageTransfer()
{
    // Abandoned while writing (the worker stopped): what arrived stays in
    // the part for a later resumption.
    if (m_mode == Mode::Write && !m_error)
        writeBlock();
    curl_slist_free_all(m_headers);
}

void PackageTransfer::configure(CURL *easy)
{
    m_head = {};
    m_mode = Mode::Undecided;
    m_restart = false;
    m_error = nullptr;
    m_discardOnError = false;
    m_hash.reset();
    m_block.clear();
    m_received = 0;
    m_declared = 0;
    curl_slist_free_all(m_headers);
    m_headers = nullptr;

    if (!m_restarted) {
        // What an earlier transfer left is resumed when it has bytes, the
        // validator of the response they came from, and is not already as
        // long as the whole package.
        const qint64 size = m_package.existingSize();
        const QByteArray validator = m_package.storedValidator();
        const bool tooLong = m_expected && m_expected->size >= 0 && size >= m_expected->size;
        m_resumeFrom = 0;
        m_resumeValidator.clear();
        m_resumeHash.reset();
        if (size > 0 && !validator.isEmpty() && !tooLong) {
            m_resumeFrom = size;
            m_resumeValidator = validator;
        }
        // The part's bytes are hashed now, before the request goes out: once
        // the server answers, its body is read without a pause, however
        // large the part and slow the disk. A part that cannot be read whole
        // is not resumed.
        if (m_resumeFrom > 0 && checksDigest()) {
            Sha256 hash;
            if (m_package.hashExisting(m_resumeFrom, hash, stopFlag()) && !stopRequested()) {
                m_resumeHash = std::move(hash);
            } else {
                m_resumeFrom = 0;
                m_resumeValidator.clear();
            }
        }
    }

    curl_easy_setopt(easy, CURLOPT_URL, m_url.toEncoded().constData());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    if (m_resumeFrom > 0) {
        curl_easy_setopt(easy, CURLOPT_RANGE, QByteArray::number(m_resumeFrom).append('-').constData());
        // The server sends the rest only while it still has the same bytes;
        // otherwise the whole package, with 200.
        m_headers = curl_slist_append(m_headers, ("If-Range: " + m_resumeValidator).constData());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_headers);
    }
}

bool PackageTransfer::onHeader(QByteArrayView line)
{
    m_head.addLine(line);
    return true;
}

bool PackageTransfer::onBody(QByteArrayView data)
{
    if (m_mode == Mode::Undecided && !begin())
        return false;
    if (m_mode == Mode::Discard)
        return true;

    m_received += data.size();
    if (m_expected && m_expected->size >= 0 && m_received > m_expected->size) {
        m_error = failure<IntegrityError>(integrityFailure({}));
        m_discardOnError = true;
        return false;
    }
    if (!append(data))
        return false;
    m_progress->report(m_received, m_declared);
    return true;
}

bool PackageTransfer::append(QByteArrayView data)
{
    while (!data.isEmpty()) {
        if (m_block.capacity() == 0) {
            if (m_hash)
                m_block = m_hash->takeBlock();
            else
                m_block.reserve(size_t(kBlockSize));
        }
        const qsizetype room = kBlockSize - qsizetype(m_block.size());
        const qsizetype taken = std::min(room, data.size());
        m_block.insert(m_block.end(), data.data(), data.data() + taken);
        data = data.sliced(taken);
        if (qsizetype(m_block.size()) == kBlockSize && !writeBlock())
            return false;
    }
    return true;
}

bool PackageTransfer::writeBlock()
{
    if (m_block.empty())
        return true;
    FileFailure error;
    if (!m_package.write(QByteArrayView(m_block.data(), qsizetype(m_block.size())), &error)) {
        m_block.clear(); // the part keeps what reached it, and no more
        failLocal(error);
        return false;
    }
    if (m_hash) {
        m_hash->push(std::move(m_block));
        m_block = {};
    } else {
        m_block.clear(); // keeps its room
    }
    return true;
}

void PackageTransfer::failLocal(const FileFailure &error)
{
    // A full disk keeps the part and its validator: the download goes on from
    // there once room has been made. Any other failure leaves nothing.
    if (error.diskFull) {
        m_error = failure<DiskFullError>(error.message);
        m_discardOnError = false;
    } else {
        m_error = failure<LocalFileError>(error.message);
        m_discardOnError = true;
    }
}

bool PackageTransfer::begin()
{
    switch (m_head.status()) {
    case 200:
        return beginFresh();
    case 206:
        return beginResumed();
    case 416:
        if (m_resumeFrom > 0) {
            // The part no longer fits the package: start over.
            m_restart = true;
            return false;
        }
        [[fallthrough]];
    default:
        // Another status: nothing is written, and an earlier part stays.
        m_mode = Mode::Discard;
        return true;
    }
}

bool PackageTransfer::beginFresh()
{
    FileFailure error;
    if (!m_package.openFresh(m_head.validator(), &error)) {
        failLocal(error);
        m_discardOnError = true; // nothing of ours in it
        return false;
    }
    m_mode = Mode::Write;
    m_received = 0;
    m_declared = std::max<qint64>(m_head.contentLength(), 0);
    m_resumeHash.reset(); // the whole package comes: the part's hash is of no use
    if (checksDigest())
        m_hash = std::make_unique<Sha256Pipeline>();
    return true;
}

bool PackageTransfer::beginResumed()
{
    const auto range = parseContentRange(m_head.value("content-range"));
    if (m_resumeFrom == 0 || !range) {
        m_error = failure<RequestError>(
            QStringLiteral("Échec de la requête %1 : réponse partielle inattendue").arg(m_url.toString()));
        return false;
    }
    // The rest of other bytes, or not from where the part ends: start over.
    // The validator is compared with the header of its own kind.
    const bool etag = m_resumeValidator.startsWith('"');
    const QByteArray validator = m_head.value(etag ? "etag" : "last-modified");
    if (range->first != m_resumeFrom || (!validator.isEmpty() && validator != m_resumeValidator)) {
        m_restart = true;
        return false;
    }
    if (checksDigest() && !m_resumeHash) {
        m_restart = true; // the part's bytes could not be checked
        return false;
    }
    FileFailure error;
    if (!m_package.openAppend(m_resumeFrom, &error)) {
        failLocal(error);
        return false;
    }
    m_mode = Mode::Write;
    m_received = m_resumeFrom;
    const qint64 length = m_head.contentLength();
    m_declared = range->total >= 0 ? range->total : (length >= 0 ? m_resumeFrom + length : 0);
    if (checksDigest())
        m_hash = std::make_unique<Sha256Pipeline>(std::move(*m_resumeHash));
    m_resumeHash.reset();
    m_progress->report(m_received, m_declared);
    return true;
}

bool PackageTransfer::onEnd(const TransferEnd &end)
{
    if (end.ok && m_mode == Mode::Undecided)
        begin(); // a response without a body

    if (m_restart && !m_restarted) {
        m_package.discard();
        m_restarted = true;
        m_resumeFrom = 0;
        m_resumeValidator.clear();
        m_resumeHash.reset();
        return true;
    }
    if (m_restart) {
        m_error = failure<RequestError>(
            QStringLiteral("Échec de la requête %1 : réponse partielle incohérente").arg(m_url.toString()));
    }
    if (m_error)
        return endWithError();
    if (!end.ok) {
        // Bytes that came stay for the next transfer to resume.
        m_hash.reset();
        if (m_mode == Mode::Write) {
            writeBlock();
            m_package.keepIfResumable();
        }
        fail(failure<RequestError>(end.failure));
        return false;
    }
    if (m_mode == Mode::Discard) {
        m_completion.succeed(DownloadResponse{m_head.status(), 0, 0}, [progress = m_progress] { progress->close(); });
        return false;
    }

    if (!writeBlock())
        return endWithError();
    if (m_declared > 0 && m_received != m_declared) {
        m_hash.reset();
        m_package.keepIfResumable();
        fail(failure<RequestError>(QStringLiteral("Échec de la requête %1 : téléchargement incomplet, %2 octets "
                                                  "reçus sur %3")
                                       .arg(m_url.toString())
                                       .arg(m_received)
                                       .arg(m_declared)));
        return false;
    }
    const QByteArray digest = m_hash ? m_hash->finish() : QByteArray();
    m_hash.reset();
    const QString mismatch = integrityFailure(digest);
    if (!mismatch.isEmpty()) {
        m_package.discard();
        fail(failure<IntegrityError>(mismatch));
        return false;
    }
    // Only a part that is whole and on disk takes the package's name.
    FileFailure error;
    if (!m_package.close(&error) || !m_package.commit(&error)) {
        m_package.discard();
        fail(error.diskFull ? failure<DiskFullError>(error.message) : failure<LocalFileError>(error.message));
        return false;
    }
    // The whole package is there: for the caller it is a 200, also when its
    // end came as 206 after a resumption.
    const DownloadResponse response{200, m_declared, m_received};
    m_completion.succeed(response, [progress = m_progress, response] {
        progress->deliverFinal(response.receivedBytes, response.declaredLength);
    });
    return false;
}

bool PackageTransfer::endWithError()
{
    m_hash.reset();
    if (m_discardOnError)
        m_package.discard();
    else
        m_package.keepIfResumable();
    fail(m_error);
    return false; // no new attempt
}

QString PackageTransfer::integrityFailure(const QByteArray &digest)
{
    if (!m_expected)
        return {};
    if (m_expected->size >= 0 && m_received != m_expected->size) {
        return QStringLiteral("Le paquet %1 reçu ne correspond pas au catalogue : %2 octets au lieu de %3")
            .arg(m_package.finalName())
            .arg(m_received)
            .arg(m_expected->size);
    }
    if (checksDigest() && digest != m_expected->sha256.toLower()) {
        return QStringLiteral("Le paquet %1 reçu ne correspond pas au catalogue : son empreinte SHA-256 diffère")
            .arg(m_package.finalName());
    }
    return {};
}

void PackageTransfer::fail(std::exception_ptr error)
{
    m_completion.fail(std::move(error), [progress = m_progress] { progress->close(); });
}

} // namespace vexalo
