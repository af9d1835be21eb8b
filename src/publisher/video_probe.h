#pragma once

#include <QString>

namespace vexalo::publisher {

// Opens the file with libmpv, without picture or sound, and waits until it is
// loaded. Returns what is wrong, in French, or an empty text when the file is
// an MP4 container with a video track that the player can open. Blocks the
// calling thread (a few tenths of a second per file); sets the numeric locale
// to "C", which libmpv requires.
QString videoFileProblem(const QString &path);

} // namespace vexalo::publisher
