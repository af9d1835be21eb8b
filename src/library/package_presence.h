#pragma once

#include <QList>
#include <QSet>
#include <QString>

namespace vexalo {

// Which content packages a library folder already has.
//
// Package i counts as present when the folder holds a file "k{i}.zip" (a
// download not installed yet), or a video whose own name holds "k{i}" with no
// digit right after it ("Rock4.mp4" stands for package 4, "k12.mp4" not for
// package 1). Only the entry's name is looked at, never the folder's path.
bool nameStandsForPackage(const QString &entryName, int number);
// Every package number a video's name stands for in that way.
QSet<int> packagesNamedIn(const QString &entryName);

// The numbers from first to last (ascending) whose package is missing.
// Throws std::runtime_error when the folder cannot be listed.
QList<int> missingPackages(const QString &libraryFolder, int first, int last);

// The packages whose file "k{N}.zip" lies in the folder: downloads whose
// installation never ended. Ascending. Throws std::runtime_error when the
// folder cannot be listed.
QList<int> leftoverPackages(const QString &libraryFolder);

} // namespace vexalo
