import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Vexalo

// "Musique d'attente" in the settings: the switch, the folder and its
// dialog, what the folder holds or why it gives no music, what plays, and
// the music's own volume.
ColumnLayout {
    id: section
    objectName: "breakMusicSection"

    required property BreakMusic music

    spacing: 6

    component Note: Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: "#424242"
    }

    Label {
        Layout.fillWidth: true
        Layout.topMargin: 14
        text: "Musique d'attente"
        font.pixelSize: 17
        font.bold: true
        color: Material.color(Material.DeepPurple)
    }
    Switch {
        id: musicSwitch
        objectName: "breakMusicSwitch"
        Layout.fillWidth: true
        text: "Jouer de la musique quand personne ne chante"
        enabled: section.music.ready
        checked: section.music.enabled
        onToggled: {
            // On without a folder: the folder first, which turns it on.
            if (checked && section.music.folder === "") {
                checked = Qt.binding(() => section.music.enabled)
                folderDialog.open()
                return
            }
            section.music.enabled = checked
        }
    }
    Note {
        Layout.topMargin: -8
        text: "Quelques secondes après une chanson, quand personne ne suit, les morceaux du dossier passent "
              + "dans un ordre au hasard. La musique s'efface dès qu'une chanson commence et revient après."
    }
    Label {
        objectName: "breakMusicFolder"
        Layout.fillWidth: true
        text: section.music.folder !== "" ? section.music.folder : "Aucun dossier choisi"
        textFormat: Text.PlainText
        font.family: section.music.folder !== "" ? "monospace" : font.family
        font.pixelSize: 13
        color: section.music.folder !== "" ? "#212121" : "#616161"
        wrapMode: Text.WrapAnywhere
    }
    Button {
        objectName: "breakMusicFolderButton"
        text: section.music.folder === "" ? "Choisir un dossier…" : "Changer de dossier…"
        font.capitalization: Font.MixedCase
        enabled: section.music.ready
        onClicked: folderDialog.open()
    }
    Label {
        objectName: "breakMusicProblem"
        Layout.fillWidth: true
        visible: text !== ""
        text: section.music.problem
        textFormat: Text.PlainText
        color: "#C62828"
        wrapMode: Text.Wrap
    }
    Note {
        objectName: "breakMusicSummary"
        visible: text !== ""
        text: section.music.summary
        textFormat: Text.PlainText
    }
    Note {
        objectName: "breakMusicNowPlaying"
        visible: section.music.enabled && section.music.nowPlaying !== ""
        text: (section.music.audible ? "En cours : " : "En pause : ") + section.music.nowPlaying
        textFormat: Text.PlainText
        elide: Text.ElideRight
        wrapMode: Text.NoWrap
    }
    RowLayout {
        Layout.fillWidth: true
        enabled: section.music.enabled
        Label {
            text: "Volume"
            font.pixelSize: 14
        }
        Slider {
            objectName: "breakMusicVolume"
            Layout.fillWidth: true
            from: 0
            to: 100
            stepSize: 5
            snapMode: Slider.SnapAlways
            value: section.music.volume
            Accessible.name: "Volume de la musique d'attente"
            onMoved: section.music.volume = Math.round(value)
        }
        Label {
            objectName: "breakMusicVolumeValue"
            Layout.preferredWidth: 44
            horizontalAlignment: Text.AlignRight
            text: section.music.volume + " %"
            font.pixelSize: 14
        }
    }

    FolderDialog {
        id: folderDialog
        objectName: "breakMusicFolderDialog"
        title: "Dossier de la musique d'attente"
        currentFolder: section.music.dialogFolder
        acceptLabel: "Choisir ce dossier"
        rejectLabel: "Annuler"
        onAccepted: section.music.chooseFolder(selectedFolder)
    }
}
