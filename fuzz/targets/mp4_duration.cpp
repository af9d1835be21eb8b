// The MP4 movie-header reader on any bytes, as a video from the content
// server may hold: it reads only inside the file, a bounded number of times,
// and a duration it gives is a real song's.
#include "fuzz_check.h"
#include "party/mp4_duration.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

class MemorySource : public vexalo::ByteSource
{
public:
    MemorySource(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    std::uint64_t size() const override { return m_size; }
    bool read(std::uint64_t offset, void *into, std::size_t count) override
    {
        ++reads;
        FUZZ_CHECK(offset <= m_size && count <= m_size - offset, "read outside the file");
        std::memcpy(into, m_data + offset, count);
        return true;
    }
    int reads = 0;

private:
    const uint8_t *m_data;
    size_t m_size;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MemorySource source(data, size);
    const std::optional<double> seconds = vexalo::mp4Duration(source);
    // Two reads a box at most (its size on 64 bits), then the header's two.
    FUZZ_CHECK(source.reads <= 2 * vexalo::kMp4MostBoxes + 2, "too many reads");
    if (seconds) {
        FUZZ_CHECK(std::isfinite(*seconds), "duration not finite");
        FUZZ_CHECK(*seconds > 0 && *seconds <= vexalo::kMp4LongestSeconds, "duration out of range");
    }
    return 0;
}
