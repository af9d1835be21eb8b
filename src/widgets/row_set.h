#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexalo {

// A set of indexes below a bound, one bit each, listed in increasing order:
// the rows a list shows. 100,000 songs take 12.5 kB, so that a search can
// build a new set on every key without touching fresh memory, and the
// members' counts per 64 bits find the n-th member in a few steps.
class RowSet
{
public:
    RowSet() = default;
    // No member; indexes from 0 to bound - 1 can be added.
    explicit RowSet(int bound);
    // Every index below bound.
    static RowSet all(int bound);

    int bound() const { return m_bound; }
    int count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }
    bool contains(int index) const
    {
        return index >= 0 && index < m_bound && (m_words[std::size_t(index) / 64] >> (index % 64) & 1u);
    }
    // Adding and removing leave the counts stale until recount().
    void add(int index) { m_words[std::size_t(index) / 64] |= std::uint64_t(1) << (index % 64); }
    void remove(int index) { m_words[std::size_t(index) / 64] &= ~(std::uint64_t(1) << (index % 64)); }
    void recount();

    // The members of both, under the smaller bound.
    RowSet intersected(const RowSet &other) const;
    // The member at a row (0 is the smallest); row is below count().
    int at(int row) const;
    // The row of a member, or -1 for an index that is not one.
    int rowOf(int index) const;

    // Calls f(index) for every member, in increasing order.
    template<typename F>
    void forEach(F &&f) const
    {
        for (std::size_t w = 0; w < m_words.size(); ++w) {
            for (std::uint64_t bits = m_words[w]; bits != 0; bits &= bits - 1)
                f(int(w * 64 + std::size_t(std::countr_zero(bits))));
        }
    }

    friend bool operator==(const RowSet &a, const RowSet &b) { return a.m_bound == b.m_bound && a.m_words == b.m_words; }

private:
    std::vector<std::uint64_t> m_words;
    std::vector<int> m_before; // members in the words before each
    int m_bound = 0;
    int m_count = 0;
};

} // namespace vexalo
