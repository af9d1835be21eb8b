#pragma once

#include <QString>

namespace vexalo {

// Bytes the user may still write on the volume that holds path; -1 when the
// system cannot tell.
qint64 availableBytes(const QString &path);

// What the user reads when the disk is full: how much room the songs still
// need (left out when unknown, 0 or less) and how much is free.
QString diskFullText(qint64 neededBytes, qint64 availableBytes);

} // namespace vexalo
