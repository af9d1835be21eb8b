// The manifest reader on any bytes: an unreadable manifest must come out as
// ManifestError and nothing else; no input may crash it.
//
// Byte mutations alone almost never make a valid manifest much deeper, yet
// depth is what a recursive reader fails on. So one mutation in eight wraps
// one array or object of the input in many more levels, keeping it valid.
#include "catalogue/manifest.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t maxSize);

namespace {

// Where the value opened at data[open] ends (just past its closing bracket),
// or 0 when it is not closed. Brackets inside strings do not count.
size_t valueEnd(const uint8_t *data, size_t size, size_t open)
{
    size_t depth = 0;
    bool inString = false;
    for (size_t i = open; i < size; ++i) {
        const uint8_t c = data[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if ((c == ']' || c == '}') && --depth == 0) {
            return i + 1;
        }
    }
    return 0;
}

size_t wrapDeeper(uint8_t *data, size_t size, size_t maxSize, std::minstd_rand &random)
{
    const auto start = std::uniform_int_distribution<size_t>(0, size - 1)(random);
    const auto found = std::find_if(data + start, data + size, [](uint8_t c) { return c == '[' || c == '{'; });
    if (found == data + size)
        return 0;
    const size_t open = size_t(found - data);
    const size_t end = valueEnd(data, size, open);
    if (end == 0)
        return 0;
    const bool asObject = random() % 2;
    const std::string before = asObject ? "{\"a\":" : "[";
    const std::string after = asObject ? "}" : "]";
    const size_t room = (maxSize - size) / (before.size() + after.size());
    if (room == 0)
        return 0;
    // Levels on a logarithmic scale, a few as often as thousands, up to 16,384:
    // deep enough to overflow the stack of a recursive reader under the
    // sanitizers, shallow enough to keep the runs fast.
    const int bits = std::uniform_int_distribution<int>(0, 14)(random);
    const size_t levels = std::min(room, std::max<size_t>(1, random() % (size_t(1) << bits)));
    std::string wrapped(reinterpret_cast<const char *>(data), open);
    for (size_t i = 0; i < levels; ++i)
        wrapped += before;
    wrapped.append(reinterpret_cast<const char *>(data) + open, end - open);
    for (size_t i = 0; i < levels; ++i)
        wrapped += after;
    wrapped.append(reinterpret_cast<const char *>(data) + end, size - end);
    std::memcpy(data, wrapped.data(), wrapped.size());
    return wrapped.size();
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t maxSize, unsigned int seed)
{
    std::minstd_rand random(seed);
    if (size > 0 && size < maxSize && random() % 8 == 0) {
        if (const size_t wrapped = wrapDeeper(data, size, maxSize, random))
            return wrapped;
    }
    return LLVMFuzzerMutate(data, size, maxSize);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray json = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const QString version = vexalo::manifestVersionText(json);
        const int number = vexalo::versionNumber(version);
        // A text that is a plain number reads as itself.
        bool ok = false;
        const int plain = version.toInt(&ok, 10);
        if (ok && !version.isEmpty() && version.at(0).isDigit() && version == QString::number(plain))
            FUZZ_CHECK(number == plain, "a plain whole number does not read as itself");
    } catch (const vexalo::ManifestError &) {
    }
    try {
        const auto digests = vexalo::manifestPackageDigests(json);
        for (auto it = digests.cbegin(); it != digests.cend(); ++it) {
            FUZZ_CHECK(it.key() > 0, "package number not positive");
            FUZZ_CHECK(it.value().size >= 0, "negative package size");
            FUZZ_CHECK(it.value().sha256.size() == 64, "hash not 64 digits");
            for (const char c : it.value().sha256)
                FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'), "hash not lower-case hexadecimal");
        }
    } catch (const vexalo::ManifestError &) {
    }
    return 0;
}
