import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vexalo

// One song of the evening: its time, who sang it, the song and its artist.
Rectangle {
    id: row
    objectName: "eveningRow"

    required property string time
    required property string singer
    required property string songName
    required property string artist
    required property string title

    readonly property color accent: Material.color(Material.DeepPurple)

    implicitHeight: Math.max(52, content.implicitHeight + 14)
    radius: 10
    color: "white"
    border.color: "#1F000000"

    // The whole title, also for a name cut short.
    HoverHandler { id: hover }
    PlainToolTip {
        visible: hover.hovered
        text: row.title
        delay: 700
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 10
        Label {
            objectName: "eveningTime"
            Layout.preferredWidth: timeMetrics.advanceWidth
            text: row.time
            textFormat: Text.PlainText
            color: row.accent
            font.bold: true
            font.pixelSize: 15
            TextMetrics {
                id: timeMetrics
                font.bold: true
                font.pixelSize: 15
                text: "00:00"
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                objectName: "eveningSinger"
                Layout.fillWidth: true
                // Sung from the laptop before the singers' names were asked.
                text: row.singer !== "" ? row.singer : "Sans prénom"
                textFormat: Text.PlainText
                color: row.singer !== "" ? "black" : "#757575"
                font.bold: row.singer !== ""
                font.italic: row.singer === ""
                elide: Text.ElideRight
            }
            Label {
                objectName: "eveningSong"
                Layout.fillWidth: true
                text: row.artist !== "" ? row.songName + " · " + row.artist : row.songName
                textFormat: Text.PlainText
                color: "#616161"
                font.pixelSize: 12
                elide: Text.ElideRight
            }
        }
    }
}
