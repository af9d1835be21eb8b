#include "breakmusic/shuffle_deck.h"

#include <algorithm>

namespace vexalo {

ShuffleDeck::ShuffleDeck(quint32 seed) : m_random(seed) {}

void ShuffleDeck::shuffleRest()
{
    std::shuffle(m_rest.begin(), m_rest.end(), m_random);
}

void ShuffleDeck::setTracks(const QStringList &tracks)
{
    QSet<QString> all(tracks.cbegin(), tracks.cend());
    // What this round has dealt: what was in the deck and is not still to come.
    QSet<QString> dealt = m_all;
    for (const QString &track : std::as_const(m_rest))
        dealt.remove(track);
    m_rest.clear();
    for (const QString &track : std::as_const(all)) {
        if (!dealt.contains(track))
            m_rest.append(track);
    }
    m_all = std::move(all);
    std::sort(m_rest.begin(), m_rest.end()); // the same seed, the same order, whatever the set's
    shuffleRest();
}

QString ShuffleDeck::deal()
{
    if (m_all.isEmpty())
        return {};
    if (m_rest.isEmpty()) {
        // A new round: every track again, in a new order.
        m_rest = QStringList(m_all.cbegin(), m_all.cend());
        std::sort(m_rest.begin(), m_rest.end()); // the same seed, the same order, whatever the set's
        shuffleRest();
        if (m_rest.size() > 1 && m_rest.back() == m_last) {
            std::uniform_int_distribution<qsizetype> other(0, m_rest.size() - 2);
            std::swap(m_rest.back(), m_rest[other(m_random)]);
        }
    }
    m_last = m_rest.takeLast();
    return m_last;
}

void ShuffleDeck::remove(const QString &track)
{
    m_all.remove(track);
    m_rest.removeAll(track);
}

} // namespace vexalo
