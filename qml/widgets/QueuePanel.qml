import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vexalo

// "À suivre": the songs waiting their turn, in the order they will be sung,
// each with its singer and when it should start. Each can be moved up or
// down (it then keeps that place) or taken out; the first can be started at
// once. Above, who sings now, and "Passer ce chanteur"; below, the name the
// songs added on this computer are sung under.
Rectangle {
    id: panel
    objectName: "queuePanel"

    property SongQueueModel queue: null
    signal playNextRequested()

    readonly property color accent: Material.color(Material.DeepPurple)
    // A row with its name on one line, the artist and the singer under it.
    readonly property int rowHeight: 58
    // The keys are on one of the panel's controls.
    readonly property bool keysInside: {
        for (let item = Window.activeFocusItem; item; item = item.parent) {
            if (item === panel)
                return true
        }
        return false
    }

    radius: 10
    color: "white"
    implicitHeight: column.implicitHeight + 12

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 6
        spacing: 2

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 6
            spacing: 6
            MaterialIcon {
                name: "queue_music"
                color: panel.accent
                size: 22
            }
            Label {
                objectName: "queueTitle"
                Layout.fillWidth: true
                text: "À suivre (" + (panel.queue ? panel.queue.count : 0) + ")"
                font.bold: true
                color: panel.accent
            }
            IconButton {
                objectName: "playNextButton"
                iconName: "skip_next"
                iconColor: panel.accent
                iconSize: 24
                tip: "Lancer la suivante maintenant (N)"
                onClicked: panel.playNextRequested()
            }
        }

        RowLayout {
            objectName: "nowSingingRow"
            Layout.fillWidth: true
            Layout.leftMargin: 6
            spacing: 4
            visible: panel.queue !== null && panel.queue.nowSinging.length > 0
            MaterialIcon {
                name: "mic"
                color: "#616161"
                size: 18
            }
            Label {
                objectName: "nowSinging"
                Layout.fillWidth: true
                text: panel.queue ? panel.queue.nowSinging + " chante" : ""
                textFormat: Text.PlainText
                color: "#616161"
                font.pixelSize: 12
                elide: Text.ElideRight
            }
            Button {
                objectName: "skipSingerButton"
                text: "Passer ce chanteur"
                flat: true
                font.pixelSize: 12
                font.capitalization: Font.MixedCase
                Material.foreground: panel.accent
                focusPolicy: Qt.TabFocus
                topInset: 0
                bottomInset: 0
                implicitHeight: 30
                ToolTip.visible: hovered
                ToolTip.text: "Sa chanson s'arrête, et ses suivantes passent après celles des autres"
                ToolTip.delay: 600
                onClicked: panel.queue.skipNowSinging()
            }
        }

        ListView {
            id: list
            objectName: "queueList"
            Layout.fillWidth: true
            // Rows grow with a name on two lines: the list shows up to about
            // three, then scrolls, and the song list keeps its room.
            Layout.preferredHeight: Math.min(contentHeight, 3 * panel.rowHeight)
            clip: true
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            model: panel.queue
            // When it may scroll, a lane for the scroll bar beside the rows'
            // buttons. Not from whether it scrolls: the lane narrows the
            // rows, which may wrap a name, which changes whether it scrolls.
            // Two rows, even of two lines each, never fill the list.
            readonly property int lane: count >= 3 ? 10 : 0
            ScrollBar.vertical: ScrollBar { width: 10 }

            delegate: ItemDelegate {
                id: row
                objectName: "queueRow"
                required property int index
                required property string title
                required property string songName
                required property string artist
                required property string singer
                required property string waitText

                width: ListView.view.width - list.lane
                height: Math.max(panel.rowHeight, implicitHeight)
                leftPadding: 6
                rightPadding: 0
                topPadding: 2
                bottomPadding: 2
                focusPolicy: Qt.NoFocus
                hoverEnabled: true
                background: null
                // The buttons show on the row under the pointer, and on
                // every row while the keys are in the panel (Tab reaches them).
                readonly property bool actionsShown: hovered || panel.keysInside

                PlainToolTip {
                    objectName: "titleToolTip"
                    visible: row.hovered && !up.hovered && !down.hovered && !remove.hovered
                    text: row.title
                    delay: 700
                }

                contentItem: RowLayout {
                    spacing: 0
                    Label {
                        Layout.preferredWidth: 22
                        Layout.alignment: Qt.AlignTop
                        text: (row.index + 1) + "."
                        color: "#616161"
                    }
                    // The song's name on the row's whole width, then the lines under it.
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label {
                            objectName: "queueSongName"
                            Layout.fillWidth: true
                            text: row.songName
                            textFormat: Text.PlainText
                            font.bold: true
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            // As tall with the buttons as without.
                            Layout.preferredHeight: 22
                            spacing: 0
                            Label {
                                objectName: "queueArtist"
                                Layout.fillWidth: true
                                text: "par " + row.artist
                                textFormat: Text.PlainText
                                color: "#616161"
                                font.pixelSize: 11
                                elide: Text.ElideRight
                            }
                            IconButton {
                                id: up
                                objectName: "queueUpButton"
                                visible: row.actionsShown
                                iconName: "arrow_upward"
                                iconColor: "#616161"
                                iconSize: 18
                                implicitWidth: 28
                                implicitHeight: 22
                                tip: "Avancer"
                                enabled: row.index > 0
                                onClicked: panel.queue.move(row.index, row.index - 1)
                            }
                            IconButton {
                                id: down
                                objectName: "queueDownButton"
                                visible: row.actionsShown
                                iconName: "arrow_downward"
                                iconColor: "#616161"
                                iconSize: 18
                                implicitWidth: 28
                                implicitHeight: 22
                                tip: "Reculer"
                                enabled: row.index < list.count - 1
                                onClicked: panel.queue.move(row.index, row.index + 1)
                            }
                            IconButton {
                                id: remove
                                objectName: "queueRemoveButton"
                                visible: row.actionsShown
                                iconName: "close"
                                iconColor: "#616161"
                                iconSize: 18
                                implicitWidth: 28
                                implicitHeight: 22
                                tip: "Retirer de la file"
                                onClicked: panel.queue.remove(row.index)
                            }
                        }
                        Label {
                            objectName: "queueSinger"
                            Layout.fillWidth: true
                            text: row.singer + (row.waitText.length > 0 ? " · " + row.waitText : "")
                            textFormat: Text.PlainText
                            color: panel.accent
                            font.pixelSize: 11
                            elide: Text.ElideRight
                        }
                    }
                }
            }
        }
        // The name the songs added on this computer are sung under.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 6
            Layout.rightMargin: 6
            spacing: 6
            Label {
                text: "Ajoutées ici pour"
                color: "#616161"
                font.pixelSize: 12
            }
            TextField {
                id: hostName
                objectName: "hostNameField"
                Layout.fillWidth: true
                placeholderText: "Hôte"
                text: panel.queue ? panel.queue.hostNameTyped : ""
                maximumLength: 40
                selectByMouse: true
                font.pixelSize: 13
                topPadding: 2
                bottomPadding: 2
                implicitHeight: 30
                // The style's underline hangs below the field, out of the
                // panel: this one is its last line.
                background: Rectangle {
                    y: hostName.height - height
                    height: hostName.activeFocus ? 2 : 1
                    color: hostName.activeFocus ? panel.accent : "#9e9e9e"
                }
                onTextEdited: panel.queue.hostName = text
                // Enter or Escape gives the keys back to the player.
                onAccepted: focus = false
                Keys.onEscapePressed: focus = false
            }
        }
    }
}
