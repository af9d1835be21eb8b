#pragma once

#include "library/song_entry.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace vexalo {

// The songs a search lets through, in library order, for the side bar's list.
class SongListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the side bar")

public:
    enum Role { TitleRole = Qt::UserRole + 1, SongNameRole, ArtistRole, HighlightedRole };

    explicit SongListModel(QObject *parent = nullptr);

    // The whole list, and what a search is made over.
    void setSongs(const SongList &songs);
    // Keeps the titles whose lower case holds the query's lower case.
    void filter(const QString &query);
    void setCurrentTitle(const QString &title);
    // The title listed at a row, or an empty text past the end.
    Q_INVOKABLE QString titleAt(int row) const;
    // The row listing a title, or -1.
    int rowOf(const QString &title) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    SongList m_songs;
    QStringList m_lowerTitles;
    QList<int> m_rows; // indexes into m_songs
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
