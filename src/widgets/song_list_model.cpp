#include "widgets/song_list_model.h"

namespace vexalo {

SongDisplay songDisplay(const QString &title)
{
    // " - " separates artist and song when present, so hyphens inside a name
    // ("Jean-Pierre") stay in it; otherwise any "-" does.
    const QString separator = title.contains(QStringLiteral(" - ")) ? QStringLiteral(" - ") : QStringLiteral("-");
    if (!title.contains(separator))
        return {title, title};
    const QStringList parts = title.split(separator);
    return {parts.value(1).trimmed(), parts.value(0).trimmed()};
}

SongListModel::SongListModel(QObject *parent) : QAbstractListModel(parent) {}

void SongListModel::setSongs(const SongList &songs)
{
    beginResetModel();
    m_songs = songs;
    m_lowerTitles.clear();
    m_lowerTitles.reserve(songs.count());
    m_rows.clear();
    m_rows.reserve(songs.count());
    // A new list (after an update) keeps the search that is typed.
    const QString needle = m_query.toLower();
    for (int i = 0; i < songs.count(); ++i) {
        m_lowerTitles.append(songs.entries()[i].title.toLower());
        if (m_lowerTitles.last().contains(needle))
            m_rows.append(i);
    }
    endResetModel();
}

void SongListModel::filter(const QString &query)
{
    m_query = query;
    const QString needle = query.toLower();
    QList<int> rows;
    rows.reserve(m_lowerTitles.size());
    for (int i = 0; i < m_lowerTitles.size(); ++i) {
        if (m_lowerTitles[i].contains(needle))
            rows.append(i);
    }
    if (rows == m_rows)
        return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void SongListModel::setCurrentTitle(const QString &title)
{
    if (title == m_currentTitle)
        return;
    const QString previous = std::exchange(m_currentTitle, title);
    for (int row = 0; row < m_rows.size(); ++row) {
        const QString &rowTitle = m_songs.entries()[m_rows[row]].title;
        if (rowTitle == previous || rowTitle == title)
            emit dataChanged(index(row), index(row), {HighlightedRole});
    }
}

int SongListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QString SongListModel::titleAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_songs.entries()[m_rows[row]].title : QString();
}

int SongListModel::rowOf(const QString &title) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_songs.entries()[m_rows[row]].title == title)
            return row;
    }
    return -1;
}

QVariant SongListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const SongEntry &entry = m_songs.entries()[m_rows[index.row()]];
    switch (role) {
    case TitleRole:
        return entry.title;
    case SongNameRole:
        return songDisplay(entry.title).songName;
    case ArtistRole:
        return songDisplay(entry.title).artist;
    case HighlightedRole:
        return !m_currentTitle.isNull() && entry.title == m_currentTitle;
    default:
        return {};
    }
}

QHash<int, QByteArray> SongListModel::roleNames() const
{
    return {{TitleRole, "title"}, {SongNameRole, "songName"}, {ArtistRole, "artist"}, {HighlightedRole, "current"}};
}

} // namespace vexalo
