#include "breakmusic/music_files.h"

#include <QDir>
#include <QRegularExpression>

namespace vexalo {

bool isMusicFileName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(u'.'))
        return false;
    for (const char *ending : {".mp3", ".flac", ".ogg", ".m4a", ".wav"}) {
        if (name.endsWith(QLatin1String(ending), Qt::CaseInsensitive) && name.size() > int(qstrlen(ending)))
            return true;
    }
    return false;
}

std::optional<QByteArray> mpvLocalPath(const QString &path)
{
    if (path.contains(QChar(0)) || !QDir::isAbsolutePath(path))
        return std::nullopt;
    const QString clean = QDir::cleanPath(path);
    // What mpv takes for a protocol: a letter, then letters, digits, ".",
    // "+" or "-", then "://". An absolute path never starts so; this says it
    // holds on every system.
    static const QRegularExpression protocol(QStringLiteral("^[A-Za-z][A-Za-z0-9.+-]*://"));
    if (clean.startsWith(u'-') || protocol.match(clean).hasMatch())
        return std::nullopt;
    return clean.toUtf8();
}

} // namespace vexalo
