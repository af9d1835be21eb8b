import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vexalo

// First screen: scans the library while a white indicator turns on orange,
// then replaces itself with the player or the setup screen.
Page {
    id: screen
    objectName: "loadingScreen"

    background: Rectangle { color: "#FF9800" }

    LoadingScreenState {
        id: loading
        // A screen that has left the stack meanwhile opens nothing.
        onOpenPlayer: songs => {
            if (screen.StackView.view)
                screen.StackView.view.replace(null, Qt.resolvedUrl("screens/KaraokeScreen.qml"), { songs: songs })
        }
        onOpenSetup: {
            if (screen.StackView.view)
                screen.StackView.view.replace(null, Qt.resolvedUrl("screens/SetupScreen.qml"))
        }
    }

    // Screens are made from their files, not from components of this one:
    // what this screen creates would lose its context when this screen goes.

    BusyIndicator {
        anchors.centerIn: parent
        visible: loading.errorText === ""
        running: visible
        Material.accent: "white"
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 560)
        spacing: 16
        visible: loading.errorText !== ""

        Label {
            objectName: "loadingError"
            Layout.fillWidth: true
            text: loading.errorText
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 18
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        PillButton {
            objectName: "retryButton"
            Layout.alignment: Qt.AlignHCenter
            iconName: "refresh"
            text: "Réessayer"
            onClicked: loading.initializeApp()
        }
    }

    Component.onCompleted: loading.initializeApp()
}
