#include "favourites/sung_song.h"

#include <QDateTime>
#include <QLocale>

namespace vexalo {

QString sungDateText(qint64 lastSungMs, QDate today)
{
    static const QLocale french(QLocale::French, QLocale::France);
    const QDate day = QDateTime::fromMSecsSinceEpoch(lastSungMs).toLocalTime().date();
    // French writes the first of the month as an ordinal: "1er mars". The
    // month is abbreviated and the year left out when it is this one, so that
    // the day shows whole on a card of the narrow side bar.
    const QString dayText = day.day() == 1 ? QStringLiteral("1er") : QString::number(day.day());
    QString text = dayText + u' ' + french.monthName(day.month(), QLocale::ShortFormat);
    if (day.year() != today.year())
        text += u' ' + QString::number(day.year());
    return text;
}

} // namespace vexalo
