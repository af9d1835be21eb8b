import QtQuick
import QtQuick.Controls

// A flat round button showing one Material icon.
ToolButton {
    id: button

    property string iconName
    property color iconColor: "white"
    property real iconSize: 28

    implicitWidth: iconSize + 20
    implicitHeight: iconSize + 20
    focusPolicy: Qt.NoFocus

    contentItem: MaterialIcon {
        name: button.iconName
        color: button.iconColor
        size: button.iconSize
    }
}
