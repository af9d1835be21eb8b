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
    QList<HistoryRow> rows;
    rows.reserve(history.size());
    for (const SungSong &song : history)
        rows.append({song, song.title.toLower(), m_libraryIndex.value(song.title, -1)});
    if (m_chip == Recent)
        changeListedHistory(std::move(rows));
    else
        m_history = std::move(rows);
}

void SongListModel::changeListedHistory(QList<HistoryRow> history)
{
    // The rows listed now, then those to list, in order.
    QList<HistoryRow> shown;
    shown.reserve(m_rows.count());
    m_rows.forEach([&](int at) { shown.append(m_history[at]); });
    m_history = std::move(history);
    const RowSet target = filteredRows();
    QList<HistoryRow> wanted;
    wanted.reserve(target.count());
    target.forEach([&](int at) { wanted.append(m_history[at]); });
    QList<HistoryRow> final = std::exchange(m_history, {});

    // While the view is told the changes one by one, the model lists `shown`.
    const auto listShown = [&] {
        m_history = shown;
        m_rows = RowSet::all(int(shown.size()));
    };
    listShown();

    // Rows no longer listed go, a run at a time from the bottom up.
    QSet<QString> wantedTitles;
    wantedTitles.reserve(wanted.size());
    for (const HistoryRow &row : std::as_const(wanted))
        wantedTitles.insert(row.song.title);
    for (qsizetype last = shown.size() - 1; last >= 0;) {
        if (wantedTitles.contains(shown[last].song.title)) {
            --last;
            continue;
        }
        qsizetype first = last;
        while (first > 0 && !wantedTitles.contains(shown[first - 1].song.title))
            --first;
        beginRemoveRows({}, int(first), int(last));
        shown.remove(first, last - first + 1);
        listShown();
        endRemoveRows();
        last = first - 1;
    }

    // Then, row by row from the top: kept where it is, moved up from
    // further down (a song sung again), or inserted with the songs new to
    // the list that follow it.
    QSet<QString> shownTitles;
    shownTitles.reserve(shown.size());
    for (const HistoryRow &row : std::as_const(shown))
        shownTitles.insert(row.song.title);
    for (qsizetype row = 0; row < wanted.size(); ++row) {
        const QString &title = wanted[row].song.title;
        if (row < shown.size() && shown[row].song.title == title) {
            if (shown[row].song.lastSungMs != wanted[row].song.lastSungMs) {
                shown[row] = wanted[row];
                listShown();
                emit dataChanged(index(int(row)), index(int(row)), {SungOnRole});
            }
            continue;
        }
        if (shownTitles.contains(title)) {
            qsizetype from = row + 1;
            while (from < shown.size() && shown[from].song.title != title)
                ++from;
            if (from == shown.size())
                break; // a title listed twice
            beginMoveRows({}, int(from), int(from), {}, int(row));
            shown.move(from, row);
            shown[row] = wanted[row];
            listShown();
            endMoveRows();
            emit dataChanged(index(int(row)), index(int(row)), {SungOnRole});
            continue;
        }
        qsizetype end = row + 1;
        while (end < wanted.size() && !shownTitles.contains(wanted[end].song.title))
            ++end;
        beginInsertRows({}, int(row), int(end - 1));
        shown.insert(row, end - row, {});
        for (qsizetype at = row; at < end; ++at) {
            shown[at] = wanted[at];
            shownTitles.insert(wanted[at].song.title);
        }
        listShown();
        endInsertRows();
        row = end - 1;
    }

    const bool same = shown.size() == wanted.size()
                      && std::equal(shown.cbegin(), shown.cend(), wanted.cbegin(),
                                    [](const HistoryRow &a, const HistoryRow &b) { return a.song == b.song; });
    // Only a history holding a title twice could end elsewhere: then the
    // list is read anew.
    if (!same)
        beginResetModel();
    m_history = std::move(final);
    m_rows = target;
    if (!same)
        endResetModel();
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
    case SungOnRole: {
        if (m_chip != Recent)
            return QString();
        // The day, and who sang, when known.
        const SungSong &song = m_history[m_rows.at(index.row())].song;
        const QString day = sungDateText(song.lastSungMs);
        return song.singer.isEmpty() ? day : day + QStringLiteral(", ") + song.singer;
    }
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
