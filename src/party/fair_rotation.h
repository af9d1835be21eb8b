#pragma once

#include "party/queue_entry.h"

#include <QHash>
#include <QList>

namespace vexalo {

// When each singer last sang, by singerKey(), as ticks of one counter that
// only goes up. A singer who is not in it has not sung yet.
using SungTicks = QHash<QString, quint64>;

// The order in which the waiting songs will be sung, from the queue as it
// stands (whose pinned entries hold their places) and when each singer last
// sang.
//
// Round-robin by singer: each place that no pinned entry holds goes to the
// singer who has waited longest since they last sang, with the next of
// their own songs (the one they queued first). Someone who has not sung yet
// has waited longest of all: newcomers go first, among themselves in the
// order they joined (their first song queued). Every song placed, pinned or
// not, counts as its singer singing at that place, for the places after it.
QList<QueueEntry> fairOrder(const QList<QueueEntry> &queue, const SungTicks &lastSang);

} // namespace vexalo
