#pragma once

#include "playback/mpv_player.h"
#include "utils/song_entry.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace vexalo {

// State of the player screen: the song list it was opened with, the one
// player of the process, the volume and whether the side bar shows.
//
// Song choices that overlap are settled as "the last choice wins": a new
// choice disposes the player being opened for an earlier one, so the screen
// never holds more than one player and every player it drops is disposed.
class KaraokeScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vexalo::SongList songs READ songs WRITE setSongs NOTIFY songsChanged)
    Q_PROPERTY(vexalo::MpvPlayer *player READ player NOTIFY playerChanged)
    // What the video view draws: the player being opened, else the player.
    Q_PROPERTY(vexalo::MpvPlayer *videoController READ videoController NOTIFY videoControllerChanged)
    Q_PROPERTY(bool opening READ opening NOTIFY videoControllerChanged)
    Q_PROPERTY(QString currentTitle READ currentTitle NOTIFY currentTitleChanged)
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(bool sideBarVisible READ sideBarVisible NOTIFY sideBarVisibleChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(int sliderMaximum READ sliderMaximum NOTIFY durationChanged)
    Q_PROPERTY(int sliderValue READ sliderValue NOTIFY positionChanged)
    Q_PROPERTY(QString positionText READ positionText NOTIFY positionChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY durationChanged)

public:
    explicit KaraokeScreenState(QObject *parent = nullptr);
    ~KaraokeScreenState() override;

    SongList songs() const { return m_songs; }
    void setSongs(const SongList &songs);
    MpvPlayer *player() const { return m_player; }
    MpvPlayer *videoController() const { return m_opening ? m_opening.data() : m_player.data(); }
    bool opening() const { return !m_opening.isNull(); }
    QString currentTitle() const { return m_currentTitle; }
    double volume() const { return m_volume; }
    bool sideBarVisible() const { return m_sideBarVisible; }
    bool playing() const { return m_player && m_player->playing(); }

    int sliderMaximum() const;
    int sliderValue() const;
    QString positionText() const { return formatDuration(m_position); }
    QString durationText() const { return formatDuration(m_player ? m_player->duration() : 0); }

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
    void volumeChanged();
    void sideBarVisibleChanged();
    void playingChanged();
    void durationChanged();
    void positionChanged();
    // A transient message for the user.
    void snackBarRequested(const QString &text);

private:
    void setPlayer(MpvPlayer *player);
    void setOpening(MpvPlayer *player);
    void dropPlayer(MpvPlayer *player);
    void openingFailed(MpvPlayer *player, const QString &error);

    SongList m_songs;
    QPointer<MpvPlayer> m_player;
    QPointer<MpvPlayer> m_opening;
    QString m_currentTitle;
    double m_volume = 1.0;
    bool m_sideBarVisible = true;
    double m_position = 0;
};

} // namespace vexalo
