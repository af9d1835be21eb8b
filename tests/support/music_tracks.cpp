#include "music_tracks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

QString musicTrack(const QString &format, double seconds, int hertz)
{
    static QTemporaryDir dir;
    static QHash<QString, QString> made;
    const QString name = QStringLiteral("tone-%1-%2.%3").arg(hertz).arg(seconds).arg(format);
    if (made.contains(name))
        return made.value(name);
    const QString path = dir.path() + u'/' + name;
    QStringList arguments{"-v", "error", "-y", "-f", "lavfi", "-i",
                          QStringLiteral("sine=frequency=%1:sample_rate=44100:duration=%2").arg(hertz).arg(seconds)};
    if (format == QLatin1String("m4a"))
        arguments << "-c:a" << "aac";
    arguments << path;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", arguments);
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", ffmpeg.readAllStandardError().constData());
        return {};
    }
    made.insert(name, path);
    return path;
}

bool putMusicTrack(const QString &folder, const QString &name, const QString &format, double seconds, int hertz)
{
    const QString source = musicTrack(format, seconds, hertz);
    const QString target = folder + u'/' + name;
    return !source.isEmpty() && QDir().mkpath(QFileInfo(target).path()) && QFile::copy(source, target);
}
