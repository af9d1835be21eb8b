#pragma once

#include "breakmusic/music_fade.h"
#include "breakmusic/music_folder_listing.h"
#include "breakmusic/shuffle_deck.h"
#include "playback/mpv_handle.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

struct mpv_handle;

namespace vexalo {

class MusicEngine;
class SettingsStore;

// "Musique d'attente": music from a folder of the user's choice while no one
// sings, through a second mpv engine with its own volume. Off by default;
// the switch, the folder and the volume are remembered.
//
// The player screen gives three cues: a song starts opening, a song is
// heard, no song is on any more (it ended, it was stopped, it could not be
// opened). A few seconds after the last, the music comes in (a fade of
// about 3 s) and plays track after track, shuffled, none again before all
// have played. The song's turn:
//  - as soon as a song starts opening, the music fades out over about 2 s;
//    the song is not kept waiting for the fade;
//  - once the song is heard, what is left of the fade takes at most 0.2 s:
//    the music is silent, and paused, from the song's first moments;
//  - after the song, the same track comes back where it was paused.
// While the host or a guest chooses the next song the music plays on: that
// is the time it is for. A song paused mid-way keeps it silent.
//
// A file that cannot be played (not music, gone, unreadable) is passed over
// at once for the next; one that cannot be played is not tried again until
// the folder changes. After many failures in a row the music stops until the
// next break, saying why. A folder that is missing, empty or unreadable says
// so on the settings page, and the evening goes on without music. The
// folder is listed on a worker thread, again at each break, so that files
// added or removed during the evening are seen.
class BreakMusic : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The music between singers belongs to the player screen")
    // The remembered choices have been read: the section shows them.
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    // The folder as the user reads it (native separators), empty when none is chosen.
    Q_PROPERTY(QString folder READ folderShown NOTIFY folderChanged)
    // Where the folder dialog opens: the folder chosen, else the user's music folder.
    Q_PROPERTY(QUrl dialogFolder READ dialogFolder NOTIFY folderChanged)
    // 0 to 100.
    Q_PROPERTY(int volume READ volume WRITE setVolume NOTIFY volumeChanged)
    // Why there is no music (French), or empty.
    Q_PROPERTY(QString problem READ problem NOTIFY statusChanged)
    // What the folder holds (French), or empty.
    Q_PROPERTY(QString summary READ summary NOTIFY statusChanged)
    // The name of the track playing or paused, or empty.
    Q_PROPERTY(QString nowPlaying READ nowPlaying NOTIFY nowPlayingChanged)
    // The music can be heard now (playing, above silence).
    Q_PROPERTY(bool audible READ audible NOTIFY audibleChanged)

public:
    // How long each step takes, in milliseconds; tests shorten them.
    struct Timing
    {
        int startDelayMs = 4000; // from no song on to the music
        int fadeInMs = 3000; // silence to the whole volume
        int fadeOutMs = 2000; // the whole volume to silence
        int cutMs = 200; // the most the fade goes on once a song is heard, or once switched off
        int tickMs = 40; // one step of a fade
        static Timing &defaults();
    };
    // The music engine's options (its audio output); tests change them.
    static PlayerOptions &engineDefaults();
    // More failures in a row than this stop the music until the next break.
    static constexpr int kMostFailuresInRow = 20;
    static constexpr int kDefaultVolume = 60;

    explicit BreakMusic(QObject *parent = nullptr);
    ~BreakMusic() override;

    bool ready() const { return m_ready; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    QString folder() const { return m_folder; }
    QString folderShown() const;
    QUrl dialogFolder() const;
    int volume() const { return m_volume; }
    void setVolume(int volume);
    QString problem() const { return m_problem; }
    QString summary() const { return m_summary; }
    QString nowPlaying() const { return m_nowPlaying; }
    bool audible() const { return m_audible; }

    // The folder picked in the dialog (a local folder); the music is then on.
    Q_INVOKABLE void chooseFolder(const QUrl &folder);

    // The player screen's cues.
    void songOpening();
    void songHeard();
    void songOver();

    // For tests: the music engine, null while none runs.
    mpv_handle *engineHandle() const;

signals:
    void readyChanged();
    void enabledChanged();
    void folderChanged();
    void volumeChanged();
    void statusChanged();
    void nowPlayingChanged();
    void audibleChanged();
    // A track has started to play, or was passed over.
    void trackStarted(const QString &path);
    void trackSkipped(const QString &path, const QString &reason);

private:
    enum class Song { None, Opening, Heard };
    enum class Track { None, Loading, Loaded, Stopping };

    void settingsLoaded();
    void setFolder(const QString &folder);
    // The switch turned on or a folder chosen: everything tried again, and
    // heard now if no one sings.
    void startAfresh();
    // The music should play now.
    bool wanted() const;
    // Brings the engine, the track and the fade to what wanted() says.
    void update();
    // One step of the fade: the level to the engine; at silence, paused.
    void step();
    void breakBegins();
    void listFolder();
    void listed(const QString &folder, const MusicListing &listing);
    void startEngine();
    void releaseEngine();
    void playNext();
    void trackLoaded();
    void trackEnded(bool failed, const QString &reason);
    void passOver(const QString &path, const QString &reason);
    void forgetFolder();
    void setNowPlaying(const QString &path);
    void updateSummary();
    qint64 now() const { return m_clock.elapsed(); }

    Timing m_timing;
    SettingsStore *m_store;
    bool m_ready = false;
    bool m_enabled = false;
    QString m_folder;
    int m_volume = kDefaultVolume;

    Song m_song = Song::None;
    // No song for the start delay: the music's time.
    bool m_breakTime = false;
    QTimer m_startTimer;

    // The folder's last listing, and the deck dealt from it.
    bool m_listed = false;
    bool m_listing = false;
    bool m_listAgain = false;
    MusicListing m_lastListing;
    QString m_listingProblem;
    ShuffleDeck m_deck;
    // Files that could not be played, by path, with their size then: one
    // that changes is tried again.
    QHash<QString, qint64> m_unplayable;
    QHash<QString, qint64> m_sizes;
    int m_failuresInRow = 0;
    QString m_lastFailure;
    bool m_gaveUp = false;
    QString m_engineProblem;

    MusicEngine *m_engine = nullptr;
    Track m_track = Track::None;
    QString m_trackPath;
    bool m_enginePaused = false;
    QElapsedTimer m_sinceLoaded;

    QElapsedTimer m_clock;
    MusicFade m_fade;
    QTimer m_tick;
    QString m_problem;
    QString m_summary;
    QString m_nowPlaying;
    bool m_audible = false;
};

} // namespace vexalo
