#pragma once

#include <QString>

// libmpv is loaded when the first engine starts, not with the program.
//
// libmpv brings FFmpeg and every library FFmpeg was built with: about 170 on
// Debian, some 34 MiB of the process's memory and about 100 ms of dynamic
// linking. The setup and update screens never play a video, and the player
// screen prepares its first engine only once the singer acts. So the program
// is not linked to libmpv: mpv_library.cpp defines the libmpv functions the
// program calls, each of which calls the library's own once it is loaded.
// A libmpv function that is not defined there fails to link.
namespace vexalo::mpv_library {

// Loads libmpv if it is not loaded yet; true once it is. Waits for the
// dynamic linker: call it off the interface thread. mpv_create() calls it.
bool load();

// Whether libmpv is loaded (it stays loaded once it is).
bool loaded();

// Why libmpv could not be loaded; empty while nothing failed.
QString problem();

} // namespace vexalo::mpv_library
