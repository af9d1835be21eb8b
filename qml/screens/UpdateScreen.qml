import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The update dialog, opened over the player screen.
Dialog {
    id: dialog
    objectName: "updateScreen"

    anchors.centerIn: parent
    modal: true
    title: "Mise à jour"
    closePolicy: Popup.CloseOnEscape
    onClosed: destroy()

    Label {
        text: "Vérification en cours..."
    }

    footer: DialogButtonBox {
        Button {
            text: "Retour"
            flat: true
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
    }
}
