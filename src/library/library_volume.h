#pragma once

namespace vexalo {

// Looks, on a worker thread, at the volume that holds the library folder,
// and warns in the log (qWarning) when it keeps no journal (FAT32, exFAT: a
// USB disk, a memory card), where a power cut during an installation may
// lose a song or leave a package half installed, whatever the program
// flushes.
void warnAboutLibraryVolume();

} // namespace vexalo
