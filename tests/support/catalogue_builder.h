#pragma once

#include <QString>
#include <QStringList>

// A short real MP4 (H.264 and AAC, 320x180, a moving test pattern and a tone),
// made once per process with ffmpeg. Empty when ffmpeg failed.
QString testVideo(double seconds = 2.0);

// A short MP4 like testVideo() with two audio tracks: a 440 Hz tone first
// (the accompaniment) and a 660 Hz tone second (the same with the vocal guide).
QString twoTrackVideo(double seconds = 4.0);

// A short MP4 whose picture (320x180) is red above and blue below: shows
// whether a player draws it the right way up.
QString twoToneVideo();

// Lays out a catalogue in dir: update.json of the given version and packages
// k1.zip ... k{version}.zip, each with videosPerPackage copies of the test
// video named "Artiste {k}.{i} - Chanson {k}.{i}.mp4" inside "songs/".
// Returns the names of all videos, or an empty list on failure.
QStringList buildCatalogue(const QString &dir, int version, int videosPerPackage);
