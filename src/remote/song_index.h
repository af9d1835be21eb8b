#pragma once

#include "library/song_entry.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace vexalo {

// The library as the phones know it: each song by an identifier made from
// its title (never a path), and the side bar's search (the lower-case title
// contains the lower-case query).
class SongIndex
{
public:
    struct Song
    {
        QByteArray id;
        QString title;
        QString songName;
        QString artist;
    };

    void setSongs(const SongList &songs);

    // 16 hexadecimal digits of the SHA-256 of the title.
    static QByteArray idOf(const QString &title);
    // The title of a song of the list, or none.
    const Song *find(const QByteArray &id) const;
    // The first `limit` songs whose title matches, in the list's order, and
    // whether more matched.
    QList<const Song *> search(const QString &query, int limit, bool *more = nullptr) const;
    int count() const { return int(m_songs.size()); }

private:
    QList<Song> m_songs;
    QHash<QByteArray, qsizetype> m_byId;
    // The lower-case titles end to end, and where each starts.
    QString m_lowerTitles;
    QList<qsizetype> m_starts;
};

} // namespace vexalo
