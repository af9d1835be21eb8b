#pragma once

#include <QString>

namespace vexalo {

class SettingsStore;

// The key and tempo a singer chose for one song.
struct SongTuning
{
    static constexpr int kLowestKey = -6;
    static constexpr int kHighestKey = 6;
    static constexpr int kSlowestTempo = 75;
    static constexpr int kFastestTempo = 125;
    static constexpr int kTempoStep = 5;

    int key = 0; // semitones
    int tempo = 100; // percent of the original speed

    bool isOriginal() const { return key == 0 && tempo == 100; }
    double speed() const { return tempo / 100.0; }
    bool operator==(const SongTuning &) const = default;

    // Held within the ranges; a tempo is also rounded to its steps.
    static int keyWithinRange(int key);
    static int tempoWithinRange(int tempo);

    // "+2", "0", "−1" (with a minus sign).
    static QString keyText(int key);
    // "110 %".
    static QString tempoText(int tempo);

    // The tuning remembered for a title; the original one when there is none.
    static SongTuning recall(const SettingsStore &store, const QString &title);
    // Remembers a title's tuning; an original tuning is forgotten.
    static void remember(SettingsStore &store, const QString &title, const SongTuning &tuning);
};

} // namespace vexalo
