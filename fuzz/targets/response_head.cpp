// The response-head parser on any bytes, fed line by line as a transfer
// delivers them; then every reading the downloader makes of it.
#include "catalogue/response_head.h"
#include "fuzz_check.h"

#include <cstdint>

namespace {

void checkRange(const std::optional<vexalo::ContentRange> &range)
{
    if (!range)
        return;
    FUZZ_CHECK(range->first >= 0, "range starts before 0");
    FUZZ_CHECK(range->last >= range->first, "range ends before it starts");
    FUZZ_CHECK(range->total == -1 || range->total > range->last, "range ends past the total");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    vexalo::ResponseHead head;
    qsizetype start = 0;
    while (start <= input.size()) {
        qsizetype end = input.indexOf('\n', start);
        if (end < 0)
            end = input.size();
        const QByteArrayView line = input.sliced(start, end - start);
        head.addLine(line);
        checkRange(vexalo::parseContentRange(line));
        start = end + 1;
    }

    FUZZ_CHECK(head.status() >= 0 && head.status() <= 999, "status out of range");
    FUZZ_CHECK(head.contentLength() >= -1, "negative body length");
    const QByteArray validator = head.validator();
    FUZZ_CHECK(validator.isEmpty() || validator == head.value("ETag") || validator == head.value("last-modified"),
               "validator is neither the ETag nor Last-Modified");
    checkRange(vexalo::parseContentRange(head.value("Content-Range")));
    // A name taken from the input itself, in any case.
    const qsizetype colon = input.indexOf(':');
    if (colon > 0)
        (void)head.value(input.first(std::min<qsizetype>(colon, 64)));
    return 0;
}
