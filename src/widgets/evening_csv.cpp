#include "widgets/evening_csv.h"

#include "library/durable_file.h"
#include "utils/system_error.h"
#include "widgets/evening_text.h"

#include <QDir>

namespace vexalo {

QString csvField(const QString &text)
{
    QString field = text;
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!field.isEmpty() && formulaStarts.contains(field.front()))
        field.prepend(u'\'');
    const bool quoted = field.contains(u',') || field.contains(u'"') || field.contains(u'\n')
                        || field.contains(u'\r');
    if (!quoted)
        return field;
    field.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + field + u'"';
}

QByteArray eveningCsv(const QList<EveningSong> &songs)
{
    QString text = QStringLiteral("heure,prénom,artiste,titre\r\n");
    for (const EveningSong &song : songs) {
        const EveningSongParts parts = eveningSongParts(song.title);
        text += csvField(eveningCsvTimeText(song.sungMs)) + u',' + csvField(song.singer) + u','
                + csvField(parts.artist) + u',' + csvField(parts.song) + QStringLiteral("\r\n");
    }
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

QString writeEveningCsv(const QString &path, const QList<EveningSong> &songs)
{
    QString error;
    SystemError cause;
    if (writeFileDurably(path, eveningCsv(songs), &error, &cause))
        return {};
    const QString reason = cause ? errorText(cause) : error;
    return QStringLiteral("La soirée n'a pas pu être exportée dans « %1 » : %2. Choisissez un autre dossier.")
        .arg(QDir::toNativeSeparators(path), reason);
}

} // namespace vexalo
