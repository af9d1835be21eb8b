#include "party/stored_queue.h"

#include "party/queue_limits.h"
#include "party/singer_name.h"

#include <nlohmann/json.hpp>

#include <QSet>

#include <algorithm>
#include <limits>

namespace vexalo {

namespace {

using nlohmann::json;

constexpr int kFormat = 1;
// A title is a file name: no file system takes a name this long.
constexpr int kTitleMostChars = 1024;

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString textOf(const json &object, const char *key, int mostChars)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return {};
    const QString text = QString::fromStdString(found->get_ref<const std::string &>());
    return text.size() > mostChars ? QString() : text;
}

quint64 numberOf(const json &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_number_unsigned() ? found->get<quint64>() : 0;
}

} // namespace

QString storedQueueText(const QueueState &state)
{
    json entries = json::array();
    for (const QueueEntry &entry : state.entries) {
        entries.push_back({{"id", entry.id},
                           {"title", utf8(entry.title)},
                           {"singer", utf8(entry.singer)},
                           {"owner", utf8(entry.ownerKey)},
                           {"pinned", entry.pinned}});
    }
    json sang = json::array();
    for (auto it = state.lastSang.constBegin(); it != state.lastSang.constEnd(); ++it)
        sang.push_back({{"singer", utf8(it.key())}, {"tick", it.value()}});
    const json whole{{"format", kFormat},
                     {"tick", state.tick},
                     {"lastId", state.lastId},
                     {"entries", std::move(entries)},
                     {"sang", std::move(sang)}};
    return QString::fromStdString(whole.dump());
}

QueueState readStoredQueue(const QString &text)
{
    const json whole = json::parse(text.toStdString(), nullptr, false);
    QueueState state;
    if (!whole.is_object())
        return state;
    state.tick = numberOf(whole, "tick");
    state.lastId = numberOf(whole, "lastId");

    // Ids go up by one for each song queued: a counter this close to its end
    // was not written by the queue. The entries are numbered afresh.
    constexpr quint64 kHighestLastId = std::numeric_limits<quint64>::max() / 2;
    QList<QueueEntry *> unnumbered;
    QSet<quint64> ids;
    if (const auto entries = whole.find("entries"); entries != whole.end() && entries->is_array()) {
        for (const json &item : *entries) {
            if (state.entries.size() >= kQueueMostEntries)
                break;
            if (!item.is_object())
                continue;
            QueueEntry entry;
            entry.title = textOf(item, "title", kTitleMostChars);
            if (entry.title.isEmpty())
                continue;
            entry.id = numberOf(item, "id");
            QString singer = cleanSingerName(textOf(item, "singer", kSingerNameMostChars));
            entry.singer = singer.isEmpty() ? kHostSinger : singer;
            entry.ownerKey = textOf(item, "owner", kOwnerKeyMostChars);
            const auto pinned = item.find("pinned");
            entry.pinned = pinned != item.end() && pinned->is_boolean() && pinned->get<bool>();
            state.entries.append(entry);
        }
    }
    const bool farGone = state.lastId > kHighestLastId
                         || std::any_of(state.entries.cbegin(), state.entries.cend(),
                                        [](const QueueEntry &entry) { return entry.id > kHighestLastId; });
    if (farGone)
        state.lastId = 0;
    for (QueueEntry &entry : state.entries) {
        if (farGone || entry.id == 0 || ids.contains(entry.id)) {
            unnumbered.append(&entry);
            continue;
        }
        ids.insert(entry.id);
        state.lastId = std::max(state.lastId, entry.id);
    }
    for (QueueEntry *entry : std::as_const(unnumbered))
        entry->id = ++state.lastId;

    if (const auto sang = whole.find("sang"); sang != whole.end() && sang->is_array()) {
        for (const json &item : *sang) {
            if (state.lastSang.size() >= kSingersRemembered)
                break;
            if (!item.is_object())
                continue;
            // Case folding may lengthen a name (ß gives ss).
            const QString key = singerKey(textOf(item, "singer", 3 * kSingerNameMostChars));
            const quint64 tick = numberOf(item, "tick");
            if (key.isEmpty() || tick == 0)
                continue;
            state.lastSang.insert(key, std::max(tick, state.lastSang.value(key)));
            state.tick = std::max(state.tick, tick);
        }
    }
    if (state.tick > kHighestLastId) {
        // The same for the rotation's counter: only the order of the ticks
        // matters, and it is kept.
        QList<quint64> ticks = state.lastSang.values();
        std::sort(ticks.begin(), ticks.end());
        for (quint64 &tick : state.lastSang)
            tick = quint64(std::lower_bound(ticks.cbegin(), ticks.cend(), tick) - ticks.cbegin()) + 1;
        state.tick = quint64(ticks.size());
    }
    return state;
}

QueueState queueOfTitles(const QStringList &titles)
{
    QueueState state;
    for (const QString &title : titles) {
        if (title.isEmpty() || state.entries.size() >= kQueueMostEntries)
            continue;
        state.entries.append({++state.lastId, title, kHostSinger, {}, false});
    }
    return state;
}

} // namespace vexalo
