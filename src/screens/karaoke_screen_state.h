#pragma once

#include "playback/mpv_player.h"
#include "screens/controls_auto_hide.h"
#include "screens/live_players.h"
#include "screens/player_keys.h"
#include "screens/settings_screen_state.h"
#include "screens/song_tuning.h"
#include "library/song_entry.h"
#include "widgets/song_queue_model.h"

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vexalo {

class BackgroundPause;
class BreakMusic;
class DisplaySleepInhibitor;
class PartyQueue;
class ScreenPartyQueue;
class ScreenPartyTurns;
class SettingsStore;
class SongMemory;
class SungTracker;

// State of the player screen: the song list it was opened with, the one
// player of the process, the volume, whether the side bar shows, the key and
// tempo of the song, the vocal guide, the queue of songs to come, and when
// the controls over the video show.
//
// The volume, mute, pause, audio offset and even loudness that the singer
// sets reach the song being opened as well as the one heard: a song plays
// with what the screen shows.
//
// Song choices that overlap are settled as "the last choice wins": a new
// choice disposes the player being opened for an earlier one, so the screen
// never holds more than one player and every player it drops is disposed.
//
// While a song plays the display is kept awake. When the window is minimised
// the song pauses, and stays paused when the window comes back.
//
// Each song has a singer: the one it was queued for, or the host's name for
// a song chosen in the side bar; once sung it goes into the history with its
// singer. The party's turns (the queue, whose turn each song is, the next
// song, the songs passed over) are screen_party_turns.h's; the party's queue
// and player are offered to the phones' server through party().
class KaraokeScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("favourites/song_memory.h")
    Q_MOC_INCLUDE("party/party_queue.h")
    Q_MOC_INCLUDE("breakmusic/break_music.h")
    Q_PROPERTY(vexalo::SongList songs READ songs WRITE setSongs NOTIFY songsChanged)
    Q_PROPERTY(vexalo::MpvPlayer *player READ player NOTIFY playerChanged)
    // What the video view draws: the player being opened, else the player.
    Q_PROPERTY(vexalo::MpvPlayer *videoController READ videoController NOTIFY videoControllerChanged)
    Q_PROPERTY(bool opening READ opening NOTIFY videoControllerChanged)
    Q_PROPERTY(QString currentTitle READ currentTitle NOTIFY currentTitleChanged)
    // Who sings the song loaded (set with currentTitle).
    Q_PROPERTY(QString currentSinger READ currentSinger NOTIFY currentSingerChanged)
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(bool sideBarVisible READ sideBarVisible NOTIFY sideBarVisibleChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(int sliderMaximum READ sliderMaximum NOTIFY durationChanged)
    Q_PROPERTY(int sliderValue READ sliderValue NOTIFY positionChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY positionChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY durationChanged)
    Q_PROPERTY(int keyShift READ keyShift NOTIFY tuningChanged)
    Q_PROPERTY(QString keyText READ keyText NOTIFY tuningChanged)
    Q_PROPERTY(int tempo READ tempo NOTIFY tuningChanged)
    Q_PROPERTY(QString tempoText READ tempoText NOTIFY tuningChanged)
    Q_PROPERTY(bool tuningOriginal READ tuningOriginal NOTIFY tuningChanged)
    Q_PROPERTY(bool vocalGuide READ vocalGuide WRITE setVocalGuide NOTIFY vocalGuideChanged)
    Q_PROPERTY(bool guideAvailable READ guideAvailable NOTIFY guideAvailableChanged)
    Q_PROPERTY(vexalo::ControlsAutoHide *controls READ controls CONSTANT)
    Q_PROPERTY(vexalo::SongQueueModel *queue READ queue CONSTANT)
    // The queue and the player as the phones' server sees them.
    Q_PROPERTY(vexalo::PartyQueue *party READ party CONSTANT)
    // Where the songs sung are written, with their singer; none: nowhere.
    Q_PROPERTY(vexalo::SongMemory *memory READ memory WRITE setMemory NOTIFY memoryChanged)
    // The settings page's state: its audio offset reaches every player, and
    // each song starts with the vocal guide it says.
    Q_PROPERTY(vexalo::SettingsScreenState *settings READ settings CONSTANT)
    // "Musique d'attente", told when a song opens, is heard and is over.
    Q_PROPERTY(vexalo::BreakMusic *breakMusic READ breakMusic CONSTANT)
    // The window the screen is in: minimising it pauses the song, and the
    // user's moves in it bring the controls back.
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)

public:
    explicit KaraokeScreenState(QObject *parent = nullptr);
    ~KaraokeScreenState() override;

    SongList songs() const { return m_songs; }
    void setSongs(const SongList &songs);
    MpvPlayer *player() const { return m_players.heard(); }
    MpvPlayer *videoController() const { return m_players.shown(); }
    // A choice is under way: its player opens, or it waits for the settings.
    bool opening() const { return m_players.opening() || !m_deferredTitle.isEmpty(); }
    QString currentTitle() const { return m_currentTitle; }
    QString currentSinger() const { return m_currentSinger; }
    double volume() const { return m_volume; }
    bool sideBarVisible() const { return m_sideBarVisible; }
    bool playing() const { return player() && player()->playing(); }

    int sliderMaximum() const;
    int sliderValue() const;
    QString positionText() const { return formatDuration(m_position); }
    QString durationText() const { return formatDuration(player() ? player()->duration() : 0); }

    int keyShift() const { return m_tuning.key; }
    QString keyText() const { return SongTuning::keyText(m_tuning.key); }
    int tempo() const { return m_tuning.tempo; }
    QString tempoText() const { return SongTuning::tempoText(m_tuning.tempo); }
    bool tuningOriginal() const { return m_tuning.isOriginal(); }
    bool vocalGuide() const { return m_vocalGuide; }
    void setVocalGuide(bool on);
    // The video has a second audio track, with the vocal guide.
    bool guideAvailable() const { return player() && player()->audioTrackCount() >= 2; }
    ControlsAutoHide *controls() const { return m_controls; }
    SongQueueModel *queue() const;
    PartyQueue *party() const;
    SongMemory *memory() const;
    void setMemory(SongMemory *memory);
    // Seconds left in the song heard, at the tempo it plays at; 0 when none is.
    double secondsLeft() const;
    SettingsScreenState *settings() const { return m_settings; }
    BreakMusic *breakMusic() const { return m_breakMusic; }
    QWindow *window() const { return m_window; }
    void setWindow(QWindow *window);
    // The video shows in a window of its own on another screen (TV mode):
    // minimising this one does not pause it.
    void setVideoElsewhere(bool elsewhere);

    // Opens the title's video in a new player and plays it.
    Q_INVOKABLE void playVideo(const QString &title);
    Q_INVOKABLE void togglePlayPause();
    // A tap on the video: play/pause when a video is loaded.
    Q_INVOKABLE void tapVideo();
    Q_INVOKABLE void replay10();
    // Position slider moved: seek to its value in whole seconds.
    Q_INVOKABLE void seekFromSlider(double value);
    // Relative seek, for keyboard shortcuts.
    Q_INVOKABLE void seekBy(double seconds);
    Q_INVOKABLE void setVolumeFromSlider(double volume);
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void toggleSideBar();

    // Key and tempo of the song being played, remembered for that song.
    Q_INVOKABLE void changeKey(int semitones);
    Q_INVOKABLE void changeTempo(int steps);
    Q_INVOKABLE void resetTuning();

    // The party's turns (screen_party_turns.h): a song added to the queue
    // for the host, the next of the queue now, "Passer ce chanteur".
    Q_INVOKABLE void enqueue(const QString &title);
    Q_INVOKABLE void playNext();
    Q_INVOKABLE void skipSinger(const QString &singer);
    // Opens a song taken from the queue, sung by singer: one that cannot be
    // opened is passed over, and the next one starts.
    void playQueued(const QString &title, const QString &singer);
    // Who sings the song being opened, else the one heard; empty when neither is.
    QString singerChosen() const;
    // The song heard and the one being opened end; the video area goes back
    // to its placeholder.
    void stop();

    // The player's keys (player_keys.h). Returns whether the key was one of
    // them. Full screen and the search field belong to the view: asked for
    // by signals.
    Q_INVOKABLE bool pressKey(int key, int modifiers, bool autoRepeat = false);

    // "mm:ss" of a duration in seconds; hours are dropped.
    Q_INVOKABLE static QString formatDuration(double seconds);
    // The position slider: whole seconds of the duration (at least 1), and the
    // whole seconds of the position held within it.
    static int sliderMaximumFor(double duration);
    static int sliderValueFor(double position, double duration);

signals:
    void songsChanged();
    void playerChanged();
    void videoControllerChanged();
    void currentTitleChanged();
    void currentSingerChanged();
    void memoryChanged();
    void volumeChanged();
    void sideBarVisibleChanged();
    void playingChanged();
    void durationChanged();
    void positionChanged();
    void tuningChanged();
    void vocalGuideChanged();
    void guideAvailableChanged();
    void windowChanged();
    // A transient message for the user.
    void snackBarRequested(const QString &text);
    // Asked for by the keys.
    void fullScreenToggleRequested();
    void fullScreenLeaveRequested();
    void searchRequested();
    // A song has started in its own player (each choice, each song of the queue).
    void songStarted(const QString &title, const QString &singer, vexalo::MpvPlayer *player);

private:
    // A choice: by the user, or the next of the queue; sung by singer.
    void choose(const QString &title, const QString &singer, bool fromQueue);
    void startPlaying(const QString &title, const QString &singer, bool fromQueue);
    void perform(PlayerAction action);
    void setPlayer(MpvPlayer *player);
    void setOpening(MpvPlayer *player);
    void dropPlayer(MpvPlayer *player);
    void openingFailed(MpvPlayer *player, const QString &title, const QString &error, bool fromQueue);
    void setTuning(const SongTuning &tuning);
    void songEnded();
    void settingsLoaded();
    void applyAudioOffset();
    void applyEvenLoudness();
    // From the singer's first action or first song on, an engine is kept
    // started ahead for the next song.
    void wantEngineAhead();

    SongList m_songs;
    SettingsStore *m_store;
    SettingsScreenState *m_settings;
    ScreenPartyTurns *m_turns;
    ControlsAutoHide *m_controls;
    std::unique_ptr<DisplaySleepInhibitor> m_awake;
    QPointer<QWindow> m_window;
    LivePlayers m_players;
    BackgroundPause *m_background;
    QString m_currentTitle;
    QString m_currentSinger;
    // Who sings the song being opened.
    QString m_openingSinger;
    // The song being opened or played, and its key and tempo.
    QString m_tunedTitle;
    SongTuning m_tuning;
    // A choice made before the remembered settings were read.
    QString m_deferredTitle;
    QString m_deferredSinger;
    bool m_deferredFromQueue = false;
    double m_volume = 1.0;
    bool m_sideBarVisible = true;
    bool m_vocalGuide = false;
    double m_position = 0;
    bool m_engineAheadWanted = false;
    SungTracker *m_tracker;
    ScreenPartyQueue *m_party;
    BreakMusic *m_breakMusic;
};

} // namespace vexalo
