#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>
#include <utility>

namespace vexalo {

// The status and headers of the response being received, fed line by line as
// they arrive. A status line starts a new head, so after redirects and
// interim answers the head is the final response's. A head keeps at most a
// couple of hundred headers and 64 KiB of them, whatever it is fed.
class ResponseHead
{
public:
    void addLine(QByteArrayView line);

    int status() const { return m_status; }
    // A header's value, its name matched without regard to case; null when
    // the response has no such header.
    QByteArray value(QByteArrayView name) const;
    // The declared body length, or -1 when none is declared.
    qint64 contentLength() const;
    // What identifies this version of the resource for a later If-Range: a
    // strong ETag, else Last-Modified; empty when there is neither.
    QByteArray validator() const;

private:
    int m_status = 0;
    QList<std::pair<QByteArray, QByteArray>> m_headers; // names in lower case
    qsizetype m_storedBytes = 0;
};

// "bytes first-last/total" of a 206 answer; total is -1 when given as "*".
struct ContentRange
{
    qint64 first = -1;
    qint64 last = -1;
    qint64 total = -1;
};
std::optional<ContentRange> parseContentRange(QByteArrayView value);

} // namespace vexalo
