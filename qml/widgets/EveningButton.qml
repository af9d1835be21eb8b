import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vexalo

// A small outlined button of the side bar, white on its red, with an icon:
// the evening's "Exporter…" and "Effacer la soirée", and the switch between
// the songs and the evening under "Récentes" (checked: filled).
Button {
    id: button

    property string iconName

    focusPolicy: Qt.TabFocus
    topInset: 0
    bottomInset: 0
    leftPadding: 6
    rightPadding: 6
    font.pixelSize: 12
    font.capitalization: Font.MixedCase
    Material.foreground: "white"

    background: Rectangle {
        implicitHeight: 30
        radius: 15
        color: button.checked ? "white" : button.down ? "#33FFFFFF" : button.hovered ? "#1AFFFFFF" : "transparent"
        border.color: button.visualFocus ? Material.color(Material.DeepPurple) : "white"
        border.width: button.visualFocus ? 2 : 1
        opacity: button.enabled ? 1 : 0.4
    }

    contentItem: RowLayout {
        spacing: 4
        opacity: button.enabled ? 1 : 0.5
        Item { Layout.fillWidth: true }
        MaterialIcon {
            name: button.iconName
            visible: button.iconName !== ""
            color: button.checked ? "#E4442A" : "white"
            size: 16
        }
        Label {
            text: button.text
            font: button.font
            color: button.checked ? "#E4442A" : "white"
            elide: Text.ElideRight
            Layout.maximumWidth: button.availableWidth - (button.iconName !== "" ? 20 : 0)
        }
        Item { Layout.fillWidth: true }
    }
}
