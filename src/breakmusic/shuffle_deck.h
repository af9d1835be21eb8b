#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <random>

namespace vexalo {

// The order the music folder's tracks play in: shuffled, and no track comes
// again before every other has come once (a round). A new round never
// starts with the track that ended the last one, when there are two or more.
class ShuffleDeck
{
public:
    explicit ShuffleDeck(quint32 seed);

    // The tracks to deal from (the folder listed again, say). Those already
    // dealt in this round stay dealt if they are still there; new ones join
    // the rest of the round; those gone are not dealt.
    void setTracks(const QStringList &tracks);
    // The next track; empty when there is none.
    QString deal();
    // A track that cannot be played: not dealt again until setTracks brings it back.
    void remove(const QString &track);

    int size() const { return int(m_all.size()); }
    bool isEmpty() const { return m_all.isEmpty(); }
    // Left to deal in this round.
    int leftInRound() const { return int(m_rest.size()); }

private:
    void shuffleRest();

    std::mt19937 m_random;
    QSet<QString> m_all;
    // This round's tracks still to come, dealt from the back.
    QStringList m_rest;
    QString m_last;
};

} // namespace vexalo
