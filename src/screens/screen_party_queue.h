#pragma once

#include "party/party_queue.h"

#include <QSet>

namespace vexalo {

class KaraokeScreenState;

// The party's queue and player as the player screen holds them: its queue,
// its song, its controls. Made by the screen, which it lives within.
class ScreenPartyQueue : public PartyQueue
{
    Q_OBJECT

public:
    explicit ScreenPartyQueue(KaraokeScreenState *screen);

    SongList songs() const override;
    QList<PartyEntry> entries() const override;
    AddResult add(const QString &songTitle, const QString &singer, const QString &ownerKey) override;
    bool remove(quint64 entryId) override;
    bool move(quint64 entryId, int toIndex) override;
    void skipSinger(const QString &singer) override;
    NowPlaying nowPlaying() const override;
    void togglePlayPause() override;
    void next() override;
    void setVolume(double volume) override;
    void changeKey(int semitones) override;

private:
    // What the phones show of the song, as last told: only a change of it is news.
    struct Shown
    {
        bool loaded = false;
        bool playing = false;
        QString title;
        QString singer;
        int duration = 0;
        double volume = 1;
        int keyShift = 0;
        // The time left and the waits follow it.
        int tempo = 100;

        friend bool operator==(const Shown &, const Shown &) = default;
    };
    Shown shown() const;
    void songMayHaveChanged();
    void compareSong();
    void libraryChanged();

    KaraokeScreenState *m_screen;
    QSet<QString> m_titles;
    Shown m_shown;
    bool m_comparing = false;
};

} // namespace vexalo
