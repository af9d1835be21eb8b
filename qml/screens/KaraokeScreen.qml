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
        // A song played for 30 seconds goes into "Récentes", with its singer.
        memory: SongMemory
        onSnackBarRequested: text => screen.ApplicationWindow.window.showSnackBar(text)
    }

    // The phones' remote: off until the user turns it on in the settings.
    RemoteState {
        id: remote
        objectName: "remote"
        party: karaoke.party
    }
    // Who comes next, between songs and at the end of each.
    UpNextState {
        id: upNext
        objectName: "upNext"
        karaoke: karaoke
        remote: remote
    }
    // TV mode: the video full screen on another screen, in a window of its own.
    TvModeState {
        id: tv
        objectName: "tvMode"
        window: screen.Window.window
        karaoke: karaoke
    }
    Loader {
        id: tvWindowLoader
        // Named apart: inside the window, "tv", "karaoke" and "screen" are its own.
        readonly property TvModeState tvState: tv
        readonly property KaraokeScreenState karaokeState: karaoke
        readonly property UpNextState upNextState: upNext
        active: tv.windowWanted
        sourceComponent: TvWindow {
            tv: tvWindowLoader.tvState
            karaoke: tvWindowLoader.karaokeState
            upNext: tvWindowLoader.upNextState
        }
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
    // The keys go to the player: after a choice, Escape, a click on the video.
    function giveKeysToPlayer() {
        videoArea.forceActiveFocus()
    }
    // Ctrl+F and "/": the search field, the side bar shown first if hidden.
    function focusSearch() {
        if (!karaoke.sideBarVisible)
            karaoke.toggleSideBar()
        if (sideBarLoader.item)
            sideBarLoader.item.focusSearch()
    }
    // The screen takes the keys when it comes, and again whenever the focus
    // falls out of it (a dialog closed, the side bar hidden with the focus in it).
    StackView.onActivated: giveKeysToPlayer()
    Connections {
        target: screen.Window.window
        function onActiveFocusItemChanged() { Qt.callLater(screen.keepKeys) }
    }
    function keepKeys() {
        const window = screen.Window.window
        // A window in the background has no focus at all: it comes back as it was.
        if (!window || !window.active || screen.StackView.status !== StackView.Active)
            return
        if (window.activeFocusItem === null || window.activeFocusItem === window.contentItem)
            giveKeysToPlayer()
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
            // As wide as the side bar wants.
            Layout.fillHeight: true
            active: karaoke.sideBarVisible
            visible: active
            sourceComponent: SideBar {
                songs: karaoke.songs
                currentTitle: karaoke.currentTitle
                queue: karaoke.queue
                onSongSelected: title => {
                    karaoke.playVideo(title)
                    screen.giveKeysToPlayer()
                }
                onQueueRequested: title => {
                    karaoke.enqueue(title)
                    screen.giveKeysToPlayer()
                }
                onPlayNextRequested: karaoke.playNext()
                onSettingsRequested: settingsPage.open()
                onKeysReleased: screen.giveKeysToPlayer()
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
            // Where the keys go when no control has them.
            focus: true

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
                player: tv.on ? null : karaoke.videoController
                readiesSpare: !tv.on
            }
            Label {
                anchors.centerIn: parent
                text: "Sélectionnez une vidéo"
                color: "white"
                font.pixelSize: 18
                visible: karaoke.videoController === null && !tv.on && !upNextBoard.visible
            }
            // On the TV instead while TV mode is on.
            UpNextBoard {
                id: upNextBoard
                upNext: upNext
                visible: upNext.boardShown && !tv.on
            }
            NextSingerBand {
                upNext: upNext
                inset: 64
                visible: !tv.on && opacity > 0
            }
            Label {
                objectName: "tvPlaceholder"
                anchors.centerIn: parent
                text: tv.placeholderText
                textFormat: Text.PlainText
                color: "#CCFFFFFF"
                font.pixelSize: 18
                visible: tv.on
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
                onClicked: {
                    screen.giveKeysToPlayer()
                    singleClick.restart()
                }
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

            // Before the control bar: the order of Tab, top to bottom.
            IconButton {
                objectName: "sideBarToggle"
                anchors.left: parent.left
                anchors.top: parent.top
                anchors.margins: 8
                iconName: karaoke.sideBarVisible ? "close" : "menu"
                tip: karaoke.sideBarVisible ? "Masquer la liste" : "Afficher la liste"
                opacity: screen.controlsShown ? 1 : 0
                visible: screen.controlsShown || opacity > 0
                Behavior on opacity { NumberAnimation { duration: 250 } }
                onClicked: karaoke.toggleSideBar()
            }

            // Floats over the picture, which keeps the whole area.
            ControlBar {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                karaoke: karaoke
                tv: tv
                opacity: screen.controlsShown ? 1 : 0
                // Shown at once when a key brings them back, so that Tab finds them.
                visible: karaoke.player !== null && (screen.controlsShown || opacity > 0)
                Behavior on opacity { NumberAnimation { duration: 250 } }
                onFullScreenToggled: screen.toggleFullScreen()
            }

        }
    }

    SettingsPage {
        id: settingsPage
        settings: karaoke.settings
        remote: remote
        breakMusic: karaoke.breakMusic
    }

    // The player's keys: whatever the focused control does not take for
    // itself (the search field takes all but Tab and F11; a button focused
    // with Tab takes Space) acts on the player.
    Keys.onPressed: event => { event.accepted = karaoke.pressKey(event.key, event.modifiers, event.isAutoRepeat) }
    Connections {
        target: karaoke
        function onFullScreenToggleRequested() { screen.toggleFullScreen() }
        function onFullScreenLeaveRequested() {
            screen.leaveFullScreen()
            screen.giveKeysToPlayer()
        }
        function onSearchRequested() { screen.focusSearch() }
        function onSideBarVisibleChanged() {
            if (!karaoke.sideBarVisible)
                screen.giveKeysToPlayer()
        }
    }
}
