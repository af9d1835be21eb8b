#include "fake_party_queue.h"

#include "party/queue_limits.h"
#include "widgets/song_list_model.h"

#include <algorithm>

FakePartyQueue::FakePartyQueue(const QStringList &titles, QObject *parent) : PartyQueue(parent)
{
    QList<vexalo::SongEntry> entries;
    for (const QString &title : titles)
        entries.append({title, QStringLiteral("1000")});
    m_songs = vexalo::SongList(entries);
}

vexalo::AddResult FakePartyQueue::add(const QString &title, const QString &singer, const QString &ownerKey)
{
    calls.append(QStringLiteral("add %1 %2").arg(title, singer));
    const auto owned = std::count_if(m_entries.cbegin(), m_entries.cend(),
                                     [&](const vexalo::PartyEntry &entry) { return entry.ownerKey == ownerKey; });
    if (!ownerKey.isEmpty() && owned >= vexalo::kQueueMostPerPhone)
        return {0, QStringLiteral("Vous avez déjà %1 chansons en attente.").arg(vexalo::kQueueMostPerPhone)};
    addedTitles.append(title);
    const vexalo::SongDisplay display = vexalo::songDisplay(title);
    vexalo::PartyEntry entry;
    entry.id = m_nextId++;
    entry.title = title;
    entry.songName = display.songName;
    entry.artist = display.artist;
    entry.singer = singer;
    entry.ownerKey = ownerKey;
    m_entries.append(entry);
    renumber();
    emit changed();
    return {entry.id, {}};
}

bool FakePartyQueue::remove(quint64 entryId)
{
    calls.append(QStringLiteral("remove %1").arg(entryId));
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].id == entryId) {
            m_entries.removeAt(i);
            renumber();
            emit changed();
            return true;
        }
    }
    return false;
}

bool FakePartyQueue::move(quint64 entryId, int toIndex)
{
    calls.append(QStringLiteral("move %1 %2").arg(entryId).arg(toIndex));
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].id == entryId) {
            const qsizetype to = std::clamp<qsizetype>(toIndex, 0, m_entries.size() - 1);
            m_entries.move(i, to);
            m_entries[to].pinned = true;
            renumber();
            emit changed();
            return true;
        }
    }
    return false;
}

void FakePartyQueue::skipSinger(const QString &singer)
{
    calls.append(QStringLiteral("skipSinger %1").arg(singer));
}

void FakePartyQueue::togglePlayPause()
{
    calls.append(QStringLiteral("playPause"));
}

void FakePartyQueue::next()
{
    calls.append(QStringLiteral("next"));
}

void FakePartyQueue::setVolume(double volume)
{
    calls.append(QStringLiteral("volume %1").arg(volume));
}

void FakePartyQueue::changeKey(int semitones)
{
    calls.append(QStringLiteral("key %1").arg(semitones));
}

void FakePartyQueue::setNowPlaying(const vexalo::NowPlaying &now)
{
    m_now = now;
    emit changed();
}

void FakePartyQueue::renumber()
{
    int wait = m_now.loaded ? m_now.secondsLeft : 0;
    for (vexalo::PartyEntry &entry : m_entries) {
        entry.waitSeconds = wait;
        wait += 180;
    }
}
