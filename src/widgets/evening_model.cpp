#include "widgets/evening_model.h"

#include "widgets/evening_text.h"

#include <algorithm>

namespace vexalo {

EveningModel::EveningModel(QObject *parent) : QAbstractListModel(parent) {}

void EveningModel::setSongs(const QList<EveningSong> &songs)
{
    const bool addedAfter = songs.size() >= m_songs.size()
                            && std::equal(m_songs.cbegin(), m_songs.cend(), songs.cbegin(),
                                          [](const Song &listed, const EveningSong &song) { return listed.song == song; });
    if (addedAfter && songs.size() == m_songs.size())
        return;
    const qsizetype firstNew = addedAfter ? m_songs.size() : 0;
    if (!addedAfter)
        beginResetModel();
    else
        m_songs.reserve(songs.size());
    if (!addedAfter)
        m_songs.clear();
    QList<int> added; // the newest first, as listed
    for (qsizetype at = firstNew; at < songs.size(); ++at) {
        const EveningSong &song = songs[at];
        m_songs.append({song, song.singer.toLower(), song.title.toLower()});
        if (matches(m_songs.last()))
            added.prepend(int(at));
    }
    if (!addedAfter) {
        m_rows = filteredRows();
        endResetModel();
        return;
    }
    if (added.isEmpty())
        return;
    beginInsertRows({}, 0, int(added.size()) - 1);
    m_rows = added + m_rows;
    endInsertRows();
}

void EveningModel::filter(const QString &query)
{
    const QString lower = query.toLower();
    if (lower == m_lowerQuery)
        return;
    beginResetModel();
    m_lowerQuery = lower;
    m_rows = filteredRows();
    endResetModel();
}

bool EveningModel::matches(const Song &song) const
{
    return m_lowerQuery.isEmpty() || song.lowerSinger.contains(m_lowerQuery) || song.lowerTitle.contains(m_lowerQuery);
}

QList<int> EveningModel::filteredRows() const
{
    QList<int> rows;
    for (qsizetype at = m_songs.size() - 1; at >= 0; --at) {
        if (matches(m_songs[at]))
            rows.append(int(at));
    }
    return rows;
}

int EveningModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant EveningModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const EveningSong &song = m_songs[m_rows[index.row()]].song;
    switch (role) {
    case TimeRole:
        return eveningTimeText(song.sungMs);
    case SingerRole:
        return song.singer;
    case SongNameRole:
        return eveningSongParts(song.title).song;
    case ArtistRole:
        return eveningSongParts(song.title).artist;
    case TitleRole:
        return song.title;
    case DayRole:
        return eveningDayText(song.sungMs);
    default:
        return {};
    }
}

QHash<int, QByteArray> EveningModel::roleNames() const
{
    return {{TimeRole, "time"},         {SingerRole, "singer"}, {SongNameRole, "songName"},
            {ArtistRole, "artist"},     {TitleRole, "title"},   {DayRole, "day"}};
}

} // namespace vexalo
