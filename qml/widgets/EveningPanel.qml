import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Vexalo

// "Soirée", under "Récentes": who sang what and when since the host last
// cleared the evening, the newest first; the host exports it as a CSV file
// or clears it.
ColumnLayout {
    id: panel
    objectName: "eveningPanel"

    // The side bar's search text: it looks for a singer or a song.
    property string query: ""
    readonly property alias evening: evening
    readonly property alias exportDialog: exportDialog

    signal snackBarRequested(string text)

    spacing: 6

    EveningState {
        id: evening
        memory: SongMemory
        onExportFinished: (succeeded, text) => panel.snackBarRequested(text)
    }
    onQueryChanged: evening.filter(query)
    Component.onCompleted: evening.filter(query)

    Label {
        objectName: "eveningSummary"
        Layout.fillWidth: true
        visible: text !== ""
        text: evening.summaryText
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 12
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 6
        EveningButton {
            objectName: "eveningExportButton"
            // Each as wide as its text asks, the room left shared: both
            // whole in the narrowest side bar.
            Layout.fillWidth: true
            Layout.preferredWidth: implicitWidth
            iconName: "save_alt"
            text: evening.exporting ? "Export en cours…" : "Exporter…"
            enabled: evening.count > 0 && !evening.exporting
            onClicked: panel.openExportDialog()
        }
        EveningButton {
            objectName: "eveningClearButton"
            Layout.fillWidth: true
            Layout.preferredWidth: implicitWidth
            iconName: "delete_sweep"
            text: "Effacer la soirée"
            enabled: evening.count > 0
            onClicked: clearDialog.open()
        }
    }

    Label {
        objectName: "eveningExportProblem"
        Layout.fillWidth: true
        visible: text !== ""
        text: evening.exportProblemText
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 11
        wrapMode: Text.Wrap
        maximumLineCount: 5
        elide: Text.ElideRight
    }

    ListView {
        id: list
        objectName: "eveningList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        // The scroll bar in a lane of its own, as in the song list.
        Layout.rightMargin: -6
        readonly property int lane: 8
        clip: true
        spacing: 6
        model: evening.songs
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { width: list.lane }
        // The days, when the evening went on past midnight or was left for another day.
        section.property: evening.spansDays ? "day" : ""
        section.delegate: Label {
            required property string section
            width: ListView.view.width - list.lane
            topPadding: 4
            bottomPadding: 2
            text: section
            textFormat: Text.PlainText
            color: "white"
            font.bold: true
            font.pixelSize: 12
        }
        delegate: EveningRow {
            width: ListView.view.width - list.lane
        }
        Label {
            objectName: "eveningEmptyText"
            parent: list
            anchors.fill: parent
            anchors.margins: 16
            visible: text !== ""
            text: evening.emptyText
            textFormat: Text.PlainText
            color: "white"
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignTop
        }
    }

    function openExportDialog() {
        exportDialog.currentFolder = evening.suggestedFolder
        exportDialog.selectedFile = evening.suggestedFile
        exportDialog.open()
    }

    FileDialog {
        id: exportDialog
        objectName: "eveningExportDialog"
        title: "Exporter la soirée"
        fileMode: FileDialog.SaveFile
        nameFilters: ["Fichiers CSV (*.csv)"]
        defaultSuffix: "csv"
        acceptLabel: "Exporter"
        rejectLabel: "Annuler"
        onAccepted: evening.exportTo(selectedFile)
    }

    Dialog {
        id: clearDialog
        objectName: "eveningClearDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 440)
        modal: true
        title: "Effacer la soirée ?"
        focus: true
        ColumnLayout {
            width: parent.width
            Label {
                objectName: "eveningClearQuestion"
                Layout.fillWidth: true
                text: evening.clearQuestionText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
        }
        footer: DialogButtonBox {
            Button {
                objectName: "eveningClearCancel"
                text: "Annuler"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "eveningClearConfirm"
                text: "Effacer"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
        onAccepted: {
            evening.clear()
            panel.snackBarRequested("Soirée effacée.")
        }
    }
}
