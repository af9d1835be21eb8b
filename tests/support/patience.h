#pragma once

// How long what a test waits for may take on a loaded machine (the
// sanitizers, other builds at once): far above the usual, so that only a
// fault turns a test red, never a slow machine.
constexpr int kPatience = 30000;
