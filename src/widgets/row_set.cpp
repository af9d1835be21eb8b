#include "widgets/row_set.h"

#include <algorithm>

namespace vexalo {

RowSet::RowSet(int bound) : m_words((std::size_t(std::max(bound, 0)) + 63) / 64), m_before(m_words.size()), m_bound(std::max(bound, 0))
{
}

RowSet RowSet::all(int bound)
{
    RowSet set(bound);
    std::fill(set.m_words.begin(), set.m_words.end(), ~std::uint64_t(0));
    if (set.m_bound % 64 != 0)
        set.m_words.back() = (std::uint64_t(1) << (set.m_bound % 64)) - 1;
    set.recount();
    return set;
}

void RowSet::recount()
{
    int count = 0;
    for (std::size_t w = 0; w < m_words.size(); ++w) {
        m_before[w] = count;
        count += std::popcount(m_words[w]);
    }
    m_count = count;
}

RowSet RowSet::intersected(const RowSet &other) const
{
    RowSet both(std::min(m_bound, other.m_bound));
    for (std::size_t w = 0; w < both.m_words.size(); ++w)
        both.m_words[w] = m_words[w] & other.m_words[w];
    both.recount();
    return both;
}

int RowSet::at(int row) const
{
    // The last word with at most `row` members before it holds the member.
    const auto after = std::upper_bound(m_before.begin(), m_before.end(), row);
    const std::size_t w = std::size_t(after - m_before.begin()) - 1;
    std::uint64_t bits = m_words[w];
    for (int skip = row - m_before[w]; skip > 0; --skip)
        bits &= bits - 1;
    return int(w * 64 + std::size_t(std::countr_zero(bits)));
}

int RowSet::rowOf(int index) const
{
    if (!contains(index))
        return -1;
    const std::size_t w = std::size_t(index) / 64;
    const std::uint64_t below = (std::uint64_t(1) << (index % 64)) - 1;
    return m_before[w] + std::popcount(m_words[w] & below);
}

} // namespace vexalo
