import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Vexalo

// The TV: nothing but the video, full screen, without pointer or controls;
// between songs, who comes next, and at the end of a song the next singer
// at the top. It never takes the keys: they stay with the main window,
// where the player's keys are.
Window {
    id: tvWindow
    objectName: "tvWindow"

    required property TvModeState tv
    required property KaraokeScreenState karaoke
    required property UpNextState upNext

    title: "Vexalo Karaoke – TV"
    color: "black"
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.WindowDoesNotAcceptFocus
    visible: false

    Component.onCompleted: tv.present(tvWindow)
    // Ended: hidden at once; the window goes once the picture has left it.
    // Another screen chosen: moved there.
    Connections {
        target: tvWindow.tv
        function onOnChanged() {
            if (tvWindow.tv.on)
                tvWindow.tv.present(tvWindow)
            else
                tvWindow.visible = false
        }
    }

    MpvVideoItem {
        objectName: "tvVideo"
        anchors.fill: parent
        readiesSpare: false
        player: tvWindow.tv.on ? tvWindow.karaoke.videoController : null
    }

    UpNextBoard {
        objectName: "tvBoard"
        upNext: tvWindow.upNext
        visible: tvWindow.upNext.boardShown && tvWindow.tv.on
    }
    NextSingerBand {
        objectName: "tvBand"
        upNext: tvWindow.upNext
        visible: tvWindow.tv.on && opacity > 0
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        hoverEnabled: true
        cursorShape: Qt.BlankCursor
    }
}
