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
        window: screen.Window.window
        onSnackBarRequested: text => screen.ApplicationWindow.window.showSnackBar(text)
    }

    // The controls over the video fade out while a song plays (karaoke
    // videos draw their lyrics at the bottom) and come back with the user.
    readonly property bool controlsShown: karaoke.controls.visible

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
                queue: karaoke.queue
                onSongSelected: title => karaoke.playVideo(title)
                onQueueRequested: title => karaoke.enqueue(title)
                onPlayNextRequested: karaoke.playNext()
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
            // The pointer goes with the controls.
            HoverHandler {
                objectName: "videoPointer"
                cursorShape: screen.controlsShown ? Qt.ArrowCursor : Qt.BlankCursor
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
            // Only for an opening that takes a while: most take a fraction
            // of a second, and a spinner would only flash.
            BusyIndicator {
                anchors.centerIn: parent
                running: karaoke.opening && slowOpening.passed
                visible: running
                Material.accent: "white"
                Timer {
                    id: slowOpening
                    property bool passed: false
                    interval: 600
                    running: karaoke.opening
                    onRunningChanged: passed = false
                    onTriggered: passed = true
                }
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

            // Floats over the picture, which keeps the whole area.
            ControlBar {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                karaoke: karaoke
                opacity: screen.controlsShown ? 1 : 0
                visible: karaoke.player !== null && opacity > 0
                Behavior on opacity { NumberAnimation { duration: 250 } }
                onFullScreenToggled: screen.toggleFullScreen()
            }

            IconButton {
                objectName: "sideBarToggle"
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.margins: 8
                iconName: karaoke.sideBarVisible ? "close" : "menu"
                tip: karaoke.sideBarVisible ? "Masquer la liste" : "Afficher la liste"
                opacity: screen.controlsShown ? 1 : 0
                visible: opacity > 0
                Behavior on opacity { NumberAnimation { duration: 250 } }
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
    Shortcut { sequence: "Ctrl+Up"; onActivated: karaoke.changeKey(1) }
    Shortcut { sequence: "Ctrl+Down"; onActivated: karaoke.changeKey(-1) }
    Shortcut { sequence: "Ctrl+Right"; onActivated: karaoke.changeTempo(1) }
    Shortcut { sequence: "Ctrl+Left"; onActivated: karaoke.changeTempo(-1) }
    Shortcut { sequence: "Ctrl+R"; onActivated: karaoke.resetTuning() }
    Shortcut {
        sequence: "G"
        enabled: karaoke.guideAvailable
        onActivated: karaoke.vocalGuide = !karaoke.vocalGuide
    }
    Shortcut { sequence: "N"; onActivated: karaoke.playNext() }
}
