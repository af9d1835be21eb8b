import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import Vexalo

// The player screen and its side bar as the user sees and uses them.
TestCase {
    id: test
    name: "KaraokeViews"
    when: windowShown

    Component {
        id: sideBarWindow
        Window {
            width: 300
            height: 700
            visible: true
            property alias bar: bar
            SideBar { id: bar; anchors.fill: parent }
        }
    }

    function openPlayer(videos) {
        fixture.makeHome(videos)
        const component = Qt.createComponent("qrc:/Vexalo/qml/Main.qml")
        const app = createTemporaryObject(component, test)
        tryVerify(() => app.stack.currentItem && app.stack.currentItem.objectName === "karaokeScreen"
                  && !app.stack.busy, 5000)
        waitForRendering(app.stack.currentItem)
        return app.stack.currentItem
    }

    function sideBarOf(screen) {
        return findChild(screen, "sideBarLoader").item
    }

    function test_searchAndToggle() {
        const screen = openPlayer(["Traditionnel - Frère Jacques.mp4", "Traditionnel - Au clair de la lune.mp4", "Traditionnel - Alouette.mp4"])
        let bar = sideBarOf(screen)
        compare(findChild(bar, "summary").text, "3 musiques - 0.00 Go")
        const list = findChild(bar, "songList")
        compare(list.count, 3)

        findChild(bar, "search").text = "JACQUES"
        compare(list.count, 1)
        compare(findChild(bar, "summary").text, "3 musiques - 0.00 Go")

        // Hiding the side bar drops its search; showing it again starts afresh.
        mouseClick(findChild(screen, "sideBarToggle"))
        verify(!findChild(screen, "sideBarLoader").active)
        mouseClick(findChild(screen, "sideBarToggle"))
        bar = sideBarOf(screen)
        compare(findChild(bar, "search").text, "")
        compare(findChild(bar, "songList").count, 3)
    }

    function test_noSongChosenYet() {
        const screen = openPlayer(["Traditionnel - Frère Jacques.mp4"])
        verify(!findChild(screen, "controlBar").visible)
        mouseClick(findChild(screen, "videoArea")) // a tap without a video does nothing
        wait(300)
        verify(screen.karaoke.player === null)
    }

    function test_missingVideoShowsSnackBar() {
        const screen = openPlayer(["Traditionnel - Frère Jacques.mp4"])
        const app = screen.ApplicationWindow.window
        screen.karaoke.playVideo("Introuvable")
        const snack = findChild(app, "snackBar")
        tryCompare(snack, "visible", true)
        compare(snack.text, "La vidéo \"Introuvable\" est introuvable.")
    }

    function test_welcomeWhenTheListIsEmpty() {
        const bar = createTemporaryObject(sideBarWindow, test).bar
        verify(findChild(bar, "installButton").visible)
        verify(!findChild(bar, "updateButton").visible)
        verify(!findChild(bar, "summary").visible)
    }

    function test_updateWithoutConnection() {
        const screen = openPlayer(["Traditionnel - Frère Jacques.mp4"])
        const side = sideBarOf(screen)
        fixture.cutConnection(side.sideBar)
        mouseClick(findChild(side, "updateButton"))
        const dialog = findChild(side, "noConnectionDialog")
        tryCompare(dialog, "opened", true, 3000)
        compare(dialog.title, "Mise à jour")
    }
}
