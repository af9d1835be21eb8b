import QtQuick
import QtQuick.Controls
import Vexalo

// Between songs, over the whole video area (or the TV): "À suivre" with the
// next five songs, their singers and when each should start, and while the
// phones' remote is on, its code beside them. What shows is the state's; this
// only lays it out, in one measure that follows the size of the area, so that
// it reads the same in a laptop's window and across a room on a TV.
Rectangle {
    id: board
    objectName: "upNextBoard"

    required property UpNextState upNext

    anchors.fill: parent
    visible: upNext !== null && upNext.boardShown
    // Nearly opaque: the board may come over the last picture of a song.
    color: "#F2121216"

    readonly property real unit: Math.max(12, Math.min(height / 20, width / 32))
    readonly property bool invite: upNext !== null && upNext.inviteShown
    readonly property real codeSide: invite ? Math.round(Math.min(height * 0.42, width * 0.26)) : 0
    readonly property real gap: Math.round(unit * 1.5)
    readonly property real listWidth: Math.max(unit * 8, Math.min(unit * 28, width - 2 * gap - (invite ? codeSide + gap : 0)))
    readonly property color accent: "#FFD54F"

    Row {
        anchors.centerIn: parent
        spacing: board.gap

        Column {
            objectName: "boardInvite"
            visible: board.invite
            width: board.codeSide
            spacing: Math.round(board.unit * 0.5)
            anchors.verticalCenter: parent.verticalCenter

            QrCode {
                objectName: "boardQrCode"
                width: board.codeSide
                height: board.codeSide
                text: board.upNext ? board.upNext.link : ""
            }
            Label {
                width: parent.width
                text: "Scannez pour choisir vos chansons"
                color: "white"
                font.pixelSize: Math.round(board.unit * 0.8)
                font.bold: true
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }

        Column {
            objectName: "boardList"
            width: board.listWidth
            spacing: Math.round(board.unit * 0.3)
            anchors.verticalCenter: parent.verticalCenter

            Label {
                text: "À suivre"
                color: board.accent
                font.pixelSize: Math.round(board.unit * 1.4)
                font.bold: true
                bottomPadding: Math.round(board.unit * 0.3)
            }
            Label {
                objectName: "boardEmpty"
                width: parent.width
                visible: board.upNext !== null && board.upNext.entries.length === 0
                text: "Aucune chanson en attente"
                color: "#B3FFFFFF"
                font.pixelSize: Math.round(board.unit * 0.8)
                wrapMode: Text.Wrap
            }
            Repeater {
                model: board.upNext ? board.upNext.entries : []

                Rectangle {
                    objectName: "boardRow"
                    required property var modelData
                    required property int index
                    width: board.listWidth
                    height: Math.round(board.unit * 2.4)
                    radius: Math.round(board.unit * 0.25)
                    color: index === 0 ? "#26FFD54F" : "#12FFFFFF"

                    Label {
                        id: place
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.round(board.unit * 1.6)
                        horizontalAlignment: Text.AlignHCenter
                        text: String(index + 1)
                        color: index === 0 ? board.accent : "#99FFFFFF"
                        font.pixelSize: Math.round(board.unit * 1.0)
                        font.bold: true
                    }
                    Label {
                        id: singer
                        objectName: "boardSinger"
                        anchors.left: place.right
                        anchors.right: when.left
                        anchors.rightMargin: Math.round(board.unit * 0.5)
                        anchors.bottom: parent.verticalCenter
                        text: modelData.singer
                        // Names and titles are text, never markup.
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: index === 0 ? board.accent : "white"
                        font.pixelSize: Math.round(board.unit * 0.95)
                        font.bold: true
                    }
                    Label {
                        id: when
                        objectName: "boardWhen"
                        anchors.right: parent.right
                        anchors.rightMargin: Math.round(board.unit * 0.6)
                        anchors.baseline: singer.baseline
                        text: modelData.when
                        textFormat: Text.PlainText
                        color: index === 0 ? board.accent : "#D9FFFFFF"
                        font.pixelSize: Math.round(board.unit * 0.6)
                    }
                    Label {
                        objectName: "boardSong"
                        anchors.left: place.right
                        anchors.right: parent.right
                        anchors.rightMargin: Math.round(board.unit * 0.6)
                        anchors.top: parent.verticalCenter
                        anchors.topMargin: Math.round(board.unit * 0.1)
                        text: modelData.artist !== "" ? modelData.songName + " — " + modelData.artist : modelData.songName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: "#CCFFFFFF"
                        font.pixelSize: Math.round(board.unit * 0.7)
                    }
                }
            }
            Label {
                objectName: "boardMore"
                width: parent.width
                visible: text !== ""
                text: board.upNext ? board.upNext.moreText : ""
                color: "#B3FFFFFF"
                font.pixelSize: Math.round(board.unit * 0.65)
                leftPadding: Math.round(board.unit * 1.6)
                topPadding: Math.round(board.unit * 0.2)
            }
        }
    }
}
