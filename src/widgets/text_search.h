#pragma once

#include <bit>
#include <cstddef>
#include <string_view>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VEXALO_TEXT_SEARCH_SSE2 1
#endif

namespace vexalo {

// A search for one needle through many short texts, one after another (the
// titles of a library, end to end): eight characters at a time are compared
// with the needle's first and last ones, and only the places where both agree
// are checked further. No set-up is repeated from one text to the next.
class TextSearch
{
public:
    // How many characters past the end of a text a search may read (never
    // use). Whatever is searched is followed by at least as many readable
    // characters, whatever they hold.
    static constexpr std::ptrdiff_t kOverread = 8;

    // needle is not empty and outlives the search.
    explicit TextSearch(std::u16string_view needle)
        : m_needle(needle)
#ifdef VEXALO_TEXT_SEARCH_SSE2
        , m_first(_mm_set1_epi16(short(needle.front())))
        , m_last(_mm_set1_epi16(short(needle.back())))
#endif
    {
    }

    // Where the needle first occurs in text[from, to), or -1.
    std::ptrdiff_t find(const char16_t *text, std::ptrdiff_t from, std::ptrdiff_t to) const
    {
        const auto length = std::ptrdiff_t(m_needle.size());
#ifdef VEXALO_TEXT_SEARCH_SSE2
        for (std::ptrdiff_t i = from; i + length <= to; i += 8) {
            // Lanes whose character is the needle's first and whose character
            // length - 1 further on is its last. Both loads may read past
            // `to`, within the overread.
            const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
            const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i + length - 1));
            const __m128i both = _mm_and_si128(_mm_cmpeq_epi16(starts, m_first), _mm_cmpeq_epi16(ends, m_last));
            // Two bits per 16-bit lane; the even one is enough.
            for (unsigned mask = unsigned(_mm_movemask_epi8(both)) & 0x5555u; mask != 0; mask &= mask - 1) {
                const std::ptrdiff_t at = i + std::countr_zero(mask) / 2;
                if (at + length > to)
                    return -1; // this lane and the ones after it run past the text
                if (middleMatches(text + at))
                    return at;
            }
        }
        return -1;
#else
        if (to - from < length)
            return -1;
        const size_t at = std::u16string_view(text + from, size_t(to - from)).find(m_needle);
        return at == std::u16string_view::npos ? -1 : from + std::ptrdiff_t(at);
#endif
    }

    bool within(const char16_t *text, std::ptrdiff_t from, std::ptrdiff_t to) const
    {
        return find(text, from, to) >= 0;
    }

private:
    // Whether the characters between the needle's first and last are those
    // at `at`.
    bool middleMatches(const char16_t *at) const
    {
        for (size_t i = 1; i + 1 < m_needle.size(); ++i) {
            if (at[i] != m_needle[i])
                return false;
        }
        return true;
    }

    std::u16string_view m_needle;
#ifdef VEXALO_TEXT_SEARCH_SSE2
    __m128i m_first;
    __m128i m_last;
#endif
};

} // namespace vexalo
