#include "widgets/evening_text.h"

#include <QDateTime>
#include <QLocale>

namespace vexalo {

namespace {

QDateTime localTime(qint64 sungMs)
{
    return QDateTime::fromMSecsSinceEpoch(sungMs).toLocalTime();
}

} // namespace

EveningSongParts eveningSongParts(const QString &title)
{
    // The cards' rule: " - " when the title holds one, so that a hyphen
    // inside a name ("Jean-Pierre") stays in it; otherwise any "-".
    const QString separator = title.contains(QStringLiteral(" - ")) ? QStringLiteral(" - ") : QStringLiteral("-");
    const qsizetype cut = title.indexOf(separator);
    if (cut < 0)
        return {QString(), title.trimmed()};
    return {title.left(cut).trimmed(), title.mid(cut + separator.size()).trimmed()};
}

QString eveningTimeText(qint64 sungMs)
{
    return localTime(sungMs).toString(QStringLiteral("HH:mm"));
}

QString eveningDayText(qint64 sungMs, QDate today)
{
    static const QLocale french(QLocale::French, QLocale::France);
    const QDate day = eveningDay(sungMs);
    const QString dayOfMonth = day.day() == 1 ? QStringLiteral("1er") : QString::number(day.day());
    QString text = french.dayName(day.dayOfWeek()) + u' ' + dayOfMonth + u' ' + french.monthName(day.month());
    if (day.year() != today.year())
        text += u' ' + QString::number(day.year());
    return text;
}

QString eveningCsvTimeText(qint64 sungMs)
{
    return localTime(sungMs).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QDate eveningDay(qint64 sungMs)
{
    return localTime(sungMs).date();
}

} // namespace vexalo
