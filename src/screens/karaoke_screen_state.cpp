#include "screens/karaoke_screen_state.h"

#include "breakmusic/break_music.h"
#include "favourites/song_memory.h"
#include "favourites/sung_tracker.h"
#include "playback/display_sleep_inhibitor.h"
#include "playback/spare_engine.h"
#include "screens/background_pause.h"
#include "screens/first_input_watch.h"
#include "screens/screen_party_queue.h"
#include "screens/screen_party_turns.h"
#include "library/library_folder.h"
#include "utils/settings_store.h"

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

KaraokeScreenState::KaraokeScreenState(QObject *parent)
    : QObject(parent),
      m_store(new SettingsStore(this)),
      m_settings(new SettingsScreenState(m_store, this)),
      m_turns(new ScreenPartyTurns(this, m_store)),
      m_controls(new ControlsAutoHide(this)),
      m_awake(DisplaySleepInhibitor::create()),
      m_background(new BackgroundPause(m_players, this)),
      m_tracker(new SungTracker(this)),
      m_party(new ScreenPartyQueue(this)),
      m_breakMusic(new BreakMusic(this))
{
    connect(m_turns, &ScreenPartyTurns::snackBarRequested, this, &KaraokeScreenState::snackBarRequested);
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
        if (playing())
            m_breakMusic->songHeard();
    });
}

KaraokeScreenState::~KaraokeScreenState()
{
    // The screen goes: its players go with it, and the display may sleep again.
    stop();
    m_awake->setHeld(false);
    if (m_engineAheadWanted)
        SpareEngine::want(false);
}

void KaraokeScreenState::wantEngineAhead()
{
    if (std::exchange(m_engineAheadWanted, true))
        return;
    SpareEngine::want(true);
}

void KaraokeScreenState::settingsLoaded()
{
    const bool guide = m_settings->guideAtStart();
    if (guide != m_vocalGuide) {
        m_vocalGuide = guide;
        emit vocalGuideChanged();
    }
    if (!m_deferredTitle.isEmpty()) // now opening, or failed and said so
        startPlaying(std::exchange(m_deferredTitle, QString()), m_deferredSinger, m_deferredFromQueue);
}

void KaraokeScreenState::setSongs(const SongList &songs)
{
    if (m_songs != songs) {
        m_songs = songs;
        emit songsChanged();
    }
    m_turns->songsGiven();
}

void KaraokeScreenState::setWindow(QWindow *window)
{
    if (window == m_window)
        return;
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    m_controls->watch(window);
    m_background->watch(window);
    emit windowChanged();
}

void KaraokeScreenState::setVideoElsewhere(bool elsewhere)
{
    m_background->setVideoElsewhere(elsewhere);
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
    return sliderMaximumFor(player() ? player()->duration() : 0);
}

int KaraokeScreenState::sliderValue() const
{
    return sliderValueFor(m_position, player() ? player()->duration() : 0);
}

void KaraokeScreenState::playVideo(const QString &title)
{
    choose(title, m_turns->chosenOnLaptop(), false);
}

void KaraokeScreenState::playQueued(const QString &title, const QString &singer)
{
    choose(title, singer, true);
}

void KaraokeScreenState::choose(const QString &title, const QString &singer, bool fromQueue)
{
    // A song's key and tempo must be known before its first sound.
    if (!m_store->isLoaded()) {
        m_deferredTitle = title;
        m_deferredSinger = singer;
        m_deferredFromQueue = fromQueue;
        emit videoControllerChanged();
        return;
    }
    m_deferredTitle.clear();
    startPlaying(title, singer, fromQueue);
}

void KaraokeScreenState::startPlaying(const QString &title, const QString &singer, bool fromQueue)
{
    const QString path = pathInLibrary(libraryFolderPath().value_or(QString()), title + QStringLiteral(".mp4"));
    writeLine(QStringLiteral("Titre reçu : \"%1\"").arg(title));
    writeLine(QStringLiteral("Recherche de la vidéo : %1").arg(path));

    wantEngineAhead();
    // The last choice wins: whatever was playing or being opened stops here.
    stop();
    // The music between singers gives way; the song does not wait for it.
    m_breakMusic->songOpening();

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
    if (m_background->inBackground())
        player->pause();
    m_openingSinger = singer;
    setOpening(player);

    auto *watcher = new QFutureWatcher<void>(player);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, player, watcher, title, singer, fromQueue] {
        watcher->deleteLater();
        if (m_players.opening() != player)
            return; // replaced by a later choice, and disposed then
        try {
            watcher->waitForFinished(); // rethrows the opening's failure
            if (watcher->isCanceled())
                throw std::runtime_error("ouverture annulée");
        } catch (const VideoMissing &) {
            dropPlayer(player);
            m_turns->notOpened();
            if (fromQueue)
                m_turns->passOver(title, QStringLiteral("est introuvable"));
            else
                emit snackBarRequested(QStringLiteral("La vidéo \"%1\" est introuvable.").arg(title));
            return;
        } catch (const std::exception &error) {
            openingFailed(player, title, QString::fromUtf8(error.what()), fromQueue);
            return;
        }
        m_players.setOpening(nullptr);
        setPlayer(player);
        if (m_currentTitle != title) {
            m_currentTitle = title;
            emit currentTitleChanged();
        }
        if (m_currentSinger != singer) {
            m_currentSinger = singer;
            emit currentSingerChanged();
        }
        emit videoControllerChanged();
        m_turns->opened();
        m_tracker->follow(title, singer, player);
        emit songStarted(title, singer, player);
    });
    watcher->setFuture(player->open(path));
}

void KaraokeScreenState::openingFailed(MpvPlayer *player, const QString &title, const QString &error,
                                       bool fromQueue)
{
    writeLine(QStringLiteral("Erreur lors de la lecture de la vidéo : %1").arg(error));
    if (player)
        dropPlayer(player);
    m_turns->notOpened();
    if (fromQueue)
        m_turns->passOver(title, QStringLiteral("ne peut pas être lue (%1)").arg(error));
    else
        emit snackBarRequested(QStringLiteral("Erreur lors de la lecture de la vidéo : %1").arg(error));
}

void KaraokeScreenState::setOpening(MpvPlayer *player)
{
    m_players.setOpening(player);
    emit videoControllerChanged();
}

void KaraokeScreenState::setPlayer(MpvPlayer *player)
{
    m_players.setHeard(player);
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
    if (m_players.opening() == player) {
        m_players.setOpening(nullptr);
        emit videoControllerChanged();
    }
    if (m_players.heard() == player) {
        setPlayer(nullptr);
        emit videoControllerChanged();
    }
    player->deleteLater();
    if (m_players.all().isEmpty())
        m_breakMusic->songOver();
}

void KaraokeScreenState::songEnded()
{
    m_breakMusic->songOver();
    m_turns->songEnded();
}

void KaraokeScreenState::togglePlayPause()
{
    m_players.togglePlayPause();
}

void KaraokeScreenState::tapVideo()
{
    togglePlayPause();
}

void KaraokeScreenState::replay10()
{
    if (MpvPlayer *player = m_players.heard())
        player->seek(player->position() - 10.0);
}

void KaraokeScreenState::seekFromSlider(double value)
{
    if (MpvPlayer *player = m_players.heard())
        player->seek(std::floor(value));
}

void KaraokeScreenState::seekBy(double seconds)
{
    MpvPlayer *player = m_players.heard();
    if (!player)
        return;
    const double duration = player->duration();
    double target = player->position() + seconds;
    if (duration > 0)
        target = std::min(target, duration);
    player->seek(target);
}

void KaraokeScreenState::setVolumeFromSlider(double volume)
{
    const double clamped = std::clamp(volume, 0.0, 1.0);
    if (clamped != m_volume) {
        m_volume = clamped;
        emit volumeChanged();
    }
    m_players.setVolume(m_volume * 100);
}

void KaraokeScreenState::toggleMute()
{
    m_volume = m_volume > 0 ? 0.0 : 1.0;
    emit volumeChanged();
    m_players.setVolume(m_volume * 100);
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
    m_players.setAudioDelay(m_settings->audioDelaySeconds());
}

void KaraokeScreenState::applyEvenLoudness()
{
    m_players.setEvenLoudness(m_settings->evenLoudness());
}

SongQueueModel *KaraokeScreenState::queue() const
{
    return m_turns->queue();
}

void KaraokeScreenState::enqueue(const QString &title)
{
    m_turns->enqueue(title);
}

void KaraokeScreenState::playNext()
{
    m_turns->playNext();
}

void KaraokeScreenState::skipSinger(const QString &singer)
{
    m_turns->skipSinger(singer);
}

QString KaraokeScreenState::singerChosen() const
{
    if (m_players.opening())
        return m_openingSinger;
    return m_players.heard() ? m_currentSinger : QString();
}

void KaraokeScreenState::stop()
{
    for (MpvPlayer *player : m_players.all())
        dropPlayer(player);
}

PartyQueue *KaraokeScreenState::party() const
{
    return m_party;
}

SongMemory *KaraokeScreenState::memory() const
{
    return m_tracker->memory();
}

void KaraokeScreenState::setMemory(SongMemory *memory)
{
    if (memory == m_tracker->memory())
        return;
    m_tracker->setMemory(memory);
    emit memoryChanged();
}

double KaraokeScreenState::secondsLeft() const
{
    MpvPlayer *player = m_players.heard();
    if (!player)
        return 0.0;
    // The position and duration are the video's: at 75 % a second of it lasts a third longer.
    const double left = std::max(player->duration() - m_position, 0.0);
    return player->tempo() > 0 ? left / player->tempo() : left;
}

bool KaraokeScreenState::pressKey(int key, int modifiers, bool autoRepeat)
{
    const PlayerKey pressed = playerKey(key, modifiers, autoRepeat);
    if (pressed.action)
        perform(*pressed.action);
    return pressed.taken;
}

void KaraokeScreenState::perform(PlayerAction action)
{
    switch (action) {
    case PlayerAction::TogglePlay:
        togglePlayPause();
        break;
    case PlayerAction::ToggleMute:
        toggleMute();
        break;
    case PlayerAction::ToggleGuide:
        if (guideAvailable())
            setVocalGuide(!m_vocalGuide);
        break;
    case PlayerAction::PlayNext:
        playNext();
        break;
    case PlayerAction::ToggleFullScreen:
        emit fullScreenToggleRequested();
        break;
    case PlayerAction::LeaveFullScreen:
        emit fullScreenLeaveRequested();
        break;
    case PlayerAction::Search:
        emit searchRequested();
        break;
    case PlayerAction::SeekBack:
        seekBy(-5);
        break;
    case PlayerAction::SeekForward:
        seekBy(5);
        break;
    case PlayerAction::SlowDown:
        changeTempo(-1);
        break;
    case PlayerAction::SpeedUp:
        changeTempo(1);
        break;
    case PlayerAction::VolumeUp:
        setVolumeFromSlider(m_volume + 0.05);
        break;
    case PlayerAction::VolumeDown:
        setVolumeFromSlider(m_volume - 0.05);
        break;
    case PlayerAction::KeyUp:
        changeKey(1);
        break;
    case PlayerAction::KeyDown:
        changeKey(-1);
        break;
    case PlayerAction::ResetTuning:
        resetTuning();
        break;
    }
}

} // namespace vexalo
