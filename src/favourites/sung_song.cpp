#include "favourites/sung_song.h"

#include <QDateTime>
#include <QLocale>

namespace vexalo {

QString sungDateText(qint64 lastSungMs)
{
    static const QLocale french(QLocale::French, QLocale::France);
    const QDate day = QDateTime::fromMSecsSinceEpoch(lastSungMs).toLocalTime().date();
    // French writes the first of the month as an ordinal: "le 1er mars".
    const QString dayText = day.day() == 1 ? QStringLiteral("1er") : QString::number(day.day());
    return QStringLiteral("le %1 %2 %3").arg(dayText, french.monthName(day.month()), QString::number(day.year()));
}

} // namespace vexalo
