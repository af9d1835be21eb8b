/*
 * Plays the tracks of a chosen folder while no song is on, fading them in and out around the
 * songs. Once the settings are loaded, the folder is listed on a worker thread, the listing fills
 * the deck, and the deck deals paths to an engine created when first needed. Song events,
 * settings, listings and engine signals change the state, and most then call update(), which
 * compares wanted() with what the engine is doing. step() turns the fade into a volume and, once
 * silence is reached, pauses or releases the engine. The public setters do nothing until the
 * settings are loaded.
 */
#include "breakmusic/break_music.h"

#include "breakmusic/music_engine.h"
#include "breakmusic/music_folder_text.h"
#include "utils/settings_store.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace vexalo {

namespace {

const QString kEnabledKey = QStringLiteral("breakMusic/enabled");
const QString kFolderKey = QStringLiteral("breakMusic/folder");
const QString kVolumeKey = QStringLiteral("breakMusic/volume");

// A track that ends sooner than this after it opened was no music to fill a break with (an
// empty file, a click): passed over like one that cannot be played, so that
// a folder of them never turns into a loop of openings.
constexpr qint64 kShortestTrackMs = 500;

const QString kNoMusic = QStringLiteral(" : pas de musique d'attente pour l'instant.");

} // namespace

// Gives a reference to one shared object, so a change made through it is seen by later callers.
// The tick interval is read once, in the constructor.
BreakMusic::Timing &BreakMusic::Timing::defaults()
{
    static Timing timing;
    return timing;
}

// Read each time startEngine() builds an engine, so a change made here reaches the next one built.
PlayerOptions &BreakMusic::engineDefaults()
{
    static PlayerOptions options = [] {
        PlayerOptions music;
        music.videoOutput = QStringLiteral("null");
        music.spareEngine = false;
        return music;
    }();
    return options;
}

// Only wires things up: no folder is listed and no engine started before the store says it has
// loaded.
BreakMusic::BreakMusic(QObject *parent)
    : QObject(parent),
      m_timing(Timing::defaults()),
      m_store(new SettingsStore(this)),
      m_deck(QRandomGenerator::global()->generate())
{
    m_clock.start();
    m_startTimer.setSingleShot(true);
    connect(&m_startTimer, &QTimer::timeout, this, &BreakMusic::breakBegins);
    m_tick.setInterval(m_timing.tickMs);
    // A coarse Qt timer may be off by about 5%; the fade ticks ask for millisecond accuracy
    // instead.
    m_tick.setTimerType(Qt::PreciseTimer);
    connect(&m_tick, &QTimer::timeout, this, &BreakMusic::step);
    connect(m_store, &SettingsStore::loaded, this, &BreakMusic::settingsLoaded);
}

BreakMusic::~BreakMusic()
{
    // Deleted here, while this object's members still exist; left as a plain child it would go in
    // ~QObject, after them. Null is fine.
    delete m_engine; // ended off this thread
}

void BreakMusic::settingsLoaded()
{
    m_enabled = m_store->value(kEnabledKey, false).toBool();
    const QString folder = m_store->value(kFolderKey).toString();
    // Cleaned as in setFolder(), so that "/srv/music/" and "/srv/music" compare equal there and
    // the same folder is not taken for a new one.
    m_folder = QDir::isAbsolutePath(folder) ? QDir::cleanPath(folder) : folder;
    // A stored 250 becomes 100, and a text that is no number reads as 0.
    m_volume = std::clamp(m_store->value(kVolumeKey, kDefaultVolume).toInt(), 0, 100);
    // Set before the signals, so that a setter called from one of their handlers is not ignored.
    m_ready = true;
    emit enabledChanged();
    emit folderChanged();
    emit volumeChanged();
    emit readyChanged();
    // The first break waits for the usual delay. If a song is already on, songOver() will start
    // the timer instead.
    if (m_enabled) {
        listFolder();
        if (m_song == Song::None)
            m_startTimer.start(m_timing.startDelayMs);
    }
    updateSummary();
}

QString BreakMusic::folderShown() const
{
    return QDir::toNativeSeparators(m_folder);
}

QUrl BreakMusic::dialogFolder() const
{
    if (!m_folder.isEmpty())
        return QUrl::fromLocalFile(m_folder);
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return QUrl::fromLocalFile(music.isEmpty() ? QDir::homePath() : music);
}

// Turning off needs no clean-up here: update() hurries the fade to silence, and step() then
// releases the engine.
void BreakMusic::setEnabled(bool on)
{
    if (!m_ready || on == m_enabled)
        return;
    m_enabled = on;
    m_store->setValue(kEnabledKey, on);
    emit enabledChanged();
    if (on)
        startAfresh();
    updateSummary();
    update();
}

// Clears what makes wanted() refuse after failures. It does not call update(), so the caller must.
// During a song only the listing is renewed, and the music waits for the next break.
void BreakMusic::startAfresh()
{
    m_gaveUp = false;
    m_failuresInRow = 0;
    m_engineProblem.clear();
    listFolder();
    // Turned on, or a folder chosen, while no one sings: heard at once.
    if (m_song == Song::None) {
        m_startTimer.stop();
        m_breakTime = true;
    }
}

void BreakMusic::setVolume(int volume)
{
    volume = std::clamp(volume, 0, 100);
    if (!m_ready || volume == m_volume)
        return;
    m_volume = volume;
    m_store->setValue(kVolumeKey, volume);
    emit volumeChanged();
    // The volume has no part in wanted(), so step() is enough to apply it.
    step();
}

void BreakMusic::chooseFolder(const QUrl &folder)
{
    if (!m_ready)
        return;
    setFolder(folder.isLocalFile() ? folder.toLocalFile() : folder.toString());
}

void BreakMusic::setFolder(const QString &chosen)
{
    // Anything but a path of this computer is kept as it was given, to be said so.
    const QString folder = QDir::isAbsolutePath(chosen) ? QDir::cleanPath(chosen) : chosen;
    if (folder != m_folder) {
        m_folder = folder;
        m_store->setValue(kFolderKey, folder);
        emit folderChanged();
        forgetFolder();
    }
    // Choosing a folder also turns the music on; setEnabled() then does the fresh start and both
    // updates itself.
    if (!m_enabled) {
        setEnabled(true);
        return;
    }
    // Chosen again: listed again, and tried again.
    startAfresh();
    updateSummary();
    update();
}

// Drops all that was learnt from the old folder. With m_listed false, wanted() stays false until
// the new listing arrives, so nothing is dealt in between.
void BreakMusic::forgetFolder()
{
    m_deck.setTracks({});
    m_unplayable.clear();
    m_sizes.clear();
    m_listed = false;
    m_lastListing = {};
    m_listingProblem.clear();
    // The other folder's track stops now.
    if (m_engine && (m_track == Track::Loading || m_track == Track::Loaded)) {
        // Stopping lasts until the engine reports the track stopped or ended; only then is the
        // state None, from which update() may play another.
        m_engine->stop();
        m_track = Track::Stopping;
    }
    m_fade.jump(0);
    setNowPlaying({});
}

// While a song opens the music fades at its normal pace; songHeard() is what cuts it short.
void BreakMusic::songOpening()
{
    if (m_song == Song::Opening)
        return;
    m_song = Song::Opening;
    m_startTimer.stop();
    m_breakTime = false;
    update();
}

void BreakMusic::songHeard()
{
    if (m_song == Song::Heard)
        return;
    m_song = Song::Heard;
    m_startTimer.stop();
    m_breakTime = false;
    update();
}

// The break begins only after the delay. A song that opens meanwhile stops the timer, so no music
// slips in between two close songs.
void BreakMusic::songOver()
{
    if (m_song == Song::None)
        return;
    m_song = Song::None;
    m_startTimer.start(m_timing.startDelayMs);
}

void BreakMusic::breakBegins()
{
    m_breakTime = true;
    // A new break, a new try: for music that stopped after failures in a
    // row, and for an engine that could not start.
    m_gaveUp = false;
    m_failuresInRow = 0;
    m_engineProblem.clear();
    // Files added or removed since the last break are picked up. Until the new listing is in, the
    // deck already there keeps serving.
    listFolder();
    updateSummary();
    update();
}

// The one test of whether music should sound now; update() and step() both rely on it.
bool BreakMusic::wanted() const
{
    // A folder with a problem leaves the deck empty.
    return m_enabled && m_breakTime && m_song == Song::None && m_listed && !m_deck.isEmpty() && !m_gaveUp
        && m_engineProblem.isEmpty();
}

// Safe to call again at any time in the same state: each branch acts only on what still differs.
// It goes one stage at a time, and the engine's signals call it back for the next.
void BreakMusic::update()
{
    const qint64 t = now();
    if (wanted()) {
        if (!m_engine)
            startEngine();
        if (m_engine->ready()) {
            if (m_track == Track::None)
                playNext();
            // After playNext() the track is only Loading, so the fade-in waits for trackLoaded()
            // to call back here.
            if (m_track == Track::Loaded) {
                if (m_enginePaused) {
                    m_engine->setPaused(false);
                    m_enginePaused = false;
                }
                // Without this test, each further call would start the fade-in over.
                if (m_fade.target() < 1.0)
                    m_fade.towards(1.0, t, m_timing.fadeInMs);
            }
        }
    } else {
        if (m_fade.target() > 0.0)
            m_fade.towards(0.0, t, m_timing.fadeOutMs);
        // A song heard, or the switch turned off: silence now.
        if (m_song == Song::Heard || !m_enabled)
            m_fade.hurry(t, m_timing.cutMs);
    }
    step();
}

// Runs at each tick of a fade and after each update(). One reading of the clock serves both the
// level and the settled test, so the two agree.
void BreakMusic::step()
{
    const qint64 t = now();
    const double level = m_fade.level(t);
    if (m_engine && m_engine->ready())
        m_engine->setVolume(m_volume * level);
    const bool settled = m_fade.settled(t);
    // The wanted() test matters while a track loads: the level is then 0 and settled too, and
    // pausing would hold back the music about to start.
    if (settled && level <= 0.0 && m_engine && !wanted()) {
        const bool keep = m_enabled && !m_deck.isEmpty() && !m_gaveUp && m_engineProblem.isEmpty();
        if (!keep) {
            releaseEngine();
        } else if ((m_track == Track::Loading || m_track == Track::Loaded) && !m_enginePaused) {
            // Silent, and paused where it is: the same track comes back after the song.
            m_engine->setPaused(true);
            m_enginePaused = true;
        }
    }
    // The tick runs only while the level is moving, so a steady volume or a silence costs no
    // wake-ups.
    if (settled)
        m_tick.stop();
    else if (!m_tick.isActive())
        m_tick.start();
    // Tells whether a track is sounding, whatever the chosen volume: at volume 0 it is still true.
    const bool audible = level > 0.0 && m_track == Track::Loaded && !m_enginePaused;
    if (audible != m_audible) {
        m_audible = audible;
        emit audibleChanged();
    }
}

// One listing runs at a time. Requests made meanwhile, however many, leave a single flag, and
// listed() answers them with one more listing.
void BreakMusic::listFolder()
{
    if (!m_enabled || m_folder.isEmpty())
        return;
    if (m_listing) {
        m_listAgain = true;
        return;
    }
    m_listing = true;
    updateSummary();
    auto *watcher = new QFutureWatcher<MusicListing>(this);
    // The folder is captured as it is now, so that listed() can tell a result for a folder since
    // replaced and drop it.
    connect(watcher, &QFutureWatcher<MusicListing>::finished, this, [this, watcher, folder = m_folder] {
        watcher->deleteLater();
        listed(folder, watcher->result());
    });
    // The worker gets its own copy of the path and does not touch this object, which may change
    // folder meanwhile.
    watcher->setFuture(QtConcurrent::run([folder = m_folder] {
        if (!QDir::isAbsolutePath(folder)) {
            // Not a folder of this computer (a hand-edited setting, a
            // network address): nothing is looked up relative to anything.
            MusicListing nowhere;
            nowhere.outcome = MusicListing::Outcome::Missing;
            return nowhere;
        }
        return listMusicFolder(folder);
    }));
}

void BreakMusic::listed(const QString &folder, const MusicListing &listing)
{
    m_listing = false;
    if (folder == m_folder) {
        m_lastListing = listing;
        m_listed = true;
        m_listingProblem = musicFolderProblem(listing, folderShown());
        QStringList playable;
        QHash<QString, qint64> unplayable;
        m_sizes.clear();
        for (const MusicTrack &track : listing.tracks) {
            // A failed file is left out only while its size is unchanged: one that failed at 0
            // bytes and now has 4,000,000 is tried again. Files gone from the folder are
            // forgotten, since only matches are carried over.
            const auto bad = m_unplayable.constFind(track.path);
            if (bad != m_unplayable.cend() && *bad == track.size) {
                unplayable.insert(track.path, track.size);
                continue; // still the file that could not be played
            }
            playable.append(track.path);
            m_sizes.insert(track.path, track.size);
        }
        m_unplayable = std::move(unplayable);
        m_deck.setTracks(playable);
    }
    // The flag is cleared before the new listing starts, or that listing would ask for another
    // without end.
    if (std::exchange(m_listAgain, false))
        listFolder();
    updateSummary();
    update();
}

// Signals are connected before start(), so that none of its outcomes is missed. Each one brings
// control back to update() or releases the engine.
void BreakMusic::startEngine()
{
    m_engine = new MusicEngine(engineDefaults(), this);
    MusicEngine *engine = m_engine;
    connect(engine, &MusicEngine::started, this, &BreakMusic::update);
    connect(engine, &MusicEngine::startFailed, this, [this, engine](const QString &reason) {
        if (engine != m_engine)
            return;
        m_engineProblem = reason;
        releaseEngine();
        updateSummary();
    });
    connect(engine, &MusicEngine::trackLoaded, this, &BreakMusic::trackLoaded);
    connect(engine, &MusicEngine::trackEnded, this, &BreakMusic::trackEnded);
    connect(engine, &MusicEngine::outputFailed, this, [this](const QString &reason) {
        // Tried again at the next break; the file is not to blame.
        m_track = Track::None;
        // A problem set here makes wanted() false, so update() fades out and step() then releases
        // the engine instead of trying the next track.
        m_engineProblem = reason;
        updateSummary();
        update();
    });
    connect(engine, &MusicEngine::trackStopped, this, [this] {
        if (m_track != Track::Stopping)
            return;
        m_track = Track::None;
        update();
    });
    m_engine->start();
}

// Leaves the state as it was before any engine: no track, no pause, silence. The next update()
// that wants music builds a new one.
void BreakMusic::releaseEngine()
{
    if (!m_engine)
        return;
    // Maybe within one of its signals: it goes once that is over.
    m_engine->disconnect(this);
    m_engine->deleteLater();
    m_engine = nullptr;
    m_track = Track::None;
    m_enginePaused = false;
    m_fade.jump(0);
    m_tick.stop();
    setNowPlaying({});
}

void BreakMusic::playNext()
{
    // The pause outlives the track: a folder changed during a song stops the track but leaves the
    // engine paused, and the new one would stay silent.
    if (m_enginePaused) {
        m_engine->setPaused(false);
        m_enginePaused = false;
    }
    // Ends even if no path is accepted, as passOver() takes each refused one off the deck and
    // counts it. An accepted path is only Loading; its fate comes by signal.
    while (!m_deck.isEmpty() && !m_gaveUp) {
        const QString path = m_deck.deal();
        if (m_engine->play(path)) {
            m_track = Track::Loading;
            m_trackPath = path;
            return;
        }
        passOver(path, QStringLiteral("son chemin ne peut pas être donné au lecteur"));
    }
}

void BreakMusic::trackLoaded()
{
    // A load reported after the track was told to stop must not bring it back.
    if (m_track != Track::Loading)
        return;
    m_track = Track::Loaded;
    m_failuresInRow = 0;
    m_sinceLoaded.start();
    setNowPlaying(m_trackPath);
    emit trackStarted(m_trackPath);
    update();
}

void BreakMusic::trackEnded(bool failed, const QString &reason)
{
    if (m_track == Track::Stopping) {
        m_track = Track::None; // it ended by itself as it was stopped
        update();
        return;
    }
    if (m_track == Track::None)
        return;
    const QString path = m_trackPath;
    const bool loaded = m_track == Track::Loaded;
    m_track = Track::None;
    setNowPlaying({});
    // A track that fails, ends before it loaded, or ends 300 ms after loading is passed over; one
    // that ends after three minutes stays in the deck. Either way update() then deals the next.
    if (failed)
        passOver(path, reason);
    else if (!loaded || m_sinceLoaded.elapsed() < kShortestTrackMs)
        passOver(path, QStringLiteral("le morceau dure moins d'une demi-seconde"));
    update();
}

// Takes the file off the deck and remembers its size, so that the next listing leaves it out too.
// It starts no other track: that is up to the caller.
void BreakMusic::passOver(const QString &path, const QString &reason)
{
    m_unplayable.insert(path, m_sizes.value(path, -1));
    m_deck.remove(path);
    ++m_failuresInRow;
    m_lastFailure = reason;
    emit trackSkipped(path, reason);
    // None left plays: said by updateSummary(), until the folder changes.
    if (m_failuresInRow >= kMostFailuresInRow)
        m_gaveUp = true;
    updateSummary();
}

void BreakMusic::setNowPlaying(const QString &path)
{
    // Only the last suffix goes: "01. Intro.live.mp3" shows as "01. Intro.live".
    const QString name = path.isEmpty() ? QString() : QFileInfo(path).completeBaseName();
    if (name == m_nowPlaying)
        return;
    m_nowPlaying = name;
    emit nowPlayingChanged();
}

// The first problem that applies is the one shown, from the missing folder down to the row of
// failures. Both texts are empty when the music is off.
void BreakMusic::updateSummary()
{
    QString problem;
    QString summary;
    if (m_enabled) {
        if (m_folder.isEmpty())
            problem = QStringLiteral("Choisissez le dossier de la musique d'attente.");
        else if (!m_listingProblem.isEmpty())
            problem = m_listingProblem;
        else if (!m_engineProblem.isEmpty())
            problem = QStringLiteral("La musique ne peut pas être jouée (%1)").arg(m_engineProblem) + kNoMusic;
        else if (m_listed && m_deck.isEmpty())
            problem = QStringLiteral("Aucun morceau de « %1 » ne se lit (%2)").arg(folderShown(), m_lastFailure)
                + kNoMusic;
        else if (m_gaveUp)
            problem = QStringLiteral("%1 fichiers de suite ne se lisent pas (%2) : la musique reprendra après la "
                                     "prochaine chanson.")
                          .arg(m_failuresInRow)
                          .arg(m_lastFailure);
        if (m_listed && m_listingProblem.isEmpty() && !m_deck.isEmpty())
            summary = musicFolderSummary(m_lastListing, int(m_unplayable.size()));
        else if (m_listing && !m_listed)
            summary = QStringLiteral("Lecture du dossier…");
    }
    if (problem == m_problem && summary == m_summary)
        return;
    m_problem = problem;
    m_summary = summary;
    emit statusChanged();
}

// Null while there is no engine. Ask again at each use, since releaseEngine() has the engine
// deleted.
mpv_handle *BreakMusic::engineHandle() const
{
    return m_engine ? m_engine->rawHandle() : nullptr;
}

} // namespace vexalo
