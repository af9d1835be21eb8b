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

// One song of the evening: when it was sung, in milliseconds since the
// epoch (UTC), by whom (empty when not known) and its title. A song sung
// twice is there twice.
struct EveningSong
{
    qint64 sungMs = 0;
    QString singer;
    QString title;

    friend bool operator==(const EveningSong &, const EveningSong &) = default;
};

// What the favourites file holds: the starred titles, the songs sung (each
// once, the most recent first), and the evening: every song sung since the
// host last cleared it, in the order sung.
struct SongMemoryContents
{
    QSet<QString> favourites;
    QList<SungSong> history;
    QList<EveningSong> evening;
};

// The day a song was last sung, in French, in the user's time zone, short:
// "16 déc." this year, "9 août 2025" another.
QString sungDateText(qint64 lastSungMs, QDate today = QDate::currentDate());

} // namespace vexalo
