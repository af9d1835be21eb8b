#pragma once

#include <QString>

namespace vexalo::publisher {

// What is wrong with a video's file name for the catalogue, in French; empty
// when the name is good. A good name reads "Artiste - Titre.mp4": artist and
// title not empty, a lower-case ".mp4" (the player installs nothing else), no
// leading "_" (the player never installs such a video), no longer than a
// file name may be on every system (255 bytes of UTF-8, which keeps it within
// Windows's 255 UTF-16 units), and nothing that a Windows folder refuses or that the player's
// scan leaves out.
QString videoNameProblem(const QString &fileName);

// The title the player lists for a video file: its name with every ".mp4"
// removed.
QString songTitle(const QString &fileName);

// Two titles with the same key are the same song to a library on Windows,
// whose file names ignore case: accents composed, case folded.
QString titleKey(const QString &title);

} // namespace vexalo::publisher
