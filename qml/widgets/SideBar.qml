import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vexalo

// The song side bar: summary, logo, search, the songs, the update button.
Rectangle {
    id: bar
    objectName: "sideBar"

    property alias songs: sideBar.songs
    property alias currentTitle: sideBar.currentTitle
    readonly property alias sideBar: sideBar
    // The songs to come, shown above the list; none when null.
    property SongQueueModel queue: null

    signal songSelected(string title)
    signal installRequested()
    signal queueRequested(string title)
    signal playNextRequested()

    // Enter in the search field plays the first song listed; Ctrl+Enter queues it.
    function actOnFirstListed(queueIt) {
        // From the model: the list's delegates follow a search only at its next layout.
        const title = sideBar.filteredSongs.titleAt(0)
        if (title === "")
            return
        if (queueIt)
            bar.queueRequested(title)
        else
            bar.songSelected(title)
    }

    color: "#E4442A"

    // The update dialogs open over the whole window; each check that
    // succeeds opens one of its own.
    property var updateDialogs: []

    function openUpdateDialog() {
        const dialog = updateDialog.createObject(bar.Overlay.overlay)
        updateDialogs = updateDialogs.concat([dialog])
        dialog.closed.connect(() => { updateDialogs = updateDialogs.filter(d => d !== dialog) })
        dialog.relaunchRequested.connect(closeUpdateDialogs)
        dialog.snackBarRequested.connect(text => bar.ApplicationWindow.window.showSnackBar(text))
        dialog.open()
        return dialog
    }
    function closeUpdateDialogs() {
        for (const dialog of updateDialogs)
            dialog.close()
        noConnectionDialog.close()
    }

    SideBarState {
        id: sideBar
        onOpenUpdateDialog: bar.openUpdateDialog()
        onShowNoConnectionDialog: noConnectionDialog.open()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
        visible: sideBar.songs.count > 0

        Label {
            objectName: "summary"
            Layout.fillWidth: true
            text: sideBar.summaryText
            color: "white"
            font.bold: true
            font.pixelSize: 16
            horizontalAlignment: Text.AlignHCenter
        }
        Image {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredHeight: 100
            Layout.preferredWidth: 100 * sourceSize.width / Math.max(1, sourceSize.height)
            source: "qrc:/Vexalo/assets/images/tarvane.jpg"
            fillMode: Image.PreserveAspectFit
            smooth: true
        }
        TextField {
            id: search
            objectName: "search"
            Layout.fillWidth: true
            placeholderText: "Rechercher une chanson ou un artiste"
            leftPadding: 40
            onTextChanged: sideBar.filterSongs(text)
            Keys.onReturnPressed: event => bar.actOnFirstListed(event.modifiers & Qt.ControlModifier)
            Keys.onEnterPressed: event => bar.actOnFirstListed(event.modifiers & Qt.ControlModifier)
            background: Rectangle {
                implicitHeight: 44
                radius: 22
                color: "#EEEEEE"
                border.color: search.activeFocus ? Material.color(Material.DeepPurple) : "#BDBDBD"
                border.width: search.activeFocus ? 2 : 1
            }
            MaterialIcon {
                anchors.left: parent.left
                anchors.leftMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                color: "#616161"
                size: 20
            }
        }
        QueuePanel {
            objectName: "queuePanel"
            Layout.fillWidth: true
            visible: bar.queue !== null && bar.queue.count > 0
            queue: bar.queue
            onPlayNextRequested: bar.playNextRequested()
        }
        ListView {
            id: list
            objectName: "songList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 6
            model: sideBar.filteredSongs
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}
            delegate: SongCard {
                width: ListView.view.width
                keyboardTarget: index === 0 && search.activeFocus && search.text !== ""
                onClicked: bar.songSelected(title)
                onQueueRequested: bar.queueRequested(title)
            }
        }
        PillButton {
            objectName: "updateButton"
            Layout.alignment: Qt.AlignHCenter
            iconName: "download"
            text: "Mettre à jour"
            radius: 12
            onClicked: sideBar.checkForUpdate()
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width - 32
        spacing: 16
        visible: sideBar.songs.count === 0

        Label {
            Layout.fillWidth: true
            text: "Bienvenue !"
            color: "white"
            font.bold: true
            font.pixelSize: 28
            horizontalAlignment: Text.AlignHCenter
        }
        Label {
            Layout.fillWidth: true
            text: "Une installation est requise pour accéder aux karaokés."
            color: "white"
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        PillButton {
            objectName: "installButton"
            Layout.alignment: Qt.AlignHCenter
            iconName: "download"
            text: "Installer le karaoké"
            radius: 12
            onClicked: bar.installRequested()
        }
    }

    Dialog {
        id: noConnectionDialog
        objectName: "noConnectionDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: "Mise à jour"
        Label { text: "Connexion internet requise pour recuperer les nouveaux sons" }
        footer: DialogButtonBox {
            Button {
                text: "OK"
                flat: true
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }
    }

    Component {
        id: updateDialog
        UpdateScreen {}
    }
}
