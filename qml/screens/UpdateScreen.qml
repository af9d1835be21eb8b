import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vexalo

// The update dialog, opened over the player screen: checks the connection
// and the versions, then fetches and installs the missing packages.
Dialog {
    id: dialog
    objectName: "updateScreen"

    readonly property alias update: update
    // "Relancer l'application": every dialog over the player closes.
    signal relaunchRequested()
    signal snackBarRequested(string text)

    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 520, 520)
    modal: true
    title: "Mise à jour"
    closePolicy: Popup.CloseOnEscape
    onClosed: destroy()

    UpdateScreenState {
        id: update
        onFinished: text => {
            dialog.snackBarRequested(text)
            dialog.close()
        }
    }

    Component.onCompleted: update.start()

    ColumnLayout {
        width: parent.width
        spacing: 14

        Label {
            objectName: "statusLine"
            Layout.fillWidth: true
            text: update.statusText
            textFormat: Text.PlainText
            font.pixelSize: 15
            wrapMode: Text.Wrap
        }
        MaterialIcon {
            objectName: "noInternetIcon"
            Layout.alignment: Qt.AlignHCenter
            visible: update.noInternet
            name: "wifi_off"
            color: "red"
            size: 48
        }
        Button {
            objectName: "downloadButton"
            Layout.alignment: Qt.AlignHCenter
            visible: update.showsDownloadButton
            highlighted: true
            text: "Télécharger les nouveaux sons"
            icon.source: ""
            leftPadding: 16
            contentItem: RowLayout {
                spacing: 8
                MaterialIcon { name: "download"; color: "white"; size: 20 }
                Label { text: "Télécharger les nouveaux sons"; color: "white"; font.pixelSize: 14 }
            }
            onClicked: update.downloadNewSongs()
        }
        ColumnLayout {
            objectName: "progressBlock"
            Layout.fillWidth: true
            visible: update.showsProgressBlock
            spacing: 6
            ProgressBar {
                objectName: "progressBar"
                Layout.fillWidth: true
                from: 0
                to: 1
                value: update.progress
            }
            Label {
                objectName: "detailLine"
                Layout.fillWidth: true
                visible: update.detailText !== ""
                text: update.detailText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: "#616161"
                elide: Text.ElideMiddle
            }
        }
        Label {
            objectName: "completionText"
            Layout.fillWidth: true
            visible: update.showsCompletion
            text: "Mise à jour terminée ! Veuillez relancer l'application pour recharger les nouveaux sons."
            horizontalAlignment: Text.AlignHCenter
            font.bold: true
            color: "#2E7D32"
            wrapMode: Text.Wrap
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "relaunchButton"
            text: "Relancer l'application"
            flat: true
            visible: update.showsCompletion
            onClicked: dialog.relaunchRequested()
        }
        Button {
            objectName: "backButton"
            text: "Retour"
            flat: true
            onClicked: dialog.close()
        }
    }
}
