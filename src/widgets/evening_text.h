#pragma once

#include <QDate>
#include <QString>

namespace vexalo {

// How the evening's songs read, on screen and in the exported file. Times
// are the user's local time.

// Artist and song of a title "Artist - Song", as the side bar's cards read
// them, but with nothing left out: the song is all that follows the first
// separator. A title without one has no artist, the whole title as its song.
struct EveningSongParts
{
    QString artist;
    QString song;
};
EveningSongParts eveningSongParts(const QString &title);

// "21:04".
QString eveningTimeText(qint64 sungMs);
// "mardi 5 janvier", "lundi 1er mars 2027" (the year when it is another):
// the day's heading in the list.
QString eveningDayText(qint64 sungMs, QDate today = QDate::currentDate());
// "2027-01-05 21:04": the time column of the exported file.
QString eveningCsvTimeText(qint64 sungMs);
// The day a song was sung on, in the user's time zone.
QDate eveningDay(qint64 sungMs);

} // namespace vexalo
