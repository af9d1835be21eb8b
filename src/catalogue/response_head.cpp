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

} // namespace

void ResponseHead::addLine(QByteArrayView line)
{
    line = line.trimmed();
    if (line.isEmpty())
        return;
    if (line.startsWith("HTTP/")) { // "HTTP/1.1 200 OK", "HTTP/2 206"
        m_headers.clear();
        const qsizetype space = line.indexOf(' ');
        const QByteArrayView code = space < 0 ? QByteArrayView() : line.sliced(space + 1).first(
                                        std::min<qsizetype>(3, line.size() - space - 1));
        const qint64 status = code.size() == 3 ? decimal(code) : -1;
        m_status = status < 0 ? 0 : int(status);
        return;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return;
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
