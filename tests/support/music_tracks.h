#pragma once

#include <QString>

// A short music file (a sine tone) made once per process by ffmpeg, in one of
// the formats the music between singers plays: "mp3", "flac", "ogg", "m4a"
// or "wav". Empty when ffmpeg failed.
QString musicTrack(const QString &format, double seconds, int hertz = 440);

// Copies a music track into folder under name; false when it could not.
bool putMusicTrack(const QString &folder, const QString &name, const QString &format, double seconds,
                   int hertz = 440);
