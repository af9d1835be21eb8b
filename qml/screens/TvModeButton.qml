import QtQuick
import QtQuick.Controls
import Vexalo

// The control bar's TV button: a menu of the other screens, by name and
// size, and the way back to the main window.
IconButton {
    id: button
    objectName: "tvModeButton"

    required property TvModeState tv

    iconName: "tv"
    tip: "Mode TV"
    onClicked: menu.open()

    Menu {
        id: menu
        objectName: "tvModeMenu"
        y: -height

        MenuItem {
            objectName: "noOtherScreen"
            text: button.tv.noScreenText
            enabled: false
            visible: button.tv.screens.length === 0
            height: visible ? implicitHeight : 0
        }
        MenuItem {
            objectName: "tvModeStop"
            text: "Revenir à l'écran principal"
            visible: button.tv.on
            height: visible ? implicitHeight : 0
            onTriggered: button.tv.stop()
        }
    }
    Instantiator {
        model: button.tv.screens
        delegate: MenuItem {
            required property var modelData
            objectName: "tvScreen_" + modelData.name
            text: modelData.label
            checkable: true
            checked: button.tv.on && button.tv.screenName === modelData.name
            onTriggered: button.tv.start(modelData.name)
        }
        onObjectAdded: (index, object) => menu.insertItem(index, object)
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }
}
