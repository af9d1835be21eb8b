#pragma once

namespace vexalo {

// Sets up what the catalogue's network needs once per process: libcurl's
// global state, and the settings and trusted certificates read from the
// environment (a refused override is reported then, once). Call it from
// main() before any thread starts; later calls do nothing, and the content
// server calls it too, so a program that forgets it still works.
void initialiseNetwork();

} // namespace vexalo
