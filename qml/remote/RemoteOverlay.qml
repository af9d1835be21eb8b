import QtQuick
import QtQuick.Controls
import Vexalo

// Over the video between songs while the phones' remote is on: the QR code
// of the guests' link and what comes next.
Rectangle {
    id: overlay
    objectName: "remoteOverlay"

    required property RemoteState remote

    visible: remote !== null && remote.overlayWanted
    // Large enough for a phone two metres away on a television.
    readonly property real codeSide: Math.max(160, Math.min(parent ? parent.height * 0.36 : 240, 480))

    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.bottomMargin: parent ? parent.height * 0.06 : 24
    width: Math.min(parent ? parent.width * 0.94 : 800, row.implicitWidth + 2 * padding)
    height: codeSide + 2 * padding
    readonly property real padding: codeSide * 0.08
    radius: padding
    color: "#CC000000"

    Row {
        id: row
        anchors.centerIn: parent
        spacing: overlay.padding * 1.5

        QrCode {
            objectName: "overlayQrCode"
            width: overlay.codeSide
            height: overlay.codeSide
            text: overlay.remote ? overlay.remote.guestUrl : ""
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: overlay.codeSide * 0.08
            width: Math.min(implicitWidth, (overlay.parent ? overlay.parent.width * 0.94 : 800)
                            - overlay.codeSide - 3.5 * overlay.padding)
            Label {
                width: parent.width
                text: "Scannez pour choisir vos chansons"
                color: "white"
                font.pixelSize: overlay.codeSide * 0.11
                font.bold: true
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "overlayUpNext"
                width: parent.width
                text: overlay.remote ? overlay.remote.upNextText : ""
                visible: text !== ""
                color: "#FFD54F"
                font.pixelSize: overlay.codeSide * 0.09
                wrapMode: Text.Wrap
                // Titles and names are text, never markup.
                textFormat: Text.PlainText
            }
        }
    }
}
