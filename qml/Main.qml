import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Vexalo

// The root application: one window, one light theme seeded with deep purple,
// and a navigation stack on which each screen replaces the one before.
ApplicationWindow {
    id: window

    property alias stack: stack

    width: 1280
    height: 760
    minimumWidth: 800
    minimumHeight: 520
    visible: true
    title: "Vexalo Karaoke"

    Material.theme: Material.Light
    Material.primary: Material.DeepPurple
    Material.accent: Material.DeepPurple

    FontLoader {
        id: iconFont
        source: "qrc:/Vexalo/fonts/MaterialIcons-Regular.ttf"
    }

    StackView {
        id: stack
        anchors.fill: parent
        initialItem: LoadingScreen {}
    }

    SnackBar {
        id: snackBar
        objectName: "snackBar"
    }

    // Any screen may show a transient message at the bottom of the window.
    function showSnackBar(text) {
        snackBar.show(text)
    }
}
