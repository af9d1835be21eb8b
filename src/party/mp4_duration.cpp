#include "party/mp4_duration.h"

#include <cmath>

namespace vexalo {

namespace {

constexpr std::uint32_t fourCc(const char (&name)[5])
{
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16
           | std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

std::uint64_t bigEndian(const std::uint8_t *bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

struct Box
{
    std::uint64_t start = 0;
    std::uint64_t headerSize = 0;
    std::uint64_t size = 0;
    std::uint32_t type = 0;

    std::uint64_t contentStart() const { return start + headerSize; }
    std::uint64_t end() const { return start + size; }
};

// The header of the box at offset, which must end by end (offset <= end).
std::optional<Box> boxAt(ByteSource &source, std::uint64_t offset, std::uint64_t end)
{
    std::uint8_t header[16];
    if (end - offset < 8 || !source.read(offset, header, 8))
        return std::nullopt;
    Box box{offset, 8, bigEndian(header, 4), std::uint32_t(bigEndian(header + 4, 4))};
    if (box.size == 1) {
        // The size follows on 64 bits.
        if (end - offset < 16 || !source.read(offset + 8, header + 8, 8))
            return std::nullopt;
        box.headerSize = 16;
        box.size = bigEndian(header + 8, 8);
    } else if (box.size == 0) {
        box.size = end - offset; // up to the end of what holds it
    }
    if (box.size < box.headerSize || box.size > end - offset)
        return std::nullopt;
    return box;
}

// The first box of that type among those in [from, end).
std::optional<Box> findBox(ByteSource &source, std::uint64_t from, std::uint64_t end, std::uint32_t type,
                           int &boxesLeft)
{
    while (from < end && boxesLeft > 0) {
        --boxesLeft;
        const std::optional<Box> box = boxAt(source, from, end);
        if (!box)
            return std::nullopt;
        if (box->type == type)
            return box;
        from = box->end();
    }
    return std::nullopt;
}

} // namespace

std::optional<double> mp4Duration(ByteSource &source)
{
    int boxesLeft = kMp4MostBoxes;
    const std::optional<Box> movie = findBox(source, 0, source.size(), fourCc("moov"), boxesLeft);
    if (!movie)
        return std::nullopt;
    const std::optional<Box> header = findBox(source, movie->contentStart(), movie->end(), fourCc("mvhd"), boxesLeft);
    if (!header)
        return std::nullopt;

    // A full box: version and flags, then creation and modification times,
    // the time scale and the duration, on 32 bits (version 0) or with the
    // times and duration on 64 (version 1).
    std::uint8_t fields[32];
    const std::uint64_t available = header->size - header->headerSize;
    if (available < 4 || !source.read(header->contentStart(), fields, 4))
        return std::nullopt;
    const int version = fields[0];
    if (version > 1)
        return std::nullopt;
    const int timeSize = version == 1 ? 8 : 4;
    const std::uint64_t needed = 4 + 2 * std::uint64_t(timeSize) + 4 + std::uint64_t(timeSize);
    if (available < needed || !source.read(header->contentStart() + 4, fields + 4, std::size_t(needed - 4)))
        return std::nullopt;
    const std::uint8_t *scaleField = fields + 4 + 2 * timeSize;
    const std::uint64_t timeScale = bigEndian(scaleField, 4);
    const std::uint64_t duration = bigEndian(scaleField + 4, timeSize);
    const std::uint64_t unknown = version == 1 ? ~std::uint64_t(0) : 0xffffffffu;
    if (timeScale == 0 || duration == 0 || duration == unknown)
        return std::nullopt;
    const double seconds = double(duration) / double(timeScale);
    if (!std::isfinite(seconds) || seconds > kMp4LongestSeconds)
        return std::nullopt;
    return seconds;
}

} // namespace vexalo
