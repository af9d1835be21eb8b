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
    signal settingsRequested()
    // Escape in the search field: the keys go back to the player.
    signal keysReleased()

    // The search field has the keys.
    readonly property bool typing: search.activeFocus
    // The keys act on a song of the list: from the search field or the list itself.
    readonly property bool choosingByKeys: search.activeFocus || list.activeFocus

    // Ctrl+F: the search field, its text ready to be typed over.
    function focusSearch() {
        search.forceActiveFocus()
        search.selectAll()
    }

    color: "#E4442A"
    // The width the user chose, within its bounds: the player screen lays the bar out at it.
    implicitWidth: sideBar.width.value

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
        memory: SongMemory
        pageRows: Math.max(1, Math.floor(list.height / 70))
        width.windowWidth: bar.Window.width
        onOpenUpdateDialog: bar.openUpdateDialog()
        onShowNoConnectionDialog: noConnectionDialog.open()
        onSongChosen: title => bar.songSelected(title)
        onSongQueued: title => bar.queueRequested(title)
        onSearchLeft: bar.keysReleased()
        // The list follows the song the keys are on.
        onSelectionMoved: list.showSelected()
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
            objectName: "logo"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredHeight: 100
            // The decoded image's own proportions (sourceSize reads back the
            // height asked for, and 0 for the width).
            Layout.preferredWidth: 100 * implicitWidth / Math.max(1, implicitHeight)
            // Decoded at the size shown, not at the file's.
            sourceSize.height: 100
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
            // A long query scrolls within the rounded end, not over it.
            rightPadding: 18
            onTextChanged: sideBar.filterSongs(text)
            // After the field: what it does not take for its text.
            Keys.priority: Keys.AfterItem
            Keys.onPressed: event => { event.accepted = sideBar.searchKey(event.key, event.modifiers, event.isAutoRepeat) }
            Component.onCompleted: sideBar.watchSearchField(search)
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
        // How to get in and out of the search with the keys. Two lines kept
        // for it, so that the list does not move when the field takes the keys.
        Label {
            objectName: "searchHint"
            Layout.fillWidth: true
            Layout.topMargin: -6
            Layout.preferredHeight: 2 * fontMetrics.height
            text: !search.activeFocus ? "Ctrl+F ou / : chercher au clavier"
                  : sideBar.eveningShown ? "Un prénom ou une chanson de la soirée\nÉchap : revenir au lecteur"
                  : "↑ ↓ : choisir · Entrée : chanter\nCtrl+D : favori · Échap : revenir au lecteur"
            color: "white"
            font.pixelSize: 11
            lineHeightMode: Text.FixedHeight
            lineHeight: fontMetrics.height
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignTop
            elide: Text.ElideRight
            maximumLineCount: 2
            FontMetrics {
                id: fontMetrics
                font.pixelSize: 11
            }
        }
        QueuePanel {
            objectName: "queuePanel"
            Layout.fillWidth: true
            visible: bar.queue !== null && bar.queue.count > 0
            queue: bar.queue
            onPlayNextRequested: bar.playNextRequested()
        }
        // What the list holds: every song, the starred ones, the ones sung lately.
        RowLayout {
            objectName: "chips"
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: [
                    { label: "Toutes", chip: SongListModel.AllSongs, name: "chipAll" },
                    { label: "Favoris", chip: SongListModel.Favourites, name: "chipFavourites" },
                    { label: "Récentes", chip: SongListModel.Recent, name: "chipRecent" }
                ]
                delegate: Button {
                    id: chip
                    required property var modelData
                    objectName: modelData.name
                    Layout.fillWidth: true
                    // The chip chosen now.
                    readonly property bool selected: sideBar.chip === modelData.chip
                    text: modelData.label
                    // Without the song memory, only the whole list.
                    enabled: modelData.chip === SongListModel.AllSongs || SongMemory.available
                    focusPolicy: Qt.TabFocus
                    topInset: 0
                    bottomInset: 0
                    leftPadding: 6
                    rightPadding: 6
                    font.pixelSize: 13
                    font.capitalization: Font.MixedCase
                    Material.foreground: "white"
                    background: Rectangle {
                        implicitHeight: 32
                        radius: 16
                        color: chip.selected ? Material.color(Material.DeepPurple) : "transparent"
                        border.color: chip.visualFocus ? Material.color(Material.DeepPurple) : "white"
                        border.width: chip.visualFocus ? 2 : 1
                        opacity: chip.enabled ? 1 : 0.4
                    }
                    onClicked: sideBar.chip = modelData.chip
                }
            }
        }
        // Under "Récentes": the songs sung lately, or the evening, who sang what and when.
        RowLayout {
            objectName: "recentViews"
            Layout.fillWidth: true
            visible: sideBar.chip === SongListModel.Recent
            spacing: 6
            EveningButton {
                objectName: "recentSongsButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: "Chansons"
                checked: !sideBar.evening
                onClicked: sideBar.evening = false
            }
            EveningButton {
                objectName: "eveningButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                iconName: "nightlife"
                text: "Soirée"
                checked: sideBar.evening
                onClicked: sideBar.evening = true
            }
        }
        Label {
            objectName: "memoryProblem"
            Layout.fillWidth: true
            visible: text !== ""
            // What could not be written: the favourites and history, the settings.
            text: [SongMemory.problemText, SettingsWrites.problemText].filter(line => line !== "").join("\n")
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 11
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
        }
        EveningPanel {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: sideBar.eveningShown
            query: search.text
            onSnackBarRequested: text => bar.ApplicationWindow.window.showSnackBar(text)
        }
        ListView {
            id: list
            objectName: "songList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !sideBar.eveningShown
            // The scroll bar in a lane of its own, into the margin, so that
            // it covers no card's button.
            Layout.rightMargin: -6
            readonly property int lane: 8
            clip: true
            spacing: 6
            model: sideBar.filteredSongs
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { width: list.lane }
            // One stop of Tab, on the song the keys are on: then the arrows
            // move through the songs, and Space or Enter plays it.
            activeFocusOnTab: true
            keyNavigationEnabled: false
            currentIndex: sideBar.selectedRow
            Keys.onPressed: event => { event.accepted = sideBar.listKey(event.key, event.modifiers, event.isAutoRepeat) }
            // Once the keys have left, Tab brings them back to the card, not
            // to the card's button they were last on.
            onActiveFocusChanged: if (!activeFocus) Qt.callLater(list.forgetButton)
            function forgetButton() {
                if (!activeFocus && currentItem)
                    currentItem.focus = true
            }
            function showSelected() {
                if (sideBar.selectedRow < 0)
                    return
                forceLayout()
                positionViewAtIndex(sideBar.selectedRow, ListView.Contain)
            }
            // A new search starts again from the top.
            Connections {
                target: sideBar.filteredSongs
                function onModelReset() { list.positionViewAtBeginning() }
            }
            delegate: SongCard {
                width: ListView.view.width - list.lane
                keyboardTarget: index === sideBar.selectedRow && bar.choosingByKeys
                buttonsByKeys: index === sideBar.selectedRow && list.activeFocus
                starsShown: SongMemory.available
                onClicked: bar.songSelected(title)
                onQueueRequested: bar.queueRequested(title)
                onFavouriteToggled: sideBar.toggleFavourite(title)
            }
            // Over the list, not in its content.
            Label {
                objectName: "emptyListText"
                parent: list
                anchors.fill: parent
                anchors.margins: 16
                visible: text !== ""
                text: sideBar.emptyListText
                textFormat: Text.PlainText
                color: "white"
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignTop
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 8
            PillButton {
                objectName: "updateButton"
                iconName: "download"
                text: "Mettre à jour"
                radius: 12
                onClicked: sideBar.checkForUpdate()
            }
            IconButton {
                objectName: "settingsButton"
                iconName: "settings"
                tip: "Paramètres"
                Accessible.name: "Paramètres"
                onClicked: bar.settingsRequested()
            }
        }
    }

    // The right edge: dragged, or moved with the arrows once Tab reaches
    // it, it makes the side bar wider or narrower.
    Item {
        id: edge
        objectName: "sideBarEdge"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        width: 6
        activeFocusOnTab: true
        Accessible.role: Accessible.Separator
        Accessible.name: "Largeur de la liste"
        Keys.onPressed: event => { event.accepted = sideBar.width.key(event.key, event.modifiers) }

        Rectangle {
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: edge.activeFocus ? 4 : 3
            color: "white"
            opacity: drag.pressed || edge.activeFocus ? 1 : drag.containsMouse ? 0.6 : 0
        }
        MouseArea {
            id: drag
            objectName: "sideBarEdgeDrag"
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.SizeHorCursor
            // Where in the edge it was taken, so that the edge does not jump to the pointer.
            property real grip: 0
            onPressed: mouse => { grip = bar.width - mapToItem(bar, mouse.x, 0).x }
            onPositionChanged: mouse => {
                if (pressed)
                    sideBar.width.dragTo(Math.round(mapToItem(bar, mouse.x, 0).x + grip))
            }
            onReleased: sideBar.width.keep()
            onCanceled: sideBar.width.keep()
        }
        ToolTip.visible: drag.containsMouse && !drag.pressed
        ToolTip.text: "Glisser pour élargir ou rétrécir la liste"
        ToolTip.delay: 700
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
        // The keys go to the dialog: Enter or Escape closes it.
        focus: true
        Label {
            text: "Connexion internet requise pour recuperer les nouveaux sons"
            focus: true
            Keys.onReturnPressed: noConnectionDialog.accept()
            Keys.onEnterPressed: noConnectionDialog.accept()
        }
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
