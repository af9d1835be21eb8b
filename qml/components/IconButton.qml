import QtQuick
import QtQuick.Controls

// A flat round button showing one Material icon, with an optional tool tip.
ToolButton {
    id: button

    property string iconName
    property color iconColor: "white"
    property real iconSize: 28
    property string tip

    implicitWidth: iconSize + 20
    implicitHeight: iconSize + 20
    focusPolicy: Qt.NoFocus
    opacity: enabled ? 1 : 0.35

    ToolTip.visible: tip !== "" && hovered
    ToolTip.text: tip
    ToolTip.delay: 600

    contentItem: MaterialIcon {
        name: button.iconName
        color: button.iconColor
        size: button.iconSize
    }
}
