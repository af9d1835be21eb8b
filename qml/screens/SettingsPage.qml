import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.Window
import Vexalo

// "Paramètres": a panel over the right of the window, the song going on
// behind it. Back with its button, Escape or a click beside it.
Popup {
    id: page
    objectName: "settingsPage"

    required property SettingsScreenState settings
    // The phones' remote, when the player has one.
    property RemoteState remote: null
    // The music between singers, when the player has it.
    property BreakMusic breakMusic: null
    // The control the keys are on, framed when Tab brought them there.
    property Item focusedControl: null

    parent: Overlay.overlay
    x: parent ? parent.width - width : 0
    width: parent ? Math.min(500, parent.width) : 500
    height: parent ? parent.height : 600
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 } }
    exit: Transition { NumberAnimation { property: "opacity"; to: 0; duration: 120 } }

    // The arrows move the offset as soon as the page opens.
    onOpened: offsetSlider.forceActiveFocus()

    component Heading: Label {
        Layout.fillWidth: true
        Layout.topMargin: 14
        font.pixelSize: 17
        font.bold: true
        color: Material.color(Material.DeepPurple)
    }
    component Note: Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: "#424242"
    }

    contentItem: FocusScope {
        // The arrows, wherever the keys are on the page, move the offset.
        Keys.onPressed: event => { event.accepted = page.settings.pressKey(event.key, event.modifiers) }

        Rectangle {
            id: header
            anchors.left: parent.left
            anchors.right: parent.right
            height: 60
            color: "#E4442A"
            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 16
                spacing: 8
                IconButton {
                    objectName: "settingsBackButton"
                    iconName: "arrow_back"
                    tip: "Retour (Échap)"
                    Accessible.name: "Retour"
                    onClicked: page.close()
                }
                Label {
                    Layout.fillWidth: true
                    text: "Paramètres"
                    color: "white"
                    font.pixelSize: 22
                    font.bold: true
                }
            }
        }

        Flickable {
            id: flick
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            contentHeight: column.implicitHeight + 32
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            // Tab brings the control it reaches into view.
            Connections {
                target: flick.Window.window
                function onActiveFocusItemChanged() {
                    const item = flick.Window.window ? flick.Window.window.activeFocusItem : null
                    page.focusedControl = null
                    if (!item || !page.opened)
                        return
                    for (let parent = item.parent; parent; parent = parent.parent) {
                        if (parent === column) {
                            page.focusedControl = item
                            const y = item.mapToItem(column, 0, 0).y + 16
                            if (y < flick.contentY)
                                flick.contentY = Math.max(0, y - 8)
                            else if (y + item.height > flick.contentY + flick.height)
                                flick.contentY = Math.min(flick.contentHeight - flick.height, y + item.height - flick.height + 8)
                            return
                        }
                    }
                }
            }

            Rectangle {
                objectName: "settingsFocusFrame"
                readonly property Item control: page.focusedControl
                readonly property rect area: control ? control.mapToItem(flick.contentItem, 0, 0, control.width, control.height)
                                                     : Qt.rect(0, 0, 0, 0)
                x: area.x - 4
                y: area.y - 1
                width: area.width + 8
                height: area.height + 2
                radius: 8
                color: "transparent"
                border.width: 2
                border.color: Material.color(Material.DeepPurple)
                // The round buttons draw their own ring.
                visible: control !== null && control.visualFocus === true && control.iconName === undefined
            }

            ColumnLayout {
                id: column
                x: 20
                y: 8
                width: flick.width - 40
                spacing: 6

                Heading { text: "Décalage audio" }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    IconButton {
                        objectName: "offsetDownButton"
                        iconName: "remove"
                        iconColor: "#212121"
                        iconSize: 22
                        tip: "Avancer le son de 10 ms (←)"
                        Accessible.name: "Avancer le son de 10 ms"
                        enabled: page.settings.audioOffset > page.settings.lowestAudioOffset
                        onClicked: page.settings.changeAudioOffset(-1)
                    }
                    Slider {
                        id: offsetSlider
                        objectName: "offsetSlider"
                        Layout.fillWidth: true
                        from: page.settings.lowestAudioOffset
                        to: page.settings.highestAudioOffset
                        stepSize: page.settings.audioOffsetStep
                        snapMode: Slider.SnapAlways
                        value: page.settings.audioOffset
                        Accessible.name: "Décalage audio"
                        // The arrows go to the page's state, as everywhere on the page.
                        Keys.onPressed: event => { event.accepted = page.settings.pressKey(event.key, event.modifiers) }
                        onMoved: page.settings.audioOffset = Math.round(value)
                    }
                    IconButton {
                        objectName: "offsetUpButton"
                        iconName: "add"
                        iconColor: "#212121"
                        iconSize: 22
                        tip: "Retarder le son de 10 ms (→)"
                        Accessible.name: "Retarder le son de 10 ms"
                        enabled: page.settings.audioOffset < page.settings.highestAudioOffset
                        onClicked: page.settings.changeAudioOffset(1)
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        objectName: "offsetValue"
                        text: page.settings.audioOffsetText
                        font.pixelSize: 20
                        font.bold: true
                    }
                    Label {
                        Layout.fillWidth: true
                        text: page.settings.audioOffsetMeaning
                        font.pixelSize: 13
                        color: "#616161"
                        elide: Text.ElideRight
                    }
                    Button {
                        objectName: "offsetResetButton"
                        text: "Remettre à 0"
                        font.capitalization: Font.MixedCase
                        flat: true
                        enabled: page.settings.audioOffset !== 0
                        onClicked: page.settings.resetAudioOffset()
                    }
                }
                Note {
                    text: "À régler quand le son arrive en retard sur les paroles, par exemple avec une enceinte "
                          + "Bluetooth ou un son passé par la télévision. Pendant une chanson, déplacez le curseur "
                          + "jusqu'à ce que les mots chantés tombent en même temps que les paroles surlignées : "
                          + "une valeur négative avance le son (le cas d'un son en retard), une valeur positive "
                          + "le retarde. Le réglage s'entend tout de suite et reste pour les chansons suivantes."
                }

                Heading { text: "Son" }
                Switch {
                    objectName: "evenLoudnessSwitch"
                    Layout.fillWidth: true
                    text: "Volume égal entre les chansons"
                    checked: page.settings.evenLoudness
                    onToggled: page.settings.evenLoudness = checked
                }
                Note {
                    Layout.topMargin: -8
                    text: "Les chansons enregistrées plus fort ou plus bas sont ramenées au même volume."
                }
                Switch {
                    objectName: "guideAtStartSwitch"
                    Layout.fillWidth: true
                    text: "Guide vocal au début de chaque chanson"
                    checked: page.settings.guideAtStart
                    onToggled: page.settings.guideAtStart = checked
                }
                Note {
                    Layout.topMargin: -8
                    text: "Chaque chanson commence avec le guide vocal " + (page.settings.guideAtStart ? "activé" : "coupé")
                          + ". Le bouton «\u00a0Guide vocal\u00a0» ou la touche G le change pour la chanson en cours seulement."
                }

                Heading { text: "Bibliothèque" }
                Label {
                    objectName: "libraryFolder"
                    Layout.fillWidth: true
                    text: page.settings.libraryFolder
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: 13
                    wrapMode: Text.WrapAnywhere
                }
                Button {
                    objectName: "openFolderButton"
                    text: "Ouvrir le dossier"
                    font.capitalization: Font.MixedCase
                    onClicked: page.settings.openLibraryFolder()
                }
                Label {
                    objectName: "folderMessage"
                    Layout.fillWidth: true
                    visible: text !== ""
                    text: page.settings.folderMessage
                    textFormat: Text.PlainText
                    color: "#C62828"
                    wrapMode: Text.Wrap
                }

                Heading { text: "Serveur de contenu" }
                Label {
                    objectName: "contentServer"
                    Layout.fillWidth: true
                    text: page.settings.contentServer
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: 13
                    wrapMode: Text.WrapAnywhere
                }
                Note {
                    text: "Adresse fixée par l'installation du logiciel : elle ne se change pas ici."
                }

                BreakMusicSection { Layout.fillWidth: true; visible: page.breakMusic !== null; music: page.breakMusic }

                RemoteSection {
                    Layout.fillWidth: true
                    visible: page.remote !== null
                    remote: page.remote
                }
            }
        }
    }
}
