import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A tool tip that shows its text as written. Titles come from the library's
// files and singers' names from the phones: markup in them is never read.
ToolTip {
    id: tip

    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: tip.Material.foreground
    }
}
