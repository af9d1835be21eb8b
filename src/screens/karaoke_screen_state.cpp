#include "screens/karaoke_screen_state.h"

#include "utils/library_folder.h"

#include <QFileInfo>
#include <QFutureWatcher>

#include <climits>
#include <cmath>
#include <cstdio>

namespace vexalo {

namespace {

void writeLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

KaraokeScreenState::KaraokeScreenState(QObject *parent) : QObject(parent) {}

KaraokeScreenState::~KaraokeScreenState()
{
    // The screen goes: its players go with it.
    if (m_opening)
        dropPlayer(m_opening);
    if (m_player)
        dropPlayer(m_player);
}

void KaraokeScreenState::setSongs(const SongList &songs)
{
    if (m_songs == songs)
        return;
    m_songs = songs;
    emit songsChanged();
}

QString KaraokeScreenState::formatDuration(double seconds)
{
    const qint64 whole = seconds > 0 ? qint64(std::floor(seconds)) : 0;
    return QStringLiteral("%1:%2").arg((whole / 60) % 60, 2, 10, QChar(u'0')).arg(whole % 60, 2, 10, QChar(u'0'));
}

int KaraokeScreenState::sliderMaximumFor(double duration)
{
    const int whole = duration > 0 ? int(std::floor(duration)) : 0;
    return whole >= 1 ? whole : 1;
}

int KaraokeScreenState::sliderValueFor(double position, double duration)
{
    const int whole = position > 0 ? int(std::min(std::floor(position), double(INT_MAX))) : 0;
    return std::clamp(whole, 0, sliderMaximumFor(duration));
}

int KaraokeScreenState::sliderMaximum() const
{
    return sliderMaximumFor(m_player ? m_player->duration() : 0);
}

int KaraokeScreenState::sliderValue() const
{
    return sliderValueFor(m_position, m_player ? m_player->duration() : 0);
}

void KaraokeScreenState::playVideo(const QString &title)
{
    const QString path = pathInLibrary(libraryFolderPath().value_or(QString()), title + QStringLiteral(".mp4"));
    writeLine(QStringLiteral("Titre reçu : \"%1\"").arg(title));
    writeLine(QStringLiteral("Recherche de la vidéo : %1").arg(path));

    // The last choice wins: whatever was playing or being opened stops here.
    if (m_opening)
        dropPlayer(m_opening);
    if (m_player)
        dropPlayer(m_player);

    if (!QFileInfo(path).isFile()) {
        emit snackBarRequested(QStringLiteral("La vidéo \"%1\" est introuvable.").arg(title));
        return;
    }

    MpvPlayer *player = nullptr;
    try {
        player = new MpvPlayer(PlayerOptions::defaults(), this);
    } catch (const std::exception &error) {
        openingFailed(nullptr, QString::fromUtf8(error.what()));
        return;
    }
    setOpening(player);

    auto *watcher = new QFutureWatcher<void>(player);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, player, watcher, title] {
        watcher->deleteLater();
        if (m_opening != player)
            return; // replaced by a later choice, and disposed then
        try {
            watcher->waitForFinished(); // rethrows the opening's failure
            if (watcher->isCanceled())
                throw std::runtime_error("ouverture annulée");
        } catch (const std::exception &error) {
            openingFailed(player, QString::fromUtf8(error.what()));
            return;
        }
        m_opening.clear();
        setPlayer(player);
        if (m_currentTitle != title) {
            m_currentTitle = title;
            emit currentTitleChanged();
        }
        emit videoControllerChanged();
    });
    // A new player hears the volume the slider shows.
    watcher->setFuture(player->open(path, m_volume * 100));
}

void KaraokeScreenState::openingFailed(MpvPlayer *player, const QString &error)
{
    writeLine(QStringLiteral("Erreur lors de la lecture de la vidéo : %1").arg(error));
    if (player)
        dropPlayer(player);
    emit snackBarRequested(QStringLiteral("Erreur lors de la lecture de la vidéo : %1").arg(error));
}

void KaraokeScreenState::setOpening(MpvPlayer *player)
{
    m_opening = player;
    emit videoControllerChanged();
}

void KaraokeScreenState::setPlayer(MpvPlayer *player)
{
    m_player = player;
    m_position = 0;
    if (player) {
        connect(player, &MpvPlayer::positionChanged, this, [this](double position) {
            m_position = position;
            emit positionChanged();
        });
        connect(player, &MpvPlayer::durationChanged, this, &KaraokeScreenState::durationChanged);
        connect(player, &MpvPlayer::playingChanged, this, &KaraokeScreenState::playingChanged);
    }
    emit playerChanged();
    emit playingChanged();
    emit durationChanged();
    emit positionChanged();
}

void KaraokeScreenState::dropPlayer(MpvPlayer *player)
{
    disconnect(player, nullptr, this, nullptr);
    player->dispose();
    if (m_opening == player) {
        m_opening.clear();
        emit videoControllerChanged();
    }
    if (m_player == player) {
        setPlayer(nullptr);
        emit videoControllerChanged();
    }
    player->deleteLater();
}

void KaraokeScreenState::togglePlayPause()
{
    if (!m_player)
        return;
    if (m_player->playing())
        m_player->pause();
    else
        m_player->play();
}

void KaraokeScreenState::tapVideo()
{
    togglePlayPause();
}

void KaraokeScreenState::replay10()
{
    if (m_player)
        m_player->seek(m_player->position() - 10.0);
}

void KaraokeScreenState::seekFromSlider(double value)
{
    if (m_player)
        m_player->seek(std::floor(value));
}

void KaraokeScreenState::seekBy(double seconds)
{
    if (!m_player)
        return;
    const double duration = m_player->duration();
    double target = m_player->position() + seconds;
    if (duration > 0)
        target = std::min(target, duration);
    m_player->seek(target);
}

void KaraokeScreenState::setVolumeFromSlider(double volume)
{
    const double clamped = std::clamp(volume, 0.0, 1.0);
    if (clamped != m_volume) {
        m_volume = clamped;
        emit volumeChanged();
    }
    if (m_player)
        m_player->setVolume(m_volume * 100);
}

void KaraokeScreenState::toggleMute()
{
    m_volume = m_volume > 0 ? 0.0 : 1.0;
    emit volumeChanged();
    if (m_player)
        m_player->setVolume(m_volume * 100);
}

void KaraokeScreenState::toggleSideBar()
{
    m_sideBarVisible = !m_sideBarVisible;
    emit sideBarVisibleChanged();
}

} // namespace vexalo
