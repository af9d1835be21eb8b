#pragma once

// Points the player's remembered settings and its data folder (favourites
// and history) at a temporary folder for the rest of the process, so that
// tests never read or touch the user's own.
// Call once the application object exists.
void useTemporarySettings();

// Forgets every remembered setting, once pending writes are done: a test
// starts from a player that remembers nothing.
void clearTemporarySettings();
