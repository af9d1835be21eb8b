import QtQuick
import QtQuick.Controls
import Vexalo

// In the last seconds of a song: who comes next, in a band along the top of
// the picture, clear of the lyrics that karaoke videos draw at the bottom.
// When it shows and what it says are the state's.
Rectangle {
    id: band
    objectName: "nextSingerBand"

    required property UpNextState upNext
    // Kept clear at either end: the side bar's button sits at the top left.
    property real inset: 0

    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.top: parent ? parent.top : undefined
    height: Math.round(Math.max(40, Math.min(parent ? parent.height * 0.08 : 40, 96)))
    color: "#C0000000"
    opacity: upNext !== null && upNext.bandShown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 400 } }

    // The text stays while the band fades out.
    property string shownText: ""
    readonly property string wantedText: upNext ? upNext.bandText : ""
    onWantedTextChanged: if (wantedText !== "") shownText = wantedText
    Component.onCompleted: shownText = wantedText

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.max(2, Math.round(band.height * 0.06))
        color: "#FFD54F"
    }
    Label {
        objectName: "nextSingerText"
        anchors.fill: parent
        anchors.leftMargin: Math.max(band.inset, band.height * 0.5)
        anchors.rightMargin: Math.max(band.inset, band.height * 0.5)
        text: band.shownText
        // Names and titles are text, never markup.
        textFormat: Text.PlainText
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: "white"
        font.pixelSize: Math.round(band.height * 0.45)
        font.bold: true
    }
}
