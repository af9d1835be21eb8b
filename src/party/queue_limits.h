#pragma once

namespace vexalo {

// What the queue holds at most, whoever fills it.
inline constexpr int kQueueMostEntries = 500;
// Songs one phone may have waiting at once.
inline constexpr int kQueueMostPerPhone = 20;
// The longest owner key a phone may be given, in characters.
inline constexpr int kOwnerKeyMostChars = 128;
// Singers whose last turn is remembered: beyond, the oldest are forgotten.
inline constexpr int kSingersRemembered = 200;

} // namespace vexalo
