/*
 * Makes small test videos with ffmpeg and packs them into a versioned catalogue of zip files. The
 * video functions only choose a file name and ffmpeg inputs; generatedVideo() runs the encoder and
 * remembers the result, so a repeated request costs nothing. buildCatalogue() reads one such video
 * and stores its bytes under many song names.
 */
#include "catalogue_builder.h"

#include "zip_builder.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Runs ffmpeg once per file name and keeps what it made for the whole run;
// an empty path when ffmpeg failed.
QString generatedVideo(const QString &name, const QStringList &arguments)
{
    static QTemporaryDir dir;
    static QHash<QString, QString> made;
    // The name alone is the key, so it must contain whatever changes the arguments, such as the
    // duration. A failed run is not remembered, and the next call tries again.
    if (made.contains(name))
        return made.value(name);
    const QString path = dir.path() + u'/' + name;
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", QStringList{"-v", "error", "-y"} + arguments
                               + QStringList{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", ffmpeg.readAllStandardError().constData());
        return {};
    }
    made.insert(name, path);
    return path;
}

const QStringList kTestPattern = {"-f", "lavfi", "-i", "testsrc=size=320x180:rate=25"};

QStringList tone(int hertz)
{
    return {"-f", "lavfi", "-i", QStringLiteral("sine=frequency=%1:sample_rate=44100").arg(hertz)};
}

} // namespace

QString testVideo(double seconds)
{
    const QString duration = QString::number(seconds);
    // Both generated sources are endless; -t is what ends the file. 2.0 seconds gives the name
    // test-2.mp4.
    return generatedVideo(QStringLiteral("test-%1.mp4").arg(duration),
                          kTestPattern + tone(440) + QStringList{"-t", duration, "-c:a", "aac", "-shortest"});
}

QString twoTrackVideo(double seconds)
{
    const QString duration = QString::number(seconds);
    // Input 0 is the picture, 1 the 440 Hz tone and 2 the 660 Hz tone. Without the explicit maps
    // ffmpeg would keep a single audio track.
    return generatedVideo(QStringLiteral("two-tracks-%1.mp4").arg(duration),
                          kTestPattern + tone(440) + tone(660)
                              + QStringList{"-map", "0:v", "-map", "1:a", "-map", "2:a", "-t", duration, "-c:a", "aac",
                                            "-shortest"});
}

QString twoToneVideo()
{
    // The box starts at y=90 and is 90 high, so it covers exactly the lower half of the 180 lines.
    return generatedVideo(QStringLiteral("two-tone.mp4"),
                          {"-f", "lavfi", "-i",
                           "color=c=red:s=320x180:r=25,drawbox=x=0:y=90:w=320:h=90:color=blue:t=fill", "-t", "6"});
}

QStringList buildCatalogue(const QString &dir, int version, int videosPerPackage)
{
    QFile video(testVideo());
    if (!video.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = video.readAll();

    QStringList names;
    // Version 2 with 3 videos per package writes k1.zip and k2.zip and returns 6 names, from
    // "Artiste 1.1 - Chanson 1.1.mp4" to "Artiste 2.3 - Chanson 2.3.mp4".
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
    // Written last, so a manifest is not created when a package failed.
    QFile manifest(dir + "/update.json");
    if (!manifest.open(QIODevice::WriteOnly))
        return {};
    manifest.write("{\"version\": " + QByteArray::number(version) + ", \"notes\": \"catalogue de test\"}\n");
    return names;
}
