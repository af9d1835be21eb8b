/*
 * Holds an ordered list of song titles, shows it to views as a flat list model and mirrors it into
 * a settings store. Edits change m_titles between Qt's begin and end calls, so that views stay in
 * step, then save the whole list. With a store still loading, restore() waits for its loaded
 * signal, and edits made until then stay in memory only.
 */
#include "widgets/song_queue_model.h"

#include "utils/settings_store.h"
#include "widgets/song_list_model.h"

namespace vexalo {

namespace {

const QString kQueueKey = QStringLiteral("queue/titles");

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

void SongQueueModel::restore()
{
    const QStringList stored = m_store->value(kQueueKey).toStringList();
    // Read before the stored titles are put in front, since afterwards the list would no longer
    // tell whether anything was queued early.
    const bool queuedMeanwhile = !m_titles.isEmpty();
    if (!stored.isEmpty()) {
        // Songs queued before the store was read come after the remembered ones.
        beginInsertRows({}, 0, int(stored.size()) - 1);
        // With A, B stored and C queued early, the list becomes A, B, C and the new rows are 0 to
        // 1.
        m_titles = stored + m_titles;
        endInsertRows();
        emit countChanged();
    }
    if (queuedMeanwhile)
        save();
}

void SongQueueModel::save()
{
    // Before the store is read, saving would hide the remembered queue:
    // restore() saves both together.
    if (!m_store || !m_store->isLoaded())
        return;
    if (m_titles.isEmpty())
        m_store->remove(kQueueKey);
    else
        m_store->setValue(kQueueKey, m_titles);
}

void SongQueueModel::add(const QString &title)
{
    if (title.isEmpty())
        return;
    const int row = count();
    beginInsertRows({}, row, row);
    m_titles.append(title);
    endInsertRows();
    emit countChanged();
    save();
}

void SongQueueModel::remove(int row)
{
    if (row < 0 || row >= count())
        return;
    beginRemoveRows({}, row, row);
    m_titles.removeAt(row);
    endRemoveRows();
    emit countChanged();
    save();
}

void SongQueueModel::move(int from, int to)
{
    // Equal rows must stop here: Qt refuses a move onto itself, and endMoveRows() may not follow a
    // refused begin.
    if (from < 0 || from >= count() || to < 0 || to >= count() || from == to)
        return;
    // Qt counts the destination before the row leaves.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    // Moving row 0 to 2 in A, B, C gives B, C, A: Qt was told 3, the list takes the final index 2.
    m_titles.move(from, to);
    endMoveRows();
    save();
}

QString SongQueueModel::takeFirst()
{
    if (m_titles.isEmpty())
        return {};
    // A copy, because remove() destroys the list's own entry.
    const QString title = m_titles.first();
    remove(0);
    return title;
}

QStringList SongQueueModel::keepOnly(const QSet<QString> &titles)
{
    QStringList kept;
    QStringList dropped;
    for (const QString &title : std::as_const(m_titles))
        (titles.contains(title) ? kept : dropped).append(title);
    if (dropped.isEmpty())
        return dropped;
    // Dropped rows may be scattered, so one reset replaces a removal signal for each run.
    beginResetModel();
    m_titles = kept;
    endResetModel();
    emit countChanged();
    save();
    return dropped;
}

int SongQueueModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant SongQueueModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const QString &title = m_titles.at(index.row());
    switch (role) {
    case TitleRole:
        return title;
    case SongNameRole:
        return songDisplay(title).songName;
    case ArtistRole:
        return songDisplay(title).artist;
    default:
        return {};
    }
}

QHash<int, QByteArray> SongQueueModel::roleNames() const
{
    return {{TitleRole, "title"}, {SongNameRole, "songName"}, {ArtistRole, "artist"}};
}

} // namespace vexalo
