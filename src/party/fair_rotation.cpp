#include "party/fair_rotation.h"

#include "party/singer_name.h"

#include <algorithm>
#include <vector>

namespace vexalo {

namespace {

struct Singer
{
    std::vector<const QueueEntry *> waiting; // not pinned, in their own order
    std::size_t next = 0;
    bool sang = false;
    quint64 since = 0; // the tick they last sang, if they did
    quint64 joined = 0; // their first song's id: ids only go up
};

// Whether a has waited longer than b.
bool waitedLonger(const Singer &a, const Singer &b)
{
    if (a.sang != b.sang)
        return !a.sang;
    return a.sang ? a.since < b.since : a.joined < b.joined;
}

} // namespace

QList<QueueEntry> fairOrder(const QList<QueueEntry> &queue, const SungTicks &lastSang)
{
    std::vector<Singer> singers;
    std::vector<std::size_t> singerOf(std::size_t(queue.size()));
    QHash<QString, std::size_t> byKey;
    for (qsizetype i = 0; i < queue.size(); ++i) {
        const QueueEntry &entry = queue[i];
        const QString key = singerKey(entry.singer);
        auto found = byKey.constFind(key);
        if (found == byKey.constEnd()) {
            found = byKey.insert(key, singers.size());
            Singer singer;
            singer.sang = lastSang.contains(key);
            singer.since = lastSang.value(key);
            singer.joined = entry.id;
            singers.push_back(singer);
        }
        Singer &singer = singers[*found];
        singer.joined = std::min(singer.joined, entry.id);
        if (!entry.pinned)
            singer.waiting.push_back(&entry);
        singerOf[std::size_t(i)] = *found;
    }
    for (Singer &singer : singers) {
        std::sort(singer.waiting.begin(), singer.waiting.end(),
                  [](const QueueEntry *a, const QueueEntry *b) { return a->id < b->id; });
    }

    quint64 tick = 0;
    for (const quint64 sung : lastSang)
        tick = std::max(tick, sung);
    QList<QueueEntry> order;
    order.reserve(queue.size());
    for (qsizetype place = 0; place < queue.size(); ++place) {
        Singer *turn = nullptr;
        if (queue[place].pinned) {
            order.append(queue[place]);
            turn = &singers[singerOf[std::size_t(place)]];
        } else {
            for (Singer &singer : singers) {
                if (singer.next < singer.waiting.size() && (!turn || waitedLonger(singer, *turn)))
                    turn = &singer;
            }
            order.append(*turn->waiting[turn->next++]);
        }
        turn->sang = true;
        turn->since = ++tick;
    }
    return order;
}

} // namespace vexalo
