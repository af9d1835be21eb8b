import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vexalo

// First-run setup: shown when the library holds no video. One button fills
// the library from the content server, then opens the player.
Page {
    id: screen
    objectName: "setupScreen"

    readonly property alias setup: setup

    background: Rectangle { color: "#E4442A" }

    SetupScreenState {
        id: setup
        onSnackBarRequested: text => screen.ApplicationWindow.window.showSnackBar(text)
        onPlayerRequested: songs => {
            if (screen.StackView.view)
                screen.StackView.view.replace(null, Qt.resolvedUrl("KaraokeScreen.qml"), { songs: songs })
        }
    }


    Flickable {
        anchors.fill: parent
        contentHeight: Math.max(height, column.implicitHeight + 48)
        boundsBehavior: Flickable.StopAtBounds

        ColumnLayout {
            id: column
            anchors.centerIn: parent
            width: Math.min(screen.width - 48, 640)
            spacing: 16

            Image {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredHeight: 300
                Layout.preferredWidth: 300 * sourceSize.width / Math.max(1, sourceSize.height)
                source: "qrc:/Vexalo/assets/images/tarvane.jpg"
                fillMode: Image.PreserveAspectFit
                smooth: true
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

            // While a run is under way.
            ColumnLayout {
                objectName: "progressBlock"
                Layout.fillWidth: true
                Layout.topMargin: 8
                spacing: 6
                visible: setup.isDownloading

                ProgressBar {
                    objectName: "progressBar"
                    Layout.fillWidth: true
                    from: 0
                    to: 1
                    value: setup.progress
                    Material.accent: Material.DeepPurple
                    Material.background: "#F5D0C8"
                }
                Label {
                    objectName: "statusLine"
                    Layout.fillWidth: true
                    text: setup.statusText
                    textFormat: Text.PlainText
                    color: "white"
                    font.bold: true
                    font.pixelSize: 16
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Label {
                    objectName: "detailLine"
                    Layout.fillWidth: true
                    text: setup.detailText
                    textFormat: Text.PlainText
                    visible: text !== ""
                    color: "white"
                    font.pixelSize: 13
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideMiddle
                }
                Label {
                    objectName: "remainingTimeLine"
                    Layout.fillWidth: true
                    text: setup.remainingTimeText
                    visible: text !== ""
                    color: "white"
                    font.pixelSize: 13
                    horizontalAlignment: Text.AlignHCenter
                }
                Label {
                    objectName: "downloadedDataLine"
                    Layout.fillWidth: true
                    text: setup.downloadedDataText
                    color: "white"
                    font.pixelSize: 13
                    horizontalAlignment: Text.AlignHCenter
                }
            }

            // Otherwise the one button, and the outcome of the last run.
            PillButton {
                objectName: "setupButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                visible: !setup.isDownloading
                enabled: !setup.opening
                radius: 30
                iconName: setup.isInstalled ? "open_in_new" : "download"
                text: setup.isInstalled ? "Ouvrir le logiciel" : "Installer le karaoké"
                onClicked: setup.pressButton()
            }
            Label {
                objectName: "lastStatusLine"
                Layout.fillWidth: true
                text: setup.statusText
                textFormat: Text.PlainText
                visible: !setup.isDownloading && text !== ""
                color: "white"
                font.pixelSize: 14
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
    }
}
