#pragma once

namespace vexalo {

// On Windows the player is a windowed program: it has no console, and what
// it writes on standard output and standard error (its diagnostic lines,
// Qt's warnings) would go nowhere. When nothing receives them, they go to
// vexalo-karaoke.log in the application's data folder, each Qt message with
// its time; past 1 MiB the log starts again, the one before kept as
// vexalo-karaoke.1.log. Started from a console or with its output
// redirected, and on other systems, the output stays where it is.
//
// Called first thing in main, once the application's name is set: messages
// written before are lost.
void keepDiagnosticsInLogFile();

} // namespace vexalo
