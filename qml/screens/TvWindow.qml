import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Vexalo

// The TV: nothing but the video, full screen, without pointer or controls;
// between songs, the next one of the queue in large letters. It never takes
// the keys: they stay with the main window, where the player's keys are.
Window {
    id: tvWindow
    objectName: "tvWindow"

    required property TvModeState tv
    required property KaraokeScreenState karaoke
    property RemoteState remote: null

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

    Label {
        objectName: "upNext"
        anchors.centerIn: parent
        width: parent.width * 0.9
        text: tvWindow.tv.upNextText
        textFormat: Text.PlainText
        // The remote's overlay says what comes next itself.
        visible: text !== "" && !tvOverlay.visible
        color: "white"
        font.pixelSize: Math.max(32, tvWindow.height / 12)
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }

    RemoteOverlay {
        id: tvOverlay
        remote: tvWindow.remote
        visible: tvWindow.remote !== null && tvWindow.remote.overlayWanted && tvWindow.tv.on
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        hoverEnabled: true
        cursorShape: Qt.BlankCursor
    }
}
