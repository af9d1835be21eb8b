import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vexalo

// One song of the side bar's list: a raised card, highlighted when it plays.
// The song name takes the card's whole width, on two lines if need be, the
// artist its own line below; the card's buttons show on the card under the
// pointer and on the one the keys are on, so that they take no room from
// the others' names.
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
    // The keys are in the list itself (Tab brought them): the card they are
    // on shows its buttons, which Tab reaches next.
    property bool buttonsByKeys: false
    // The star is shown when the stars can be kept.
    property bool starsShown: true

    // The secondary action: add the song to the queue.
    signal queueRequested()
    signal favouriteToggled()

    readonly property color accent: Material.color(Material.DeepPurple)
    // The star and the queue button, with the play sign on the square: on
    // the card under the pointer, the one the keys are on in the list, or
    // one held down (on a touch screen a tap plays), until the pointer or
    // the finger goes elsewhere. While the search field has the keys,
    // Ctrl+D and Ctrl+Entrée do their work.
    property bool heldOpen: false
    readonly property bool actionsShown: playable && (hovered || buttonsByKeys || heldOpen)

    // At least as tall as a finger needs.
    height: Math.max(64, implicitHeight)
    padding: 8
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    enabled: playable
    onPressAndHold: heldOpen = true
    onHoveredChanged: if (!hovered) heldOpen = false

    // The whole title ("Artiste - Chanson"), also for a name cut short.
    PlainToolTip {
        objectName: "titleToolTip"
        visible: card.hovered && !starButton.hovered && !queueButton.hovered
        text: card.title
        delay: 700
    }

    background: Rectangle {
        radius: 10
        color: !card.playable ? "#D6D6D6" : card.down ? "#F3E5F5" : "white"
        border.color: card.keyboardTarget ? card.accent : "#1F000000"
        border.width: card.keyboardTarget ? 2 : 1
    }

    contentItem: RowLayout {
        spacing: 10
        Rectangle {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            radius: 6
            color: card.current ? card.accent : "#E0E0E0"
            MaterialIcon {
                anchors.centerIn: parent
                // A click or Enter plays the song.
                name: card.actionsShown ? "play_arrow" : "music_note"
                color: card.current ? "white" : "black"
                size: 22
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                objectName: "songTitle"
                Layout.fillWidth: true
                text: card.songName
                textFormat: Text.PlainText
                font.bold: true
                color: !card.playable ? "#757575" : card.current ? card.accent : "black"
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            RowLayout {
                Layout.fillWidth: true
                // As tall with the buttons as without: the card keeps its height.
                Layout.preferredHeight: 24
                spacing: 0
                Label {
                    objectName: "songSubtitle"
                    Layout.fillWidth: true
                    // Under "Récentes" the day comes first, so that it shows in a narrow bar.
                    text: (card.sungOn !== "" ? card.sungOn + " · " : "")
                          + (card.playable ? "par " + card.artist : "retirée de la bibliothèque")
                    textFormat: Text.PlainText
                    color: "#616161"
                    font.pixelSize: 12
                    elide: Text.ElideRight
                }
                // A star kept shows on every card; the empty one only with the buttons.
                IconButton {
                    id: starButton
                    objectName: "starButton"
                    visible: card.starsShown && card.playable && (card.actionsShown || card.favourite)
                    iconName: card.favourite ? "star" : "star_border"
                    iconColor: card.favourite ? "#F9A825" : "#757575"
                    iconSize: 20
                    implicitWidth: 30
                    implicitHeight: 24
                    // Tab reaches the buttons of the card the keys are on; Ctrl+D does the same.
                    focusPolicy: card.buttonsByKeys ? Qt.TabFocus : Qt.NoFocus
                    tip: card.favourite ? "Retirer des favoris (Ctrl+D)" : "Ajouter aux favoris (Ctrl+D)"
                    onClicked: card.favouriteToggled()
                    Keys.onReturnPressed: card.favouriteToggled()
                    Keys.onEnterPressed: card.favouriteToggled()
                }
                IconButton {
                    id: queueButton
                    objectName: "queueButton"
                    visible: card.actionsShown
                    iconName: "playlist_add"
                    iconColor: card.current ? card.accent : "#757575"
                    iconSize: 20
                    implicitWidth: 30
                    implicitHeight: 24
                    focusPolicy: card.buttonsByKeys ? Qt.TabFocus : Qt.NoFocus
                    tip: "Ajouter à « À suivre » (Ctrl+Entrée)"
                    onClicked: card.queueRequested()
                    Keys.onReturnPressed: card.queueRequested()
                    Keys.onEnterPressed: card.queueRequested()
                }
            }
        }
    }
}
