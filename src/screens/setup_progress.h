#pragma once

#include <QString>

namespace vexalo::setup_progress {

// The figures the setup screen shows while it downloads and installs.

// The bar while package k of n downloads: each package takes an equal share
// of 0.1 to 0.8 whatever its size. A length of 0 or less counts as no progress.
double downloadProgress(int k, int n, double received, double length);

// received / length in whole percent, halves upwards; 0 without a length.
qint64 percent(qint64 received, qint64 length);

// Seconds left when elapsedSeconds (whole seconds) brought package k of n to
// received / length; never negative.
double remainingSeconds(qint64 elapsedSeconds, int k, int n, double received, double length);

// "Temps restant estimé : {minutes}m {seconds}s": minutes dropped to a whole
// number, the remaining seconds rounded, halves away from zero, not carried.
QString remainingTimeText(double seconds);

// "Données téléchargées : {downloaded} Go / {total} Go", two decimals.
QString downloadedDataText(double downloadedBytes, double totalBytes);

// The bar while the index-th of count packages installs: 0.85 to 0.99.
double installProgress(int index, int count);

} // namespace vexalo::setup_progress
