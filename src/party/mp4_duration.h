#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vexalo {

// Where the bytes of an MP4 file are read from: the file itself, or memory.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Reads exactly count bytes at offset (offset + count <= size()); false when it cannot.
    virtual bool read(std::uint64_t offset, void *into, std::size_t count) = 0;
};

// Boxes the reader looks at, at most, before it gives up: an MP4 as
// encoders write it holds a handful at the top and a few in "moov" before
// "mvhd".
inline constexpr int kMp4MostBoxes = 64;
// The longest duration taken for a song; a header that says more is wrong.
inline constexpr double kMp4LongestSeconds = 24 * 3600;

// How long the video of an MP4 (ISO base media) file lasts, in seconds, as
// its movie header says (box "mvhd" in box "moov": the duration over the
// time scale). Only box headers are read on the way, and that header; no
// more than kMp4MostBoxes of them. Nothing when the file holds no such box,
// its boxes do not fit in one another or in the file, or the header gives no
// duration (zero, unknown, or no time scale).
std::optional<double> mp4Duration(ByteSource &source);

} // namespace vexalo
