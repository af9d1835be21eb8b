import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vexalo

// One song of the side bar's list: a raised card, highlighted when it plays.
ItemDelegate {
    id: card
    objectName: "songCard"

    required property int index
    required property string title
    required property string songName
    required property string artist
    required property bool current
    // The card that the keys act on (Enter, Ctrl+Enter), from the search field or the list.
    property bool keyboardTarget: false

    // The secondary action: add the song to the queue.
    signal queueRequested()

    readonly property color accent: Material.color(Material.DeepPurple)

    height: 64
    padding: 8
    focusPolicy: Qt.NoFocus

    background: Rectangle {
        radius: 10
        color: card.down ? "#F3E5F5" : "white"
        border.color: card.keyboardTarget ? card.accent : "#1F000000"
        border.width: card.keyboardTarget ? 2 : 1
    }

    contentItem: RowLayout {
        spacing: 8
        Rectangle {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            radius: 6
            color: card.current ? card.accent : "#E0E0E0"
            MaterialIcon {
                anchors.centerIn: parent
                name: "music_note"
                color: card.current ? "white" : "black"
                size: 22
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: card.songName
                font.bold: true
                color: card.current ? card.accent : "black"
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                text: "par " + card.artist
                color: "#616161"
                font.pixelSize: 12
                elide: Text.ElideRight
            }
        }
        IconButton {
            objectName: "queueButton"
            iconName: "playlist_add"
            iconColor: card.current ? card.accent : "#757575"
            iconSize: 22
            implicitWidth: 32 // room for the title in the narrow side bar
            // The list is one stop of Tab, where Ctrl+Enter queues.
            focusPolicy: Qt.NoFocus
            tip: "Ajouter à « À suivre » (Ctrl+Entrée)"
            onClicked: card.queueRequested()
        }
        MaterialIcon {
            name: "play_arrow"
            color: card.current ? card.accent : "grey"
            size: 26
        }
    }
}
