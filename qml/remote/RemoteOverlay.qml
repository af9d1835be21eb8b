import QtQuick
import QtQuick.Controls
import Vexalo

// Over the video between songs while the phones' remote is on: the QR code
// of the guests' link beside the invitation and what comes next.
Rectangle {
    id: overlay
    objectName: "remoteOverlay"

    required property RemoteState remote

    visible: remote !== null && remote.overlayWanted
    // Large enough for a phone two metres away on a television.
    readonly property real codeSide: Math.round(Math.max(150, Math.min(parent ? parent.height * 0.36 : 240, 480)))
    readonly property real gap: Math.round(codeSide * 0.08)

    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.bottomMargin: parent ? parent.height * 0.06 : 24
    width: Math.min(parent ? parent.width * 0.94 : 900, codeSide * 3.4)
    height: codeSide + 2 * gap
    radius: gap
    color: "#CC000000"

    QrCode {
        id: code
        objectName: "overlayQrCode"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: overlay.gap
        width: overlay.codeSide
        height: overlay.codeSide
        text: overlay.remote ? overlay.remote.guestUrl : ""
    }
    Column {
        anchors.left: code.right
        anchors.right: parent.right
        anchors.leftMargin: overlay.gap * 1.5
        anchors.rightMargin: overlay.gap * 1.5
        anchors.verticalCenter: parent.verticalCenter
        spacing: overlay.gap

        Label {
            width: parent.width
            text: "Scannez pour choisir vos chansons"
            color: "white"
            font.pixelSize: Math.round(overlay.codeSide * 0.12)
            font.bold: true
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "overlayUpNext"
            width: parent.width
            text: overlay.remote ? overlay.remote.upNextText : ""
            visible: text !== ""
            color: "#FFD54F"
            font.pixelSize: Math.round(overlay.codeSide * 0.09)
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            // Titles and names are text, never markup.
            textFormat: Text.PlainText
        }
    }
}
