#pragma once

#include "party/fair_rotation.h"
#include "party/queue_entry.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vexalo {

// Everything the queue keeps across runs.
struct QueueState
{
    // In play order.
    QList<QueueEntry> entries;
    SungTicks lastSang;
    // The last tick of the rotation's counter and the last entry id given.
    quint64 tick = 0;
    quint64 lastId = 0;

    friend bool operator==(const QueueState &, const QueueState &) = default;
};

// The queue as one JSON text, for the settings file.
QString storedQueueText(const QueueState &state);

// What storedQueueText() wrote. The file may have been edited by hand, or
// cut short: whatever cannot be read is left out (an entry without a title,
// a repeated or missing id gets a new one), and no more than the queue's
// bounds are taken. An empty state when the text is not such a JSON object.
QueueState readStoredQueue(const QString &text);

// The queue of titles that earlier versions kept: the host's songs, in
// that order, with ids from 1.
QueueState queueOfTitles(const QStringList &titles);

} // namespace vexalo
