#pragma once

#include "utils/system_error.h"

#include <QList>
#include <QString>

namespace vexalo {

// The packages that the local manifest copy counts in its version but that
// are not in the library yet: "update.pending" in the library folder, one
// package number per line, absent when there is none.
//
// The local copy's version says "packages 1 to N are here". First-run setup
// stores the copy before it downloads anything, so from that moment until
// each package is installed the list says which ones the version does not
// vouch for; an installation that finds its package damaged puts it back.
// The update check fetches again every listed package that has no file
// "k{N}.zip" in the folder. So at every moment each package up to the copy's
// version is installed, lies in the folder as "k{N}.zip", or is listed here.

// The listed numbers, ascending, without repeats. Nothing when the file is
// absent. Lines that are no package number are ignored. Throws
// std::runtime_error when the file exists but cannot be read.
QList<int> readPendingPackages(const QString &libraryFolder);

// Replaces the list, durably (see durable_file.h); an empty list deletes the
// file. False with a French text in *error on failure, and the system's
// error behind it in *cause when given.
bool writePendingPackages(const QString &libraryFolder, const QList<int> &numbers, QString *error,
                          SystemError *cause = nullptr);

// Adds or takes out one number, and writes the list back when it changed.
bool addPendingPackage(const QString &libraryFolder, int number, QString *error, SystemError *cause = nullptr);
bool removePendingPackage(const QString &libraryFolder, int number, QString *error, SystemError *cause = nullptr);

} // namespace vexalo
