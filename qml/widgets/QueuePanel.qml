import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vexalo

// "À suivre": the songs waiting their turn, in order. Each can be moved up or
// down or taken out; the first can be started at once.
Rectangle {
    id: panel
    objectName: "queuePanel"

    property SongQueueModel queue: null
    signal playNextRequested()

    readonly property color accent: Material.color(Material.DeepPurple)
    readonly property int rowHeight: 44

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

        ListView {
            id: list
            objectName: "queueList"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(count, 4) * panel.rowHeight
            clip: true
            interactive: count > 4
            boundsBehavior: Flickable.StopAtBounds
            model: panel.queue
            ScrollBar.vertical: ScrollBar {}

            delegate: Item {
                id: row
                required property int index
                required property string songName
                required property string artist

                width: ListView.view.width
                height: panel.rowHeight

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 6
                    spacing: 0
                    Label {
                        Layout.preferredWidth: 22
                        text: (row.index + 1) + "."
                        color: "#616161"
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label {
                            Layout.fillWidth: true
                            text: row.songName
                            textFormat: Text.PlainText
                            font.bold: true
                            elide: Text.ElideRight
                        }
                        Label {
                            Layout.fillWidth: true
                            text: "par " + row.artist
                            textFormat: Text.PlainText
                            color: "#616161"
                            font.pixelSize: 11
                            elide: Text.ElideRight
                        }
                    }
                    IconButton {
                        objectName: "queueUpButton"
                        iconName: "arrow_upward"
                        iconColor: "#616161"
                        iconSize: 18
                        tip: "Avancer"
                        enabled: row.index > 0
                        onClicked: panel.queue.move(row.index, row.index - 1)
                    }
                    IconButton {
                        objectName: "queueDownButton"
                        iconName: "arrow_downward"
                        iconColor: "#616161"
                        iconSize: 18
                        tip: "Reculer"
                        enabled: row.index < list.count - 1
                        onClicked: panel.queue.move(row.index, row.index + 1)
                    }
                    IconButton {
                        objectName: "queueRemoveButton"
                        iconName: "close"
                        iconColor: "#616161"
                        iconSize: 18
                        tip: "Retirer de la file"
                        onClicked: panel.queue.remove(row.index)
                    }
                }
            }
        }
    }
}
