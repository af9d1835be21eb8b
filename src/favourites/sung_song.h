#pragma once

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>

namespace vexalo {

// A song of the history: its title (as the side bar lists it), when it
// was last sung, in milliseconds since the epoch (UTC), and by whom (empty
// when not known: sung before the singers' names were kept).
struct SungSong
{
    QString title;
    qint64 lastSungMs = 0;
    QString singer;

    friend bool operator==(const SungSong &, const SungSong &) = default;
};

// What the favourites file holds: the starred titles, and the songs sung,
// the most recent first.
struct SongMemoryContents
{
    QSet<QString> favourites;
    QList<SungSong> history;
};

// The day a song was last sung, in French, in the user's time zone, short:
// "16 déc." this year, "9 août 2025" another.
QString sungDateText(qint64 lastSungMs, QDate today = QDate::currentDate());

} // namespace vexalo
