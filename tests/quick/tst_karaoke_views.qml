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

    // Every opening of a video, even one that fails at once (the fixture's
    // files do not play): a choice is seen here, not only by what it leaves.
    SignalSpy { id: openings; signalName: "videoControllerChanged" }

    function watchOpenings(screen) {
        openings.target = screen.karaoke
        openings.clear()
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
        // The logo, decoded at the height shown, keeps its width.
        const logo = findChild(bar, "logo")
        tryCompare(logo, "status", Image.Ready)
        compare(logo.height, 100)
        compare(logo.width, 100)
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
        watchOpenings(screen)
        mouseClick(findChild(screen, "videoArea")) // a tap without a video does nothing
        wait(300)
        compare(openings.count, 0)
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

    // "À suivre" from the side bar: a card's second button and Ctrl+Enter in
    // the search field add; the panel above the list moves, removes and
    // starts the next one.
    function test_queueFromTheSideBar() {
        const screen = openPlayer(["Traditionnel - Au clair de la lune.mp4", "Traditionnel - Frère Jacques.mp4",
                                   "Chorale du Lac - Le Petit Navire.mp4"])
        const bar = sideBarOf(screen)
        const list = findChild(bar, "songList")
        const panel = findChild(bar, "queuePanel")
        const queued = findChild(bar, "queueList")
        verify(!panel.visible)

        const titleAt = row => { queued.forceLayout(); return queued.itemAtIndex(row).songName }
        // The library lists in the folder's order; take two that are not Frère Jacques.
        const others = [0, 1, 2].map(row => list.itemAtIndex(row)).filter(card => card.songName !== "Frère Jacques")
        const names = others.map(card => card.songName) // the cards go with the search below
        watchOpenings(screen)
        // The buttons show on the card under the pointer.
        for (const card of others) {
            waitForRendering(list) // the panel showing moves the list down
            mouseMove(card, 60, card.height / 2)
            waitForRendering(card)
            mouseClick(findChild(card, "queueButton"))
        }
        tryCompare(queued, "count", 2)
        verify(panel.visible)
        compare(titleAt(0), names[0])
        compare(titleAt(1), names[1])
        compare(openings.count, 0) // queueing plays nothing

        const search = findChild(bar, "search")
        mouseClick(search)
        keyClick("f")
        keyClick("r")
        keyClick(Qt.Key_Return, Qt.ControlModifier)
        tryCompare(queued, "count", 3)
        tryCompare(queued, "height", 3 * panel.rowHeight) // laid out before its rows are clicked
        compare(titleAt(2), "Frère Jacques")

        // A row's buttons show under the pointer.
        const clickInRow = (row, button) => {
            const item = queued.itemAtIndex(row)
            mouseMove(item, 30, item.height / 2)
            waitForRendering(item)
            mouseClick(findChild(item, button))
        }
        clickInRow(2, "queueUpButton")
        compare(titleAt(1), "Frère Jacques")
        verify(!findChild(queued.itemAtIndex(0), "queueUpButton").enabled)
        verify(!findChild(queued.itemAtIndex(2), "queueDownButton").enabled)
        clickInRow(0, "queueRemoveButton")
        compare(queued.count, 2)
        compare(titleAt(0), "Frère Jacques")
        compare(titleAt(1), names[1])

        // The next one now: it leaves the queue. Nothing can draw a video in
        // these windows, so its opening fails after a while: it is passed
        // over, said so, and the one after it is tried in turn.
        mouseClick(findChild(panel, "playNextButton"))
        compare(queued.count, 1)
        compare(titleAt(0), names[1])
        const snack = findChild(screen.ApplicationWindow.window, "snackBar")
        tryCompare(snack, "visible", true, 15000)
        verify(snack.text.startsWith("La vidéo \"Traditionnel - Frère Jacques\" ne peut pas être lue ("), snack.text)
        tryCompare(queued, "count", 0, 15000)
        tryVerify(() => snack.text.startsWith("Vidéos introuvables ou illisibles, passées : \"Traditionnel - Frère Jacques\", "), 15000)
        verify(!panel.visible)

        // The queue stays with the screen when the side bar is hidden and shown.
        screen.karaoke.enqueue("Traditionnel - Frère Jacques")
        mouseClick(findChild(screen, "sideBarToggle"))
        mouseClick(findChild(screen, "sideBarToggle"))
        tryCompare(findChild(sideBarOf(screen), "queueList"), "count", 1)
        screen.karaoke.queue.remove(0)
    }
}
