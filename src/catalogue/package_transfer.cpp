#include "catalogue/package_transfer.h"

#include "catalogue/catalogue_error.h"

namespace vexalo {

namespace {

template<typename Error>
std::exception_ptr failure(const QString &message)
{
    return std::make_exception_ptr(Error(message));
}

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
        if (size > 0 && !validator.isEmpty() && !tooLong) {
            m_resumeFrom = size;
            m_resumeValidator = validator;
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

    QString error;
    if (!m_package.write(data, &error)) {
        m_error = failure<LocalFileError>(error);
        m_discardOnError = true;
        return false;
    }
    if (m_expected && m_expected->sha256.size())
        m_hash.add(data);
    m_received += data.size();
    if (m_expected && m_expected->size >= 0 && m_received > m_expected->size) {
        m_error = failure<IntegrityError>(integrityFailure());
        m_discardOnError = true;
        return false;
    }
    m_progress->report(m_received, m_declared);
    return true;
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
    QString error;
    if (!m_package.openFresh(m_head.validator(), &error)) {
        m_error = failure<LocalFileError>(error);
        m_discardOnError = true;
        return false;
    }
    m_mode = Mode::Write;
    m_received = 0;
    m_declared = std::max<qint64>(m_head.contentLength(), 0);
    m_hash.reset();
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
    QString error;
    if (!m_package.openAppend(m_resumeFrom, &error)
        || (m_expected && m_expected->sha256.size() && !m_package.hashExisting(m_hash, &error))) {
        m_error = failure<LocalFileError>(error);
        m_discardOnError = true;
        return false;
    }
    m_mode = Mode::Write;
    m_received = m_resumeFrom;
    const qint64 length = m_head.contentLength();
    m_declared = range->total >= 0 ? range->total : (length >= 0 ? m_resumeFrom + length : 0);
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
        return true;
    }
    if (m_restart) {
        m_error = failure<RequestError>(
            QStringLiteral("Échec de la requête %1 : réponse partielle incohérente").arg(m_url.toString()));
    }
    if (m_error) {
        if (m_discardOnError)
            m_package.discard();
        else
            m_package.keepIfResumable();
        fail(m_error);
        return false;
    }
    if (!end.ok) {
        // Bytes that came stay for the next transfer to resume.
        if (m_mode == Mode::Write)
            m_package.keepIfResumable();
        fail(failure<RequestError>(end.failure));
        return false;
    }
    if (m_mode == Mode::Discard) {
        m_completion.succeed(DownloadResponse{m_head.status(), 0, 0}, [progress = m_progress] { progress->close(); });
        return false;
    }

    QString error;
    if (!m_package.close(&error)) {
        m_package.discard();
        fail(failure<LocalFileError>(error));
        return false;
    }
    if (m_declared > 0 && m_received != m_declared) {
        m_package.keepIfResumable();
        fail(failure<RequestError>(QStringLiteral("Échec de la requête %1 : téléchargement incomplet, %2 octets "
                                                  "reçus sur %3")
                                       .arg(m_url.toString())
                                       .arg(m_received)
                                       .arg(m_declared)));
        return false;
    }
    const QString mismatch = integrityFailure();
    if (!mismatch.isEmpty()) {
        m_package.discard();
        fail(failure<IntegrityError>(mismatch));
        return false;
    }
    if (!m_package.commit(&error)) {
        m_package.discard();
        fail(failure<LocalFileError>(error));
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

QString PackageTransfer::integrityFailure()
{
    if (!m_expected)
        return {};
    if (m_expected->size >= 0 && m_received != m_expected->size) {
        return QStringLiteral("Le paquet %1 reçu ne correspond pas au catalogue : %2 octets au lieu de %3")
            .arg(m_package.finalName())
            .arg(m_received)
            .arg(m_expected->size);
    }
    if (!m_expected->sha256.isEmpty() && m_hash.hexDigest() != m_expected->sha256.toLower()) {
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
