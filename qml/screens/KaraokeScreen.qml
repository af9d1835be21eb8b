import QtQuick
import QtQuick.Controls
import Vexalo

// The player screen.
Page {
    id: screen
    objectName: "karaokeScreen"

    property alias songs: state.songs
    readonly property alias state: state

    background: Rectangle { color: "#E4442A" }

    KaraokeScreenState { id: state }

    Label {
        anchors.centerIn: parent
        text: "Sélectionnez une vidéo"
        color: "white"
    }
}
