#pragma once

#include "remote/remote_backend.h"

#include <QStringList>

// A queue in memory for the phones' server: songs in the order added, a wait
// of 180 s a song, and a count of every call, to see what a client reached.
class FakeRemoteBackend : public vexalo::RemoteBackend
{
    Q_OBJECT

public:
    explicit FakeRemoteBackend(const QStringList &titles, QObject *parent = nullptr);

    vexalo::SongList songs() const override { return m_songs; }
    QList<vexalo::RemoteEntry> entries() const override { return m_entries; }
    vexalo::RemoteNowPlaying nowPlaying() const override { return m_now; }
    std::variant<quint64, QString> add(const QString &title, const QString &singer, const QString &ownerKey) override;
    bool remove(quint64 entryId) override;
    bool move(quint64 entryId, int toIndex) override;
    void skipSinger(const QString &singer) override;
    void playPause() override;
    void next() override;
    void changeVolume(int steps) override;
    void changeKey(int semitones) override;

    void setNowPlaying(const vexalo::RemoteNowPlaying &now);

    // Every call, as "name argument…".
    QStringList calls;
    // The titles handed to add, as the backend got them.
    QStringList addedTitles;

private:
    void renumber();

    vexalo::SongList m_songs;
    QList<vexalo::RemoteEntry> m_entries;
    vexalo::RemoteNowPlaying m_now;
    quint64 m_nextId = 1;
};
