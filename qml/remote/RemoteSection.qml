import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vexalo

// "Télécommande" in the settings: the switch, and while it is on the QR code
// of the guests' link, its address, "Nouveau code" and the host's link.
ColumnLayout {
    id: section
    objectName: "remoteSection"

    required property RemoteState remote
    property bool hostLinkShown: false

    spacing: 6

    component Note: Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: "#424242"
    }
    component Address: TextEdit {
        Layout.fillWidth: true
        readOnly: true
        textFormat: TextEdit.PlainText
        selectByMouse: true
        font.family: "monospace"
        font.pixelSize: 13
        wrapMode: TextEdit.WrapAnywhere
        color: "#212121"
    }

    Label {
        Layout.fillWidth: true
        Layout.topMargin: 14
        text: "Télécommande"
        font.pixelSize: 17
        font.bold: true
        color: Material.color(Material.DeepPurple)
    }
    Switch {
        objectName: "remoteSwitch"
        Layout.fillWidth: true
        text: "Autoriser les téléphones à choisir des chansons"
        checked: section.remote.enabled
        onToggled: section.remote.enabled = checked
    }
    Note {
        Layout.topMargin: -8
        text: section.remote.enabled
              ? "Les invités scannent le code avec l'appareil photo de leur téléphone, sur le même Wi-Fi que l'ordinateur, "
                + "puis choisissent leurs chansons sous leur prénom."
              : "Coupée : aucun téléphone ne peut joindre le karaoké."
    }
    Label {
        objectName: "remoteProblem"
        Layout.fillWidth: true
        visible: text !== ""
        text: section.remote.problem
        textFormat: Text.PlainText
        color: "#C62828"
        wrapMode: Text.Wrap
    }

    ColumnLayout {
        Layout.fillWidth: true
        visible: section.remote.listening
        spacing: 6

        QrCode {
            objectName: "guestQrCode"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(section.width, 420)
            Layout.preferredHeight: Layout.preferredWidth
            text: section.remote.guestUrl
        }
        Address {
            objectName: "guestUrl"
            text: section.remote.guestUrl
        }
        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "remotePhones"
                Layout.fillWidth: true
                text: section.remote.phones === 0 ? "Aucun téléphone connecté"
                      : section.remote.phones === 1 ? "1 téléphone connecté"
                      : section.remote.phones + " téléphones connectés"
                font.pixelSize: 13
                color: "#616161"
            }
            Button {
                objectName: "newCodeButton"
                text: "Nouveau code"
                font.capitalization: Font.MixedCase
                onClicked: section.remote.newCode()
            }
        }
        Note {
            text: "« Nouveau code » change les deux liens : les téléphones qui ont l'ancien sont refusés et le voient "
                  + "aussitôt. Le lien circule en clair sur le réseau de la maison : ne l'allumez que sur un Wi-Fi de confiance."
        }

        Label {
            Layout.fillWidth: true
            Layout.topMargin: 10
            text: "Lien de l'hôte"
            font.pixelSize: 15
            font.bold: true
            color: "#212121"
        }
        Note {
            text: "Ce lien permet aussi de mettre en pause, passer, régler le volume et la tonalité, réordonner ou retirer "
                  + "toute chanson et « Passer ce chanteur ». Ne le montrez qu'à l'hôte."
        }
        Button {
            objectName: "hostLinkButton"
            text: section.hostLinkShown ? "Masquer le lien de l'hôte" : "Afficher le lien de l'hôte"
            font.capitalization: Font.MixedCase
            flat: true
            onClicked: section.hostLinkShown = !section.hostLinkShown
        }
        QrCode {
            objectName: "hostQrCode"
            visible: section.hostLinkShown
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(section.width, 300)
            Layout.preferredHeight: Layout.preferredWidth
            text: section.hostLinkShown ? section.remote.hostUrl : ""
        }
        Address {
            objectName: "hostUrl"
            visible: section.hostLinkShown
            text: section.hostLinkShown ? section.remote.hostUrl : ""
        }
    }
}
