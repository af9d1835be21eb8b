import QtQuick
import QtQuick.Controls
import QtTest
import Vexalo

// Filling and refreshing the library, as the user sees it in the window.
TestCase {
    id: test
    name: "LibraryViews"
    when: windowShown

    function openApp(videos) {
        fixture.makeHome(videos)
        const component = Qt.createComponent("qrc:/Vexalo/qml/Main.qml")
        const app = createTemporaryObject(component, test)
        tryVerify(() => app.stack.currentItem && app.stack.currentItem.objectName !== "loadingScreen"
                  && !app.stack.busy, 5000)
        waitForRendering(app.stack.currentItem)
        return app
    }

    function sideBarOf(app) {
        return findChild(app.stack.currentItem, "sideBarLoader").item
    }

    function test_updateDialogOpensInTheWindow() {
        const app = openApp(["Traditionnel - Frère Jacques.mp4"])
        const side = sideBarOf(app)
        mouseClick(findChild(side, "updateButton"))
        tryVerify(() => side.updateDialogs.length === 1, 3000)
        const dialog = side.updateDialogs[0]
        tryCompare(dialog, "opened", true, 3000)
        compare(dialog.parent, app.Overlay.overlay)
        compare(dialog.title, "Mise à jour")
        verify(dialog.width > 0 && dialog.height > 0)
        // "Retour" closes it.
        const back = findChild(dialog.footer, "backButton")
        mouseClick(back)
        tryVerify(() => side.updateDialogs.length === 0, 3000)
    }

    function test_eachSuccessfulCheckOpensItsOwnDialog() {
        const app = openApp(["Traditionnel - Frère Jacques.mp4"])
        const side = sideBarOf(app)
        side.sideBar.checkForUpdate()
        side.sideBar.checkForUpdate()
        tryVerify(() => side.updateDialogs.length === 2, 3000)
        side.closeUpdateDialogs()
        tryVerify(() => side.updateDialogs.length === 0, 3000)
    }

    function test_newSongsShowAtOnce() {
        const app = openApp(["Traditionnel - Frère Jacques.mp4"])
        const side = sideBarOf(app)
        compare(findChild(side, "summary").text, "1 musiques - 0.00 Go")
        findChild(side, "search").text = "clair"
        compare(findChild(side, "songList").count, 0)
        fixture.publishSongs(["Traditionnel - Frère Jacques.mp4", "Traditionnel - Au clair de la lune.mp4",
                              "Traditionnel - À la claire fontaine.mp4"])
        compare(findChild(side, "summary").text, "3 musiques - 0.00 Go")
        // The search typed still applies to the new list.
        compare(findChild(side, "songList").count, 2)
        compare(app.stack.currentItem.songs.count, 3)
    }

    function test_setupSaysWhyItFailed() {
        const app = openApp(null)
        const screen = app.stack.currentItem
        compare(screen.objectName, "setupScreen")
        const button = findChild(screen, "setupButton")
        const status = findChild(screen, "lastStatusLine")
        verify(!status.visible)
        mouseClick(button)
        tryCompare(status, "text", "Erreur lors du téléchargement du update.json", 10000)
        verify(status.visible)
        verify(button.visible)
        compare(button.text, "Installer le karaoké")
    }
}
