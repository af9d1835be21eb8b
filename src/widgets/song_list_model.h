#pragma once

#include "favourites/sung_song.h"
#include "library/song_entry.h"
#include "widgets/row_set.h"

#include <QAbstractListModel>
#include <QHash>
#include <QtQml/qqmlregistration.h>

namespace vexalo {

// The songs listed in the side bar: those of the chosen chip that the search
// lets through.
//
// - All songs: the library, in its order.
// - Favourites: the starred songs of the library, in library order. A star
//   kept for a song no longer in the library is not listed: it comes back
//   with the song.
// - Recent: the songs sung, the most recent first, with the day each was
//   last sung and by whom (when known). A song no longer in the library stays listed, greyed and not
//   playable.
class SongListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the side bar")

public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        SongNameRole,
        ArtistRole,
        HighlightedRole,
        FavouriteRole,
        PlayableRole,
        SungOnRole,
    };
    enum Chip { AllSongs, Favourites, Recent };
    Q_ENUM(Chip)

    explicit SongListModel(QObject *parent = nullptr);

    // The whole library, and what a search is made over.
    void setSongs(const SongList &songs);
    // Keeps the titles whose lower case holds the query's lower case.
    void filter(const QString &query);
    Chip chip() const { return m_chip; }
    void setChip(Chip chip);
    void setFavourites(const QSet<QString> &titles);
    void setFavourite(const QString &title, bool on);
    // The songs sung, the most recent first.
    void setHistory(const QList<SungSong> &history);
    void setCurrentTitle(const QString &title);
    // The title listed at a row, or an empty text past the end.
    Q_INVOKABLE QString titleAt(int row) const;
    // Whether the song at a row is in the library (and can be played).
    bool playableAt(int row) const;
    // The row listing a title, or -1.
    int rowOf(const QString &title) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct HistoryRow
    {
        SungSong song;
        QString lowerTitle;
        int libraryIndex = -1; // -1 when the library no longer holds it
    };
    // The library index behind a row, or -1 for a song that is gone.
    int libraryIndexAt(int row) const;
    // Lists the chip's songs that hold the query again.
    void refilter();
    RowSet filteredRows();
    // The library indexes whose lower-case title holds needle. Typing on
    // narrows the rows of the query before; a query seen earlier in the same
    // typing reuses its rows.
    RowSet libraryRowsHolding(const QString &needle);
    void linkHistoryToLibrary();
    // Under "Récentes": the list changes in place, rows moved, inserted and
    // removed, so that a view keeps its place and its scroll.
    void changeListedHistory(QList<HistoryRow> history);
    void rebuildStarredRows();

    SongList m_songs;
    QString m_lowerTitles; // every title in lower case, end to end, then what a search may overread
    QList<qsizetype> m_lowerStarts; // where each begins, and the end
    QHash<QString, int> m_libraryIndex;
    RowSet m_allRows; // what an empty search lists
    QSet<QString> m_favourites;
    RowSet m_starred; // library indexes of the starred songs
    QList<HistoryRow> m_history;
    Chip m_chip = AllSongs;
    // Indexes into the library, or into m_history under Recent.
    RowSet m_rows;
    // The library rows of the queries typed since the search field was last
    // empty or the list changed.
    QList<std::pair<QString, RowSet>> m_typed;
    QString m_query;
    QString m_currentTitle;
};

// Song name and artist read from a title "Artist - Song".
struct SongDisplay
{
    QString songName;
    QString artist;
};
SongDisplay songDisplay(const QString &title);

} // namespace vexalo
