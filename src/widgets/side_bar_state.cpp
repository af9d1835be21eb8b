#include "widgets/side_bar_state.h"

#include "catalogue/connectivity_probe.h"
#include "favourites/song_memory.h"

#include <QFutureWatcher>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace vexalo {

SideBarState::SideBarState(QObject *parent) : QObject(parent), m_model(this), m_width(this)
{
    connect(&m_model, &QAbstractItemModel::modelReset, this, &SideBarState::emptyListTextChanged);
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, &SideBarState::emptyListTextChanged);
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this, &SideBarState::emptyListTextChanged);
}

void SideBarState::setMemory(SongMemory *memory)
{
    if (memory == m_memory)
        return;
    if (m_memory)
        disconnect(m_memory, nullptr, this, nullptr);
    m_memory = memory;
    const QString chosen = selectedTitle();
    if (memory) {
        // The memory's copy is the truth: read whole when it is loaded, then
        // followed change by change.
        auto readWhole = [this] {
            m_model.setFavourites(m_memory->favourites());
            m_model.setHistory(m_memory->history());
        };
        connect(memory, &SongMemory::availabilityChanged, this, readWhole);
        connect(memory, &SongMemory::favouriteChanged, this,
                [this](const QString &title, bool on) { m_model.setFavourite(title, on); });
        connect(memory, &SongMemory::historyChanged, this, [this] {
            const QString chosen = selectedTitle();
            m_model.setHistory(m_memory->history());
            // A song sung moves rows in place: the view stays where the singer scrolled it.
            reselect(chosen, false);
        });
        readWhole();
    } else {
        m_model.setFavourites({});
        m_model.setHistory({});
    }
    reselect(chosen);
    emit memoryChanged();
}

void SideBarState::setChip(SongListModel::Chip chip)
{
    if (chip == m_model.chip())
        return;
    m_model.setChip(chip);
    emit chipChanged();
    if (m_evening)
        emit eveningChanged();
    emit emptyListTextChanged();
    reselect({});
}

void SideBarState::setEvening(bool on)
{
    if (on == m_evening)
        return;
    m_evening = on;
    emit eveningChanged();
}

QString SideBarState::emptyListText() const
{
    if (m_model.rowCount() > 0)
        return {};
    const bool searching = !m_query.isEmpty();
    switch (m_model.chip()) {
    case SongListModel::Favourites:
        return searching ? QStringLiteral("Aucun favori ne correspond à la recherche.")
                         : QStringLiteral("Aucun favori pour l'instant : l'étoile d'une chanson l'ajoute ici.");
    case SongListModel::Recent:
        return searching ? QStringLiteral("Aucune chanson récente ne correspond à la recherche.")
                         : QStringLiteral("Aucune chanson chantée pour l'instant : une chanson compte après "
                                          "30 secondes chantées.");
    default:
        // An empty library is the setup's; here, only a search finds nothing.
        return searching ? QStringLiteral("Aucune chanson ne correspond à la recherche.") : QString();
    }
}

void SideBarState::toggleFavourite(const QString &title)
{
    if (m_memory && !title.isEmpty())
        m_memory->toggleFavourite(title);
}

void SideBarState::setSongs(const SongList &songs)
{
    if (m_songs == songs)
        return;
    const QString chosen = selectedTitle();
    m_songs = songs;
    m_model.setSongs(songs);
    emit songsChanged();
    reselect(chosen);
}

void SideBarState::setCurrentTitle(const QString &title)
{
    if (m_currentTitle == title && m_currentTitle.isNull() == title.isNull())
        return;
    m_currentTitle = title;
    m_model.setCurrentTitle(title);
    emit currentTitleChanged();
}

QString SideBarState::summaryFor(const SongList &songs)
{
    qint64 total = 0;
    for (const SongEntry &entry : songs.entries()) {
        bool ok = false;
        const qint64 size = entry.size.toLongLong(&ok);
        if (ok && size > 0)
            total += size;
    }
    const double gigabytes = double(total) / 1073741824.0;
    return QStringLiteral("%1 musiques - %2 Go").arg(songs.count()).arg(gigabytes, 0, 'f', 2);
}

QString SideBarState::summaryText() const
{
    return summaryFor(m_songs);
}

void SideBarState::filterSongs(const QString &query)
{
    m_query = query;
    m_model.filter(query);
    emit emptyListTextChanged();
    // Enter after typing plays the first song listed.
    reselect({});
}

void SideBarState::reselect(const QString &title, bool shown)
{
    const int row = title.isEmpty() ? -1 : m_model.rowOf(title);
    if (row >= 0)
        setSelectedRow(row, shown);
    else
        setSelectedRow(m_model.rowCount() > 0 ? 0 : -1);
}

void SideBarState::setSelectedRow(int row, bool shown)
{
    if (row == m_selectedRow)
        return;
    m_selectedRow = row;
    emit selectedRowChanged();
    if (shown)
        emit selectionMoved();
}

void SideBarState::setPageRows(int rows)
{
    rows = std::max(1, rows);
    if (rows == m_pageRows)
        return;
    m_pageRows = rows;
    emit pageRowsChanged();
}

void SideBarState::moveSelection(int rows)
{
    const int count = m_model.rowCount();
    if (count == 0)
        return;
    const qint64 target = qint64(std::max(m_selectedRow, 0)) + rows;
    setSelectedRow(int(std::clamp<qint64>(target, 0, count - 1)));
}

QString SideBarState::selectedTitle() const
{
    return m_model.titleAt(m_selectedRow);
}

bool SideBarState::listKey(int key, int modifiers, bool autoRepeat)
{
    // The songs listed are hidden behind the evening.
    if (eveningShown())
        return false;
    const auto mods = Qt::KeyboardModifiers(modifiers) & ~Qt::KeypadModifier;
    const bool plain = mods == Qt::NoModifier;
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (!plain)
            return false;
        moveSelection(key == Qt::Key_Up ? -1 : 1);
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (!plain)
            return false;
        moveSelection(key == Qt::Key_PageUp ? -m_pageRows : m_pageRows);
        return true;
    case Qt::Key_Home:
    case Qt::Key_End:
        if (!plain)
            return false;
        moveSelection(key == Qt::Key_Home ? INT_MIN / 2 : INT_MAX / 2);
        return true;
    case Qt::Key_D:
        if (mods != Qt::ControlModifier)
            return false;
        if (!autoRepeat)
            toggleFavourite(selectedTitle());
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        if (mods != Qt::NoModifier && mods != Qt::ControlModifier)
            return false;
        const QString title = selectedTitle();
        // A song of the history that left the library cannot be played.
        if (!title.isEmpty() && m_model.playableAt(m_selectedRow)) {
            if (mods == Qt::ControlModifier)
                emit songQueued(title);
            else
                emit songChosen(title);
        }
        return true;
    }
    default:
        return false;
    }
}

void SideBarState::watchSearchField(QObject *field)
{
    if (field)
        field->installEventFilter(this);
}

bool SideBarState::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *press = static_cast<QKeyEvent *>(event);
        if (press->key() == Qt::Key_D && (press->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier)
            return listKey(press->key(), int(press->modifiers()), press->isAutoRepeat());
    }
    return QObject::eventFilter(watched, event);
}

bool SideBarState::searchKey(int key, int modifiers, bool autoRepeat)
{
    if (key == Qt::Key_Escape) {
        emit searchLeft();
        return true;
    }
    // Home and End move the text cursor, not the list.
    if (key != Qt::Key_Home && key != Qt::Key_End && listKey(key, modifiers, autoRepeat))
        return true;
    // The focus moves on, and full screen is no typing matter; any other key
    // (an arrow at either end of the text, a player's shortcut) stays here.
    return key != Qt::Key_Tab && key != Qt::Key_Backtab && key != Qt::Key_F11;
}

void SideBarState::checkForUpdate()
{
    ConnectivityProbe *probe = m_probe ? m_probe : new ConnectivityProbe(this);
    auto *watcher = new QFutureWatcher<void>(this);
    auto *timer = new QTimer(watcher);
    timer->setSingleShot(true);
    ++m_checks;
    emit checkingChanged();

    // Whichever ends first decides; the other is ignored.
    auto settle = [this, watcher, probe](bool connected) {
        watcher->disconnect();
        watcher->deleteLater();
        if (probe != m_probe)
            probe->deleteLater();
        --m_checks;
        emit checkingChanged();
        if (connected)
            emit openUpdateDialog();
        else
            emit showNoConnectionDialog();
    };
    connect(timer, &QTimer::timeout, watcher, [settle] { settle(false); });
    connect(watcher, &QFutureWatcher<void>::finished, this, [watcher, timer, settle] {
        timer->stop();
        bool connected = !watcher->isCanceled();
        try {
            watcher->waitForFinished();
        } catch (...) {
            connected = false;
        }
        settle(connected);
    });
    timer->start(ConnectivityProbe::kTimeoutMs);
    watcher->setFuture(probe->check());
}

} // namespace vexalo
