import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.Window
import Vexalo

// The player screen: the side bar on the left, the video and its control bar
// over the rest of the window.
Page {
    id: screen
    objectName: "karaokeScreen"

    property alias songs: karaoke.songs
    readonly property alias karaoke: karaoke

    background: Rectangle { color: "#E4442A" }

    KaraokeScreenState {
        id: karaoke
        onSnackBarRequested: text => screen.ApplicationWindow.window.showSnackBar(text)
    }

    // Songs installed by an update show at once.
    Connections {
        target: LibraryJobs
        function onSongsChanged(songs) { karaoke.songs = songs }
    }

    function toggleFullScreen() {
        const window = screen.ApplicationWindow.window
        window.visibility = window.visibility === Window.FullScreen ? Window.Windowed : Window.FullScreen
    }
    function leaveFullScreen() {
        const window = screen.ApplicationWindow.window
        if (window.visibility === Window.FullScreen)
            window.visibility = Window.Windowed
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Loader {
            id: sideBarLoader
            objectName: "sideBarLoader"
            Layout.preferredWidth: 300
            Layout.fillHeight: true
            active: karaoke.sideBarVisible
            visible: active
            sourceComponent: SideBar {
                songs: karaoke.songs
                currentTitle: karaoke.currentTitle
                onSongSelected: title => karaoke.playVideo(title)
                onInstallRequested: screen.StackView.view.replace(null, Qt.resolvedUrl("SetupScreen.qml"))
            }
        }
        Rectangle {
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            color: "white"
            visible: karaoke.sideBarVisible
        }

        Item {
            id: videoArea
            objectName: "videoArea"
            Layout.fillWidth: true
            Layout.fillHeight: true

            Rectangle {
                anchors.fill: parent
                color: "black"
            }
            MpvVideoItem {
                id: video
                objectName: "video"
                anchors.fill: parent
                // Always in the scene: it draws black without a player, and lets go
                // of a disposed player's engine at the next frame.
                player: karaoke.videoController
            }
            Label {
                anchors.centerIn: parent
                text: "Sélectionnez une vidéo"
                color: "white"
                font.pixelSize: 18
                visible: karaoke.videoController === null
            }
            BusyIndicator {
                anchors.centerIn: parent
                running: karaoke.opening
                visible: running
                Material.accent: "white"
            }

            // One click plays or pauses; a double click toggles full screen.
            MouseArea {
                anchors.fill: parent
                onClicked: singleClick.restart()
                onDoubleClicked: {
                    singleClick.stop()
                    screen.toggleFullScreen()
                }
                Timer {
                    id: singleClick
                    interval: 220
                    onTriggered: karaoke.tapVideo()
                }
            }

            ControlBar {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                karaoke: karaoke
                visible: karaoke.player !== null
                onFullScreenToggled: screen.toggleFullScreen()
            }

            IconButton {
                objectName: "sideBarToggle"
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.margins: 8
                iconName: karaoke.sideBarVisible ? "close" : "menu"
                onClicked: karaoke.toggleSideBar()
            }
        }
    }

    // The usual keys of desktop players. A focused search field keeps the
    // keys it uses for typing.
    Shortcut { sequence: "Space"; onActivated: karaoke.togglePlayPause() }
    Shortcut { sequence: "K"; onActivated: karaoke.togglePlayPause() }
    Shortcut { sequence: "Left"; onActivated: karaoke.seekBy(-5) }
    Shortcut { sequence: "Right"; onActivated: karaoke.seekBy(5) }
    Shortcut { sequence: "Up"; onActivated: karaoke.setVolumeFromSlider(karaoke.volume + 0.05) }
    Shortcut { sequence: "Down"; onActivated: karaoke.setVolumeFromSlider(karaoke.volume - 0.05) }
    Shortcut { sequence: "M"; onActivated: karaoke.toggleMute() }
    Shortcut { sequence: "F"; onActivated: screen.toggleFullScreen() }
    Shortcut { sequence: "F11"; onActivated: screen.toggleFullScreen() }
    Shortcut { sequence: "Escape"; onActivated: screen.leaveFullScreen() }
}
