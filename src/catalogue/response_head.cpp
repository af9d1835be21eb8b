#include "catalogue/response_head.h"

namespace vexalo {

namespace {

// A whole non-negative decimal number, or -1.
qint64 decimal(QByteArrayView text)
{
    text = text.trimmed();
    if (text.isEmpty() || text.size() > 18)
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// What one head keeps at most: a server may send any number of lines, the
// head stays small. The headers read are among the first of any real head.
constexpr qsizetype kMaxHeaders = 200;
constexpr qsizetype kMaxHeadBytes = 64 * 1024;

// The three digits of a status line's code, followed by a space or nothing;
// -1 otherwise.
int statusCode(QByteArrayView line)
{
    const qsizetype space = line.indexOf(' ');
    if (space < 0)
        return -1;
    const QByteArrayView rest = line.sliced(space + 1);
    if (rest.size() < 3 || (rest.size() > 3 && rest[3] != ' '))
        return -1;
    const qint64 code = decimal(rest.first(3));
    return code < 0 ? -1 : int(code);
}

} // namespace

void ResponseHead::addLine(QByteArrayView line)
{
    // A line folded onto the one before it (obsolete in HTTP/1.1) is no
    // header of its own; the value it continues is taken as it stands.
    if (line.startsWith(' ') || line.startsWith('\t'))
        return;
    line = line.trimmed();
    if (line.isEmpty())
        return;
    if (line.startsWith("HTTP/")) { // "HTTP/1.1 200 OK", "HTTP/2 206"
        m_headers.clear();
        m_storedBytes = 0;
        const int status = statusCode(line);
        m_status = status < 0 ? 0 : status;
        return;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || m_headers.size() >= kMaxHeaders || m_storedBytes + line.size() > kMaxHeadBytes)
        return;
    m_storedBytes += line.size();
    m_headers.append({line.first(colon).trimmed().toByteArray().toLower(), line.sliced(colon + 1).trimmed().toByteArray()});
}

QByteArray ResponseHead::value(QByteArrayView name) const
{
    const QByteArray wanted = name.toByteArray().toLower();
    for (const auto &[key, value] : m_headers) {
        if (key == wanted)
            return value.isNull() ? QByteArray("") : value;
    }
    return {};
}

qint64 ResponseHead::contentLength() const
{
    const QByteArray length = value("content-length");
    return length.isNull() ? -1 : decimal(length);
}

QByteArray ResponseHead::validator() const
{
    const QByteArray etag = value("etag");
    // A weak ETag cannot serve in If-Range, which compares strongly.
    if (etag.size() >= 2 && etag.startsWith('"') && etag.endsWith('"'))
        return etag;
    const QByteArray modified = value("last-modified");
    return modified.isEmpty() ? QByteArray() : modified;
}

std::optional<ContentRange> parseContentRange(QByteArrayView value)
{
    value = value.trimmed();
    if (!value.startsWith("bytes "))
        return std::nullopt;
    value = value.sliced(6).trimmed();
    const qsizetype dash = value.indexOf('-');
    const qsizetype slash = value.indexOf('/');
    if (dash <= 0 || slash <= dash)
        return std::nullopt;
    ContentRange range;
    range.first = decimal(value.first(dash));
    range.last = decimal(value.sliced(dash + 1, slash - dash - 1));
    const QByteArrayView total = value.sliced(slash + 1).trimmed();
    range.total = total == "*" ? -1 : decimal(total);
    if (range.first < 0 || range.last < range.first || (total != "*" && range.total <= range.last))
        return std::nullopt;
    return range;
}

} // namespace vexalo
