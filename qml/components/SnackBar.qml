import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A one-line transient message at the bottom of the window. A new message
// replaces the one shown.
Popup {
    id: bar

    property alias text: label.text
    property int duration: 4000

    function show(message) {
        label.text = message
        open()
        timer.restart()
    }

    parent: Overlay.overlay
    x: Math.round((parent.width - width) / 2)
    y: parent.height - height - 24
    width: Math.min(parent.width - 48, Math.max(344, label.implicitWidth + leftPadding + rightPadding))
    padding: 14
    leftPadding: 16
    rightPadding: 16
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    Material.theme: Material.Dark

    background: Rectangle { color: "#323232"; radius: 4 }

    contentItem: Label {
        id: label
        objectName: "snackBarText"
        textFormat: Text.PlainText
        color: "white"
        wrapMode: Text.Wrap
        font.pixelSize: 14
    }

    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150 } }

    Timer { id: timer; interval: bar.duration; onTriggered: bar.close() }
}
