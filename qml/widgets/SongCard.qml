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
    required property bool favourite
    // In the library: a song of the history that left it is greyed and cannot be played.
    required property bool playable
    // The day it was last sung, under "Récentes"; empty elsewhere.
    required property string sungOn
    // The card that the keys act on (Enter, Ctrl+Enter, Ctrl+D), from the search field or the list.
    property bool keyboardTarget: false
    // The star is shown when the stars can be kept.
    property bool starsShown: true

    // The secondary action: add the song to the queue.
    signal queueRequested()
    signal favouriteToggled()

    readonly property color accent: Material.color(Material.DeepPurple)

    height: 64
    padding: 8
    focusPolicy: Qt.NoFocus
    enabled: playable

    background: Rectangle {
        radius: 10
        color: !card.playable ? "#D6D6D6" : card.down ? "#F3E5F5" : "white"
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
                textFormat: Text.PlainText
                font.bold: true
                color: !card.playable ? "#757575" : card.current ? card.accent : "black"
                elide: Text.ElideRight
            }
            Label {
                objectName: "songSubtitle"
                Layout.fillWidth: true
                // Under "Récentes" the day comes first, so that it shows in the narrow bar.
                text: (card.sungOn !== "" ? card.sungOn + " · " : "")
                      + (card.playable ? "par " + card.artist : "retirée de la bibliothèque")
                textFormat: Text.PlainText
                color: "#616161"
                font.pixelSize: 12
                elide: Text.ElideRight
            }
        }
        IconButton {
            objectName: "starButton"
            visible: card.starsShown && card.playable
            iconName: card.favourite ? "star" : "star_border"
            iconColor: card.favourite ? "#F9A825" : "#757575"
            iconSize: 22
            implicitWidth: 32
            // Ctrl+D does it from the keys, where the song list is one stop of Tab.
            focusPolicy: Qt.NoFocus
            tip: card.favourite ? "Retirer des favoris (Ctrl+D)" : "Ajouter aux favoris (Ctrl+D)"
            onClicked: card.favouriteToggled()
        }
        IconButton {
            objectName: "queueButton"
            visible: card.playable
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
            visible: card.playable
            color: card.current ? card.accent : "grey"
            size: 26
        }
    }
}
