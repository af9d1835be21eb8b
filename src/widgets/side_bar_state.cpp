#include "widgets/side_bar_state.h"

#include "catalogue/connectivity_probe.h"

#include <QFutureWatcher>
#include <QTimer>

namespace vexalo {

SideBarState::SideBarState(QObject *parent) : QObject(parent), m_model(this) {}

void SideBarState::setSongs(const SongList &songs)
{
    if (m_songs == songs)
        return;
    m_songs = songs;
    m_model.setSongs(songs);
    emit songsChanged();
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
    m_model.filter(query);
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
