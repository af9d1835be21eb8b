#include "widgets/song_queue_model.h"

#include "party/queue_limits.h"
#include "party/singer_name.h"
#include "party/stored_queue.h"
#include "party/video_durations.h"
#include "utils/settings_store.h"
#include "widgets/song_list_model.h"

#include <algorithm>
#include <cmath>

namespace vexalo {

namespace {

const QString kStateKey = QStringLiteral("queue/state");
// What earlier versions kept: the titles alone.
const QString kTitlesKey = QStringLiteral("queue/titles");
const QString kHostNameKey = QStringLiteral("queue/hostName");
constexpr int kTitleMostChars = 1024;
// Ids stored ahead of those given; the next block is asked for when half of
// this one is left.
constexpr quint64 kIdBlock = 1000;

} // namespace

SongQueueModel::SongQueueModel(SettingsStore *store, QObject *parent) : QAbstractListModel(parent), m_store(store)
{
    if (!m_store)
        return;
    if (m_store->isLoaded())
        restore();
    else
        connect(m_store, &SettingsStore::loaded, this, &SongQueueModel::restore);
}

bool SongQueueModel::ready() const
{
    return !m_store || (m_store->isLoaded() && m_idsAnswered);
}

bool SongQueueModel::idAvailable()
{
    // Before the file is read, ids are the queue's own: those songs are
    // numbered again after the remembered ones then.
    if (!m_store || !m_store->isLoaded() || m_lastId < m_idsStored)
        return true;
    // The block asked for is on its way: the laptop's songs take their ids
    // from it meanwhile; the phones wait for ready().
    if (m_idsFailure.isEmpty() && m_lastId < m_idsAsked)
        return true;
    askForIds();
    return false;
}

void SongQueueModel::askForIds()
{
    m_idsAsked = std::max(m_idsAsked, m_lastId + kIdBlock);
    save();
}

quint64 SongQueueModel::nextId()
{
    ++m_lastId;
    if (m_store && m_store->isLoaded() && m_idsAsked <= m_idsStored && m_idsStored - m_lastId < kIdBlock / 2)
        askForIds();
    return m_lastId;
}

void SongQueueModel::restore()
{
    const QString text = m_store->value(kStateKey).toString();
    const bool earlierVersion = text.isEmpty() && m_store->value(kTitlesKey).isValid();
    QueueState stored = earlierVersion ? queueOfTitles(m_store->value(kTitlesKey).toStringList())
                                       : readStoredQueue(text);

    // Songs queued before the store was read come after the remembered ones,
    // numbered after them; singers who sang meanwhile sang after those
    // remembered.
    for (QueueEntry entry : std::as_const(m_entries)) {
        if (stored.entries.size() >= kQueueMostEntries)
            break;
        entry.id = ++stored.lastId;
        stored.entries.append(entry);
    }
    for (auto it = m_lastSang.constBegin(); it != m_lastSang.constEnd(); ++it)
        stored.lastSang.insert(it.key(), stored.tick + it.value());
    stored.tick += m_tick;

    beginResetModel();
    m_entries = std::move(stored.entries);
    m_lastSang = std::move(stored.lastSang);
    m_tick = stored.tick;
    m_lastId = stored.lastId;
    endResetModel();
    if (m_hostName.isEmpty()) {
        const QString remembered = m_store->value(kHostNameKey).toString().left(kSingerNameMostChars);
        if (!remembered.isEmpty()) {
            m_hostName = remembered;
            emit hostNameChanged();
        }
    }
    m_waitTexts.clear();
    noteNewRows();
    applyOrder(fairOrder(m_entries, m_lastSang));
    requestDurations();
    refreshWaits();
    // The next ids are counted in the file before any is given, and what
    // changed meanwhile (or the queue of an earlier version) is stored with them.
    askForIds();
    emit countChanged();
    emit changed();
}

void SongQueueModel::save()
{
    // Before the store is read, saving would hide the remembered queue:
    // restore() saves both together.
    if (!m_store || !m_store->isLoaded())
        return;
    // Kept even when empty: the ids go on from the last one counted.
    const quint64 counted = std::max(m_idsAsked, m_lastId);
    m_store->setValue(kStateKey, storedQueueText({m_entries, m_lastSang, m_tick, counted}),
                      [self = QPointer<SongQueueModel>(this), counted](const QString &failure) {
                          if (!self)
                              return;
                          self->m_idsAnswered = true;
                          if (failure.isEmpty()) {
                              self->m_idsStored = std::max(self->m_idsStored, counted);
                              self->m_idsFailure.clear();
                          } else {
                              self->m_idsFailure = failure;
                          }
                      });
    if (m_store->value(kTitlesKey).isValid())
        m_store->remove(kTitlesKey);
}

QStringList SongQueueModel::titles() const
{
    QStringList titles;
    titles.reserve(m_entries.size());
    for (const QueueEntry &entry : m_entries)
        titles.append(entry.title);
    return titles;
}

int SongQueueModel::rowOf(quint64 id) const
{
    for (int row = 0; row < count(); ++row) {
        if (m_entries[row].id == id)
            return row;
    }
    return -1;
}

QString SongQueueModel::hostName() const
{
    const QString name = cleanSingerName(m_hostName);
    return name.isEmpty() ? kHostSinger : name;
}

void SongQueueModel::setHostName(const QString &name)
{
    const QString typed = name.left(kSingerNameMostChars);
    if (typed == m_hostName)
        return;
    m_hostName = typed;
    if (m_store) {
        if (typed.isEmpty())
            m_store->remove(kHostNameKey);
        else
            m_store->setValue(kHostNameKey, typed);
    }
    emit hostNameChanged();
}

void SongQueueModel::setNowSinging(const QString &singer)
{
    if (singer == m_nowSinging)
        return;
    m_nowSinging = singer;
    emit nowSingingChanged();
}

void SongQueueModel::skipNowSinging()
{
    if (!m_nowSinging.isEmpty())
        emit skipSingerRequested(m_nowSinging);
}

void SongQueueModel::add(const QString &title)
{
    add(title, hostName(), {});
}

SongQueueModel::Added SongQueueModel::add(const QString &title, const QString &singer, const QString &ownerKey)
{
    if (title.isEmpty() || title.size() > kTitleMostChars)
        return {0, QStringLiteral("Aucune chanson de ce nom.")};
    const QString name = cleanSingerName(singer);
    if (name.isEmpty())
        return {0, QStringLiteral("Indiquez votre prénom.")};
    if (name.size() > kSingerNameMostChars)
        return {0, QStringLiteral("Ce prénom est trop long : %1 caractères au plus.").arg(kSingerNameMostChars)};
    if (ownerKey.size() > kOwnerKeyMostChars)
        return {0, QStringLiteral("Ce téléphone n'est pas reconnu.")};
    if (count() >= kQueueMostEntries)
        return {0, QStringLiteral("La file d'attente est pleine (%1 chansons).").arg(kQueueMostEntries)};
    if (!ownerKey.isEmpty()) {
        const auto owned = std::count_if(m_entries.cbegin(), m_entries.cend(),
                                         [&](const QueueEntry &entry) { return entry.ownerKey == ownerKey; });
        if (owned >= kQueueMostPerPhone)
            return {0, QStringLiteral("Vous avez déjà %1 chansons en attente.").arg(kQueueMostPerPhone)};
    }
    if (!idAvailable())
        return {0, m_idsFailure};
    const QueueEntry entry{nextId(), title, name, ownerKey, false};
    const int row = count();
    beginInsertRows({}, row, row);
    m_entries.append(entry);
    endInsertRows();
    settle(true);
    return {entry.id, {}};
}

void SongQueueModel::remove(int row)
{
    if (row < 0 || row >= count())
        return;
    beginRemoveRows({}, row, row);
    m_entries.removeAt(row);
    endRemoveRows();
    settle(true);
}

bool SongQueueModel::removeEntry(quint64 id)
{
    const int row = rowOf(id);
    if (row < 0)
        return false;
    remove(row);
    return true;
}

void SongQueueModel::move(int from, int to)
{
    if (from < 0 || from >= count() || to < 0 || to >= count() || from == to)
        return;
    // Qt counts the destination before the row leaves.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    m_entries.move(from, to);
    endMoveRows();
    if (!std::exchange(m_entries[to].pinned, true))
        emit dataChanged(index(to), index(to), {PinnedRole});
    settle(false);
}

bool SongQueueModel::moveEntry(quint64 id, int to)
{
    const int from = rowOf(id);
    if (from < 0)
        return false;
    to = std::clamp(to, 0, count() - 1);
    if (from != to) {
        move(from, to);
    } else if (!m_entries[to].pinned) {
        m_entries[to].pinned = true; // where it is, it stays
        emit dataChanged(index(to), index(to), {PinnedRole});
        settle(false);
    }
    return true;
}

QueueEntry SongQueueModel::takeFirst(Turn *turn)
{
    if (m_entries.isEmpty())
        return {};
    const QueueEntry first = m_entries.first();
    beginRemoveRows({}, 0, 0);
    m_entries.removeFirst();
    endRemoveRows();
    // Those who wait see the order that follows this turn at once, in one
    // change, not the singer's next song first until the song has opened.
    const Turn taken = countTurn(first.singer);
    if (turn)
        *turn = taken;
    settle(true);
    return first;
}

QStringList SongQueueModel::keepOnly(const QSet<QString> &titles)
{
    QList<QueueEntry> kept;
    QStringList dropped;
    for (const QueueEntry &entry : std::as_const(m_entries)) {
        if (titles.contains(entry.title))
            kept.append(entry);
        else
            dropped.append(entry.title);
    }
    if (dropped.isEmpty())
        return dropped;
    beginResetModel();
    m_entries = kept;
    endResetModel();
    m_waitTexts.clear();
    settle(true);
    return dropped;
}

SongQueueModel::Turn SongQueueModel::markSung(const QString &singer)
{
    const Turn turn = countTurn(singer);
    if (turn.key.isEmpty())
        return turn;
    save();
    reorderAfterTurn();
    return turn;
}

SongQueueModel::Turn SongQueueModel::countTurn(const QString &singer)
{
    Turn turn;
    turn.key = singerKey(singer);
    if (turn.key.isEmpty())
        return {};
    if (const auto sang = m_lastSang.constFind(turn.key); sang != m_lastSang.constEnd())
        turn.before = *sang;
    m_lastSang.insert(turn.key, ++m_tick);
    // Ticks counted before the remembered ones are read are numbered again
    // then: such a turn cannot be told from a later one, and stays.
    turn.tick = (!m_store || m_store->isLoaded()) ? m_tick : 0;
    forgetOldSingers();
    return turn;
}

void SongQueueModel::giveTurnBack(const Turn &turn)
{
    if (turn.key.isEmpty() || turn.tick == 0)
        return;
    const auto sang = m_lastSang.find(turn.key);
    if (sang == m_lastSang.end() || *sang != turn.tick)
        return; // sung again since, or forgotten
    if (turn.before)
        *sang = *turn.before;
    else
        m_lastSang.erase(sang);
    save();
    reorderAfterTurn();
}

void SongQueueModel::reorderAfterTurn()
{
    // Only an order that changes is news: the singer's next song goes back
    // (or, a turn given back, forward again).
    const QList<QueueEntry> before = m_entries;
    applyOrder(fairOrder(m_entries, m_lastSang));
    if (m_entries != before) {
        refreshWaits();
        emit changed();
    }
}

void SongQueueModel::forgetOldSingers()
{
    if (m_lastSang.size() <= kSingersRemembered)
        return;
    QSet<QString> waiting;
    for (const QueueEntry &entry : std::as_const(m_entries))
        waiting.insert(singerKey(entry.singer));
    QList<std::pair<quint64, QString>> idle;
    for (auto it = m_lastSang.constBegin(); it != m_lastSang.constEnd(); ++it) {
        if (!waiting.contains(it.key()))
            idle.append({it.value(), it.key()});
    }
    std::sort(idle.begin(), idle.end());
    // Those with songs waiting are kept: forgotten, they would count as newcomers.
    for (const auto &[tick, key] : std::as_const(idle)) {
        if (m_lastSang.size() <= kSingersRemembered)
            break;
        m_lastSang.remove(key);
    }
}

void SongQueueModel::settle(bool countMoved)
{
    noteNewRows();
    applyOrder(fairOrder(m_entries, m_lastSang));
    requestDurations();
    refreshWaits();
    save();
    if (countMoved)
        emit countChanged();
    emit changed();
}

void SongQueueModel::applyOrder(const QList<QueueEntry> &order)
{
    // Row by row, the entry due there is moved up from below: the view keeps
    // its rows and sees them move.
    for (int row = 0; row < order.size(); ++row) {
        if (m_entries[row].id == order[row].id)
            continue;
        int from = row + 1;
        while (m_entries[from].id != order[row].id)
            ++from;
        beginMoveRows({}, from, from, {}, row);
        m_entries.move(from, row);
        endMoveRows();
    }
}

void SongQueueModel::setDurations(VideoDurations *durations)
{
    if (durations == m_durations)
        return;
    if (m_durations)
        disconnect(m_durations, nullptr, this, nullptr);
    m_durations = durations;
    if (durations) {
        connect(durations, &VideoDurations::read, this, [this](const QString &title) {
            // News only for the songs after it: their waits are known now.
            const QStringList queued = titles();
            const qsizetype at = queued.indexOf(title);
            if (at < 0 || at == queued.size() - 1)
                return;
            refreshWaits();
            emit changed();
        });
    }
    requestDurations();
    refreshWaits();
}

void SongQueueModel::requestDurations()
{
    if (!m_durations)
        return;
    for (const QueueEntry &entry : std::as_const(m_entries))
        m_durations->request(entry.title);
}

void SongQueueModel::setTempos(std::function<double(const QString &)> tempoOf)
{
    m_tempoOf = std::move(tempoOf);
    refreshWaits();
}

void SongQueueModel::temposChanged()
{
    refreshWaits();
}

void SongQueueModel::setTimeLeftInSong(double seconds)
{
    // The waits read in minutes: whole seconds are enough.
    const double whole = seconds > 0 && std::isfinite(seconds) ? std::ceil(seconds) : 0;
    if (whole == m_timeLeft)
        return;
    m_timeLeft = whole;
    refreshWaits();
}

double SongQueueModel::waitSeconds(int row) const
{
    if (row < 0 || row >= count())
        return -1;
    double wait = m_timeLeft;
    for (int before = 0; before < row && wait >= 0; ++before)
        wait = afterIt(wait, m_entries[before].title);
    return wait;
}

QList<double> SongQueueModel::waits() const
{
    QList<double> waits;
    waits.reserve(count());
    double wait = m_timeLeft;
    for (const QueueEntry &entry : m_entries) {
        waits.append(wait);
        wait = afterIt(wait, entry.title);
    }
    return waits;
}

double SongQueueModel::afterIt(double wait, const QString &title) const
{
    const std::optional<double> length = wait >= 0 && m_durations ? m_durations->seconds(title) : std::nullopt;
    if (!length)
        return -1;
    const double tempo = m_tempoOf ? m_tempoOf(title) : 1.0;
    return wait + (tempo > 0 && std::isfinite(tempo) ? *length / tempo : *length);
}

QString SongQueueModel::waitText(double seconds)
{
    if (seconds < 0)
        return {};
    if (seconds < 60)
        return QStringLiteral("dans un instant");
    return QStringLiteral("dans %1 min").arg(std::lround(seconds / 60));
}

void SongQueueModel::noteNewRows()
{
    // What the view read of the rows that came since the last change, as it
    // read them: before they move to their places.
    const QList<double> all = waits();
    for (int row = 0; row < count(); ++row) {
        if (!m_waitTexts.contains(m_entries[row].id))
            m_waitTexts.insert(m_entries[row].id, waitText(all[row]));
    }
}

void SongQueueModel::refreshWaits()
{
    // The rows' own changes (added, moved, removed) reach the view on their
    // own; here, only the rows whose wait now reads differently than the
    // view last read it, wherever they have moved.
    QHash<quint64, QString> texts;
    texts.reserve(m_entries.size());
    const QList<double> all = waits();
    for (int row = 0; row < count(); ++row) {
        const quint64 id = m_entries[row].id;
        QString text = waitText(all[row]);
        const auto shown = m_waitTexts.constFind(id);
        if (shown != m_waitTexts.constEnd() && *shown != text)
            emit dataChanged(index(row), index(row), {WaitTextRole});
        texts.insert(id, std::move(text));
    }
    m_waitTexts = std::move(texts);
}

int SongQueueModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant SongQueueModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const QueueEntry &entry = m_entries.at(index.row());
    switch (role) {
    case TitleRole:
        return entry.title;
    case SongNameRole:
        return songDisplay(entry.title).songName;
    case ArtistRole:
        return songDisplay(entry.title).artist;
    case SingerRole:
        return entry.singer;
    case EntryIdRole:
        return QString::number(entry.id); // beyond what a JavaScript number holds exactly
    case PinnedRole:
        return entry.pinned;
    case WaitTextRole:
        return waitText(waitSeconds(index.row()));
    default:
        return {};
    }
}

QHash<int, QByteArray> SongQueueModel::roleNames() const
{
    return {{TitleRole, "title"},   {SongNameRole, "songName"}, {ArtistRole, "artist"},    {SingerRole, "singer"},
            {EntryIdRole, "entryId"}, {PinnedRole, "pinned"},     {WaitTextRole, "waitText"}};
}

} // namespace vexalo
