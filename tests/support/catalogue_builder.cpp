#include "catalogue_builder.h"

#include "zip_builder.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

QString testVideo(double seconds)
{
    static QTemporaryDir dir;
    static QHash<double, QString> made;
    if (made.contains(seconds))
        return made.value(seconds);
    const QString path = dir.path() + QStringLiteral("/test-%1.mp4").arg(seconds);
    const QString duration = QString::number(seconds);
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=25", "-f", "lavfi",
                            "-i", "sine=frequency=440:sample_rate=44100", "-t", duration, "-c:v", "libx264",
                            "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", ffmpeg.readAllStandardError().constData());
        return {};
    }
    made.insert(seconds, path);
    return path;
}

QString twoTrackVideo(double seconds)
{
    static QTemporaryDir dir;
    static QHash<double, QString> made;
    if (made.contains(seconds))
        return made.value(seconds);
    const QString path = dir.path() + QStringLiteral("/two-tracks-%1.mp4").arg(seconds);
    const QString duration = QString::number(seconds);
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=25", "-f", "lavfi",
                            "-i", "sine=frequency=440:sample_rate=44100", "-f", "lavfi", "-i",
                            "sine=frequency=660:sample_rate=44100", "-map", "0:v", "-map", "1:a", "-map", "2:a",
                            "-t", duration, "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                            "-c:a", "aac", "-shortest", path});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", ffmpeg.readAllStandardError().constData());
        return {};
    }
    made.insert(seconds, path);
    return path;
}

QString twoToneVideo()
{
    static QTemporaryDir dir;
    static QString made;
    if (!made.isEmpty())
        return made;
    const QString path = dir.path() + QStringLiteral("/two-tone.mp4");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                            "color=c=red:s=320x180:r=25,drawbox=x=0:y=90:w=320:h=90:color=blue:t=fill", "-t", "6",
                            "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", ffmpeg.readAllStandardError().constData());
        return {};
    }
    made = path;
    return made;
}

QStringList buildCatalogue(const QString &dir, int version, int videosPerPackage)
{
    QFile video(testVideo());
    if (!video.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = video.readAll();

    QStringList names;
    for (int k = 1; k <= version; ++k) {
        QList<ZipEntry> entries{{"songs/", {}}};
        for (int i = 1; i <= videosPerPackage; ++i) {
            const QString name = QStringLiteral("Artiste %1.%2 - Chanson %1.%2.mp4").arg(k).arg(i);
            entries.append({"songs/" + name, bytes});
            names << name;
        }
        if (!writeZip(dir + QStringLiteral("/k%1.zip").arg(k), entries))
            return {};
    }
    QFile manifest(dir + "/update.json");
    if (!manifest.open(QIODevice::WriteOnly))
        return {};
    manifest.write("{\"version\": " + QByteArray::number(version) + ", \"notes\": \"catalogue de test\"}\n");
    return names;
}
