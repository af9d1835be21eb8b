#include "screens/karaoke_screen_state.h"

#include "playback/display_sleep_inhibitor.h"
#include "screens/first_input_watch.h"
#include "library/library_folder.h"
#include "utils/settings_store.h"

#include <QFutureWatcher>
#include <QGuiApplication>
#include <QSet>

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

KaraokeScreenState::KaraokeScreenState(QObject *parent)
    : QObject(parent),
      m_store(new SettingsStore(this)),
      m_settings(new SettingsScreenState(m_store, this)),
      m_queue(new SongQueueModel(m_store, this)),
      m_controls(new ControlsAutoHide(this)),
      m_awake(DisplaySleepInhibitor::create())
{
    connect(m_store, &SettingsStore::loaded, this, &KaraokeScreenState::settingsLoaded);
    connect(m_settings, &SettingsScreenState::audioOffsetChanged, this, &KaraokeScreenState::applyAudioOffset);
    connect(m_settings, &SettingsScreenState::evenLoudnessChanged, this, &KaraokeScreenState::applyEvenLoudness);
    // The video engine (libmpv, FFmpeg and its codecs: about 34 MiB) is not
    // started for a screen that nobody uses yet: the first key, click or
    // pointer move starts one, off this thread, long before a song is chosen
    // as a rule. A song chosen first starts its own.
    auto *firstInput = new FirstInputWatch(this);
    connect(firstInput, &FirstInputWatch::firstInput, this, &KaraokeScreenState::wantEngineAhead);
    // Whatever starts or stops the song: the controls and the display follow.
    connect(this, &KaraokeScreenState::playingChanged, this, [this] {
        m_controls->setPlaying(playing());
        m_awake->setHeld(playing());
    });
    if (qGuiApp) {
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationSuspended || state == Qt::ApplicationHidden)
                pauseInBackground();
        });
    }
}

KaraokeScreenState::~KaraokeScreenState()
{
    // The screen goes: its players go with it, and the display may sleep again.
    if (m_opening)
        dropPlayer(m_opening);
    if (m_player)
        dropPlayer(m_player);
    m_awake->setHeld(false);
    if (m_engineAheadWanted)
        MpvPlayer::wantSpareEngine(false);
}

void KaraokeScreenState::wantEngineAhead()
{
    if (std::exchange(m_engineAheadWanted, true))
        return;
    MpvPlayer::wantSpareEngine(true);
}

void KaraokeScreenState::settingsLoaded()
{
    const bool guide = m_settings->guideAtStart();
    if (guide != m_vocalGuide) {
        m_vocalGuide = guide;
        emit vocalGuideChanged();
    }
    dropQueuedTitlesNotInLibrary();
    if (!m_deferredTitle.isEmpty())
        startPlaying(std::exchange(m_deferredTitle, QString()), m_deferredFromQueue); // now opening, or failed and said so
}

void KaraokeScreenState::setSongs(const SongList &songs)
{
    m_songsGiven = true;
    if (m_songs != songs) {
        m_songs = songs;
        emit songsChanged();
    }
    dropQueuedTitlesNotInLibrary();
}

void KaraokeScreenState::dropQueuedTitlesNotInLibrary()
{
    // Only the queue remembered from the last run: later, a song that has
    // gone is passed over when its turn comes.
    if (m_queueChecked || !m_songsGiven || !m_store->isLoaded())
        return;
    m_queueChecked = true;
    QSet<QString> held;
    held.reserve(m_songs.count());
    for (const SongEntry &entry : m_songs.entries())
        held.insert(entry.title);
    const QStringList dropped = m_queue->keepOnly(held);
    if (dropped.size() == 1)
        emit snackBarRequested(
            QStringLiteral("« %1 » n'est plus dans la bibliothèque : retirée de « À suivre ».").arg(dropped.first()));
    else if (dropped.size() > 1)
        emit snackBarRequested(
            QStringLiteral("%1 chansons qui ne sont plus dans la bibliothèque ont été retirées de « À suivre ».")
                .arg(dropped.size()));
}

void KaraokeScreenState::setWindow(QWindow *window)
{
    if (window == m_window)
        return;
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    m_controls->watch(window);
    if (m_window) {
        connect(m_window, &QWindow::visibilityChanged, this, [this](QWindow::Visibility visibility) {
            if (visibility == QWindow::Minimized)
                pauseInBackground();
        });
    }
    emit windowChanged();
}

void KaraokeScreenState::pauseInBackground()
{
    // Nobody is there to sing: pause, and let the user start again.
    for (MpvPlayer *player : livePlayers())
        player->pause();
}

QList<MpvPlayer *> KaraokeScreenState::livePlayers() const
{
    QList<MpvPlayer *> players;
    for (MpvPlayer *player : {m_player.data(), m_opening.data()}) {
        if (player)
            players.append(player);
    }
    return players;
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
    choose(title, false);
}

void KaraokeScreenState::choose(const QString &title, bool fromQueue)
{
    if (!fromQueue)
        m_passedOver.clear();
    // A song's key and tempo must be known before its first sound.
    if (!m_store->isLoaded()) {
        m_deferredTitle = title;
        m_deferredFromQueue = fromQueue;
        emit videoControllerChanged();
        return;
    }
    m_deferredTitle.clear();
    startPlaying(title, fromQueue);
}

void KaraokeScreenState::startPlaying(const QString &title, bool fromQueue)
{
    const QString path = pathInLibrary(libraryFolderPath().value_or(QString()), title + QStringLiteral(".mp4"));
    writeLine(QStringLiteral("Titre reçu : \"%1\"").arg(title));
    writeLine(QStringLiteral("Recherche de la vidéo : %1").arg(path));

    wantEngineAhead();
    // The last choice wins: whatever was playing or being opened stops here.
    if (m_opening)
        dropPlayer(m_opening);
    if (m_player)
        dropPlayer(m_player);

    auto *player = new MpvPlayer(PlayerOptions::defaults(), this);
    m_tunedTitle = title;
    m_tuning = SongTuning::recall(*m_store, title);
    emit tuningChanged();
    // Each song starts with the vocal guide the settings say; the switch
    // changes it for that song only.
    if (m_vocalGuide != m_settings->guideAtStart()) {
        m_vocalGuide = m_settings->guideAtStart();
        emit vocalGuideChanged();
    }
    // The new player starts with the song's key and tempo, the vocal guide
    // and the volume the slider shows.
    player->setKeyShift(m_tuning.key);
    player->setTempo(m_tuning.speed());
    player->setVocalGuide(m_vocalGuide);
    player->setVolume(m_volume * 100);
    player->setAudioDelay(m_settings->audioDelaySeconds());
    player->setEvenLoudness(m_settings->evenLoudness());
    if (m_window && m_window->visibility() == QWindow::Minimized)
        player->pause();
    setOpening(player);

    auto *watcher = new QFutureWatcher<void>(player);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, player, watcher, title, fromQueue] {
        watcher->deleteLater();
        if (m_opening != player)
            return; // replaced by a later choice, and disposed then
        try {
            watcher->waitForFinished(); // rethrows the opening's failure
            if (watcher->isCanceled())
                throw std::runtime_error("ouverture annulée");
        } catch (const VideoMissing &) {
            dropPlayer(player);
            if (fromQueue)
                passOver(title, QStringLiteral("est introuvable"));
            else
                emit snackBarRequested(QStringLiteral("La vidéo \"%1\" est introuvable.").arg(title));
            return;
        } catch (const std::exception &error) {
            openingFailed(player, title, QString::fromUtf8(error.what()), fromQueue);
            return;
        }
        m_passedOver.clear();
        m_opening.clear();
        setPlayer(player);
        if (m_currentTitle != title) {
            m_currentTitle = title;
            emit currentTitleChanged();
        }
        emit videoControllerChanged();
        emit songStarted(title, player);
    });
    watcher->setFuture(player->open(path));
}

void KaraokeScreenState::openingFailed(MpvPlayer *player, const QString &title, const QString &error,
                                       bool fromQueue)
{
    writeLine(QStringLiteral("Erreur lors de la lecture de la vidéo : %1").arg(error));
    if (player)
        dropPlayer(player);
    if (fromQueue)
        passOver(title, QStringLiteral("ne peut pas être lue (%1)").arg(error));
    else
        emit snackBarRequested(QStringLiteral("Erreur lors de la lecture de la vidéo : %1").arg(error));
}

void KaraokeScreenState::passOver(const QString &title, const QString &reason)
{
    // The party goes on: one message for a run of songs passed over, the
    // last one's reason when it is alone.
    m_passedOver.append(title);
    const bool next = m_queue->count() > 0;
    QString text;
    if (m_passedOver.size() == 1) {
        text = QStringLiteral("La vidéo \"%1\" %2").arg(title, reason);
    } else {
        QStringList quoted;
        for (const QString &passed : std::as_const(m_passedOver))
            quoted << QStringLiteral("\"%1\"").arg(passed);
        text = QStringLiteral("Vidéos introuvables ou illisibles, passées : %1").arg(quoted.join(QStringLiteral(", ")));
    }
    text += next ? QStringLiteral(" : place à la suivante.") : QStringLiteral(".");
    emit snackBarRequested(text);
    if (next)
        playNext();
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
        connect(player, &MpvPlayer::audioTrackCountChanged, this, &KaraokeScreenState::guideAvailableChanged);
        connect(player, &MpvPlayer::endReached, this, &KaraokeScreenState::songEnded);
    }
    emit playerChanged();
    emit playingChanged();
    emit durationChanged();
    emit positionChanged();
    emit guideAvailableChanged();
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

void KaraokeScreenState::songEnded()
{
    // The next singer's turn, if someone waits; otherwise the last picture stays.
    if (m_queue->count() > 0)
        playNext();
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

void KaraokeScreenState::changeKey(int semitones)
{
    setTuning({SongTuning::keyWithinRange(m_tuning.key + semitones), m_tuning.tempo});
}

void KaraokeScreenState::changeTempo(int steps)
{
    setTuning({m_tuning.key, SongTuning::tempoWithinRange(m_tuning.tempo + steps * SongTuning::kTempoStep)});
}

void KaraokeScreenState::resetTuning()
{
    setTuning({});
}

void KaraokeScreenState::setTuning(const SongTuning &tuning)
{
    MpvPlayer *player = videoController();
    if (!player || tuning == m_tuning)
        return; // no song to tune
    m_tuning = tuning;
    SongTuning::remember(*m_store, m_tunedTitle, m_tuning);
    player->setKeyShift(m_tuning.key);
    player->setTempo(m_tuning.speed());
    emit tuningChanged();
}

void KaraokeScreenState::setVocalGuide(bool on)
{
    if (on == m_vocalGuide)
        return;
    m_vocalGuide = on;
    if (MpvPlayer *player = videoController())
        player->setVocalGuide(on);
    emit vocalGuideChanged();
}

void KaraokeScreenState::applyAudioOffset()
{
    // Heard at once on the song playing, and on the one being opened.
    const double delay = m_settings->audioDelaySeconds();
    for (MpvPlayer *player : livePlayers())
        player->setAudioDelay(delay);
}

void KaraokeScreenState::applyEvenLoudness()
{
    const bool on = m_settings->evenLoudness();
    for (MpvPlayer *player : livePlayers())
        player->setEvenLoudness(on);
}

void KaraokeScreenState::enqueue(const QString &title)
{
    m_queue->add(title);
}

void KaraokeScreenState::playNext()
{
    const QString title = m_queue->takeFirst().title;
    if (!title.isEmpty())
        choose(title, true);
}

bool KaraokeScreenState::pressKey(int key, int modifiers, bool autoRepeat)
{
    // The numeric keypad's arrows are arrows; Shift is ignored for letters
    // and Space, so that Caps Lock or a held Shift changes nothing.
    const auto mods = Qt::KeyboardModifiers(modifiers) & ~Qt::KeypadModifier;
    const bool plain = (mods & ~Qt::ShiftModifier) == Qt::NoModifier;
    const bool ctrl = mods == Qt::ControlModifier;
    const bool bare = mods == Qt::NoModifier;

    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_K:
        if (!plain)
            return false;
        if (!autoRepeat)
            togglePlayPause();
        return true;
    case Qt::Key_M:
        if (!plain)
            return false;
        if (!autoRepeat)
            toggleMute();
        return true;
    case Qt::Key_G:
        if (!plain)
            return false;
        if (!autoRepeat && guideAvailable())
            setVocalGuide(!m_vocalGuide);
        return true;
    case Qt::Key_N:
        if (!plain)
            return false;
        if (!autoRepeat)
            playNext();
        return true;
    case Qt::Key_F:
        if (ctrl) {
            emit searchRequested();
            return true;
        }
        if (!plain)
            return false;
        if (!autoRepeat)
            emit fullScreenToggleRequested();
        return true;
    case Qt::Key_Slash:
        if (!plain)
            return false;
        emit searchRequested();
        return true;
    case Qt::Key_F11:
        if (!bare)
            return false;
        if (!autoRepeat)
            emit fullScreenToggleRequested();
        return true;
    case Qt::Key_Escape:
        if (!bare)
            return false;
        emit fullScreenLeaveRequested();
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (bare)
            seekBy(key == Qt::Key_Left ? -5 : 5);
        else if (ctrl)
            changeTempo(key == Qt::Key_Left ? -1 : 1);
        else
            return false;
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (bare)
            setVolumeFromSlider(m_volume + (key == Qt::Key_Up ? 0.05 : -0.05));
        else if (ctrl)
            changeKey(key == Qt::Key_Up ? 1 : -1);
        else
            return false;
        return true;
    case Qt::Key_R:
        if (!ctrl)
            return false;
        resetTuning();
        return true;
    default:
        return false;
    }
}

} // namespace vexalo
