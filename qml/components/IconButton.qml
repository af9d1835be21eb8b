import QtQuick
import QtQuick.Controls

// A flat round button showing one Material icon, with an optional tool tip.
// Tab reaches it and a ring shows it then; a click leaves the keys where
// they were, so that Space still plays or pauses.
ToolButton {
    id: button

    property string iconName
    property color iconColor: "white"
    property real iconSize: 28
    property string tip

    implicitWidth: iconSize + 20
    implicitHeight: iconSize + 20
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : 0.35

    Rectangle {
        objectName: "focusRing"
        anchors.centerIn: parent
        width: Math.min(parent.width, parent.height) - 4
        height: width
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: button.iconColor
        visible: button.visualFocus
    }

    ToolTip.visible: tip !== "" && hovered
    ToolTip.text: tip
    ToolTip.delay: 600

    contentItem: MaterialIcon {
        name: button.iconName
        color: button.iconColor
        size: button.iconSize
    }
}
