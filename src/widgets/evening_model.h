#pragma once

#include "favourites/sung_song.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace vexalo {

// The songs of the evening as the side bar lists them under "Récentes" ›
// "Soirée": the newest first, each with its time, its singer, its song and
// artist, and the day it was sung on (the list's headings). A search keeps
// the songs whose singer or title holds it, in any case.
class EveningModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the evening's state")

public:
    enum Role {
        TimeRole = Qt::UserRole + 1,
        SingerRole,
        SongNameRole,
        ArtistRole,
        TitleRole,
        DayRole,
    };

    explicit EveningModel(QObject *parent = nullptr);

    // The evening, in the order sung. Songs added after the last ones come
    // in at the top, the rows below left in place; anything else lists the
    // evening anew.
    void setSongs(const QList<EveningSong> &songs);
    void filter(const QString &query);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Song
    {
        EveningSong song;
        QString lowerSinger;
        QString lowerTitle;
    };
    bool matches(const Song &song) const;
    // The indexes into m_songs that the search lets through, the newest first.
    QList<int> filteredRows() const;

    QList<Song> m_songs; // in the order sung
    QList<int> m_rows;
    QString m_lowerQuery;
};

} // namespace vexalo
