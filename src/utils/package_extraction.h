#pragma once

#include <QString>

class QObject;
#include <functional>

namespace vexalo {

// Receives one line of text per extracted entry and per failure.
using ProgressCallback = std::function<void(const QString &line)>;

// Unpacks a ZIP archive into targetFolder (created when missing), entry by
// entry and in chunks, so memory stays small whatever the archive's size.
// Entries whose name begins with "_" are skipped. Answers true when every
// entry was handled, false at the first failure, which is reported as a line.
// Runs on the calling thread, and calls progress there.
bool extractArchive(const QString &packageFile, const QString &targetFolder, const ProgressCallback &progress);

// Wraps progress so that each line is delivered on context's thread, in order;
// lines for a context that is gone are dropped.
ProgressCallback deliverOnThreadOf(QObject *context, ProgressCallback progress);

} // namespace vexalo
