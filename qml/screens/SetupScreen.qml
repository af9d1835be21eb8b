import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vexalo

// First-run setup: shown when the library holds no video.
Page {
    id: screen
    objectName: "setupScreen"

    background: Rectangle { color: "#E4442A" }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 640)
        spacing: 20

        Image {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredHeight: Math.min(300, screen.height * 0.45)
            Layout.preferredWidth: Layout.preferredHeight * sourceSize.width / Math.max(1, sourceSize.height)
            source: "qrc:/Vexalo/assets/images/tarvane.jpg"
            fillMode: Image.PreserveAspectFit
        }
        Label {
            Layout.fillWidth: true
            text: "Bienvenue dans Vexalo Karaoke"
            color: "white"
            font.bold: true
            font.pixelSize: 28
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            text: "Téléchargez les fichiers nécessaires pour commencer à chanter vos chansons préférées."
            color: "white"
            font.pixelSize: 16
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}
