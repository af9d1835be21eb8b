#pragma once

#include "party/party_queue.h"

#include <QStringList>

// A party's queue in memory for the phones' server: songs in the order
// added, a wait of 180 s a song, each owner key's share of the queue held as
// the party holds it, and a record of every call, to see what a client
// reached.
class FakePartyQueue : public vexalo::PartyQueue
{
    Q_OBJECT

public:
    explicit FakePartyQueue(const QStringList &titles, QObject *parent = nullptr);

    vexalo::SongList songs() const override { return m_songs; }
    QList<vexalo::PartyEntry> entries() const override { return m_entries; }
    vexalo::NowPlaying nowPlaying() const override { return m_now; }
    vexalo::AddResult add(const QString &songTitle, const QString &singer, const QString &ownerKey) override;
    bool remove(quint64 entryId) override;
    bool move(quint64 entryId, int toIndex) override;
    void skipSinger(const QString &singer) override;
    void togglePlayPause() override;
    void next() override;
    void setVolume(double volume) override;
    void changeKey(int semitones) override;

    void setNowPlaying(const vexalo::NowPlaying &now);

    // Every call, as "name argument…".
    QStringList calls;
    // The titles handed to add, as the queue got them.
    QStringList addedTitles;

private:
    void renumber();

    vexalo::SongList m_songs;
    QList<vexalo::PartyEntry> m_entries;
    vexalo::NowPlaying m_now;
    quint64 m_nextId = 1;
};
