import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// A raised button with an icon and a label, white on deep purple, rounded.
// Tab reaches it (a ring shows it then); a click leaves the keys where they were.
Button {
    id: button

    property string iconName
    property real radius: 30

    Material.foreground: "white"
    leftPadding: 20
    rightPadding: 24
    font.pixelSize: 15
    focusPolicy: Qt.TabFocus

    background: Rectangle {
        implicitHeight: 48
        radius: button.radius
        border.width: button.visualFocus ? 3 : 0
        border.color: "white"
        color: button.down ? Qt.darker(Material.color(Material.DeepPurple), 1.2)
                           : button.hovered ? Qt.lighter(Material.color(Material.DeepPurple), 1.1)
                                            : Material.color(Material.DeepPurple)
    }

    contentItem: RowLayout {
        spacing: 8
        MaterialIcon {
            name: button.iconName
            color: "white"
            size: 20
            visible: button.iconName !== ""
        }
        Label {
            text: button.text
            font: button.font
            color: "white"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
