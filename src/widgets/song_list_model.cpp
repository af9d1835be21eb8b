#include "widgets/song_list_model.h"

#include "widgets/text_search.h"

namespace vexalo {

namespace {

// How many earlier queries of one typing keep their rows.
constexpr qsizetype kTypedKept = 32;

} // namespace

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
    const QList<SongEntry> &entries = songs.entries();
    // The lower-case titles end to end in one block, read in order by a search.
    m_lowerTitles.clear();
    m_lowerStarts.clear();
    m_lowerStarts.reserve(entries.size() + 1);
    m_libraryIndex.clear();
    m_libraryIndex.reserve(entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        m_lowerStarts.append(m_lowerTitles.size());
        m_lowerTitles += entries[i].title.toLower();
        m_libraryIndex.insert(entries[i].title, i);
    }
    m_lowerStarts.append(m_lowerTitles.size());
    // What the search may read past the last title.
    m_lowerTitles.append(QString(TextSearch::kOverread, QChar()));
    m_allRows = RowSet::all(int(entries.size()));
    rebuildStarredRows();
    linkHistoryToLibrary();
    // A new list (after an update) keeps the chip and the search.
    m_typed.clear();
    m_rows = filteredRows();
    endResetModel();
}

void SongListModel::rebuildStarredRows()
{
    m_starred = RowSet(m_songs.count());
    for (const QString &title : std::as_const(m_favourites)) {
        const int index = m_libraryIndex.value(title, -1);
        if (index >= 0)
            m_starred.add(index);
    }
    m_starred.recount();
}

void SongListModel::linkHistoryToLibrary()
{
    for (HistoryRow &row : m_history)
        row.libraryIndex = m_libraryIndex.value(row.song.title, -1);
}

void SongListModel::filter(const QString &query)
{
    m_query = query;
    refilter();
}

void SongListModel::setChip(Chip chip)
{
    if (chip == m_chip)
        return;
    beginResetModel();
    m_chip = chip;
    m_rows = filteredRows();
    endResetModel();
}

void SongListModel::setFavourites(const QSet<QString> &titles)
{
    m_favourites = titles;
    if (m_chip == Favourites)
        beginResetModel();
    rebuildStarredRows();
    if (m_chip == Favourites) {
        m_rows = filteredRows();
        endResetModel();
    } else if (!m_rows.isEmpty()) {
        emit dataChanged(index(0), index(m_rows.count() - 1), {FavouriteRole});
    }
}

void SongListModel::setFavourite(const QString &title, bool on)
{
    if (on)
        m_favourites.insert(title);
    else
        m_favourites.remove(title);
    const int libraryIndex = m_libraryIndex.value(title, -1);
    if (libraryIndex >= 0 && m_starred.contains(libraryIndex) != on) {
        if (on)
            m_starred.add(libraryIndex);
        else
            m_starred.remove(libraryIndex);
        m_starred.recount();
    }
    const int row = rowOf(title);
    // A star taken off under "Favoris" leaves its song listed until the
    // next search or chip, so that a slip can be undone where it was made.
    if (m_chip == Favourites && row < 0 && on)
        refilter();
    if (row >= 0)
        emit dataChanged(index(row), index(row), {FavouriteRole});
}

void SongListModel::setHistory(const QList<SungSong> &history)
{
    if (m_chip == Recent)
        beginResetModel();
    m_history.clear();
    m_history.reserve(history.size());
    for (const SungSong &song : history)
        m_history.append({song, song.title.toLower(), m_libraryIndex.value(song.title, -1)});
    if (m_chip == Recent) {
        m_rows = filteredRows();
        endResetModel();
    }
}

RowSet SongListModel::libraryRowsHolding(const QString &needle)
{
    // The same query again, or a longer one: no need to look beyond what an
    // earlier query of this typing let through.
    const std::pair<QString, RowSet> *base = nullptr;
    for (auto typed = m_typed.crbegin(); typed != m_typed.crend(); ++typed) {
        if (typed->first == needle)
            return typed->second;
        if (!base && needle.contains(typed->first))
            base = &*typed;
    }
    const char16_t *titles = reinterpret_cast<const char16_t *>(m_lowerTitles.constData());
    const std::u16string_view wanted(reinterpret_cast<const char16_t *>(needle.constData()), size_t(needle.size()));
    const TextSearch search(wanted);
    RowSet rows(m_songs.count());
    const auto test = [&](int index) {
        if (search.within(titles, m_lowerStarts[index], m_lowerStarts[index + 1]))
            rows.add(index);
    };
    if (base) {
        base->second.forEach(test);
    } else {
        for (int index = 0; index < m_songs.count(); ++index)
            test(index);
    }
    rows.recount();
    if (m_typed.size() >= kTypedKept)
        m_typed.removeFirst();
    m_typed.append({needle, rows});
    return rows;
}

void SongListModel::refilter()
{
    RowSet rows = filteredRows();
    if (rows == m_rows)
        return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

RowSet SongListModel::filteredRows()
{
    // The search runs over the whole library whatever the chip, so that a
    // change of chip only picks among what it let through.
    const QString needle = m_query.toLower();
    if (needle.isEmpty())
        m_typed.clear(); // a typing ends when the field is emptied
    switch (m_chip) {
    case AllSongs:
        return needle.isEmpty() ? m_allRows : libraryRowsHolding(needle);
    case Favourites:
        return needle.isEmpty() ? m_starred : libraryRowsHolding(needle).intersected(m_starred);
    case Recent:
        break;
    }
    const RowSet found = needle.isEmpty() ? RowSet() : libraryRowsHolding(needle);
    RowSet rows(int(m_history.size()));
    for (int row = 0; row < m_history.size(); ++row) {
        const HistoryRow &sung = m_history[row];
        if (needle.isEmpty()
            || (sung.libraryIndex >= 0 ? found.contains(sung.libraryIndex) : sung.lowerTitle.contains(needle)))
            rows.add(row);
    }
    rows.recount();
    return rows;
}

void SongListModel::setCurrentTitle(const QString &title)
{
    if (title == m_currentTitle)
        return;
    const QString previous = std::exchange(m_currentTitle, title);
    for (const QString &changed : {previous, title}) {
        const int row = changed.isEmpty() ? -1 : rowOf(changed);
        if (row >= 0)
            emit dataChanged(index(row), index(row), {HighlightedRole});
    }
}

int SongListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.count();
}

QString SongListModel::titleAt(int row) const
{
    if (row < 0 || row >= m_rows.count())
        return {};
    const int at = m_rows.at(row);
    return m_chip == Recent ? m_history[at].song.title : m_songs.entries()[at].title;
}

int SongListModel::libraryIndexAt(int row) const
{
    const int at = m_rows.at(row);
    return m_chip == Recent ? m_history[at].libraryIndex : at;
}

bool SongListModel::playableAt(int row) const
{
    return row >= 0 && row < m_rows.count() && libraryIndexAt(row) >= 0;
}

int SongListModel::rowOf(const QString &title) const
{
    if (m_chip == Recent) {
        for (int row = 0; row < m_history.size(); ++row) {
            if (m_history[row].song.title == title)
                return m_rows.rowOf(row);
        }
        return -1;
    }
    return m_rows.rowOf(m_libraryIndex.value(title, -1));
}

QVariant SongListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.count())
        return {};
    const QString title = titleAt(index.row());
    switch (role) {
    case TitleRole:
        return title;
    case SongNameRole:
        return songDisplay(title).songName;
    case ArtistRole:
        return songDisplay(title).artist;
    case HighlightedRole:
        return !m_currentTitle.isNull() && title == m_currentTitle;
    case FavouriteRole:
        return m_favourites.contains(title);
    case PlayableRole:
        return libraryIndexAt(index.row()) >= 0;
    case SungOnRole:
        return m_chip == Recent ? sungDateText(m_history[m_rows.at(index.row())].song.lastSungMs) : QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> SongListModel::roleNames() const
{
    return {{TitleRole, "title"},         {SongNameRole, "songName"}, {ArtistRole, "artist"},
            {HighlightedRole, "current"}, {FavouriteRole, "favourite"}, {PlayableRole, "playable"},
            {SungOnRole, "sungOn"}};
}

} // namespace vexalo
