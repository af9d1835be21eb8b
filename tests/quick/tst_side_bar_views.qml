import QtQuick
import QtQuick.Controls
import QtTest
import Vexalo

// The side bar as a singer reads it: names whole on the cards, the cards'
// buttons, its width, and "Récentes" holding still while a song is sung.
TestCase {
    id: test
    name: "SideBarViews"
    when: windowShown

    // A 40-character name, a long artist, and songs to fill the list.
    readonly property string longTitle: "Les Vagues Douces - Quand le soleil se couche sur la Garonne"
    readonly property string longName: "Quand le soleil se couche sur la Garonne"

    // A test that stops halfway leaves the settings folder as it was.
    function cleanup() {
        fixture.blockSettingsFolder(false)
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

    function cardOf(list, songName) {
        list.forceLayout()
        for (let row = 0; row < list.count; ++row) {
            const card = list.itemAtIndex(row)
            if (card && card.songName === songName)
                return card
        }
        return null
    }

    function fillers(count) {
        const names = []
        for (let i = 0; i < count; ++i)
            names.push("Chorale du Lac - Chanson " + (i < 10 ? "0" : "") + i + ".mp4")
        return names
    }

    // Read whole: the name (two lines at most) and the artist, at the
    // default width, in the song list, on the card the keys or the pointer
    // are on, under "Récentes" with its day, and in "À suivre".
    function test_namesReadWhole() {
        const screen = openPlayer([longTitle + ".mp4", "Traditionnel - Alouette.mp4"])
        tryVerify(() => SongMemory.available, 5000)
        const bar = sideBarOf(screen)
        bar.sideBar.width.dragTo(300) // the width a first run has
        bar.sideBar.width.keep()
        waitForRendering(bar)
        compare(bar.width, 300)
        const list = findChild(bar, "songList")
        // As drawn: once the view has laid the card out.
        const whole = (item, what) => {
            waitForRendering(item)
            const name = findChild(item, what)
            verify(name.visible && name.width > 0, what)
            verify(!name.truncated, what + " cut short: " + name.text)
            verify(name.lineCount <= 2, what + " on " + name.lineCount + " lines")
            return name
        }
        let card = cardOf(list, longName)
        compare(whole(card, "songTitle").text, longName)
        compare(whole(card, "songSubtitle").text, "par Les Vagues Douces")
        // The buttons show without the card growing, its name on two lines.
        mouseMove(findChild(bar, "summary"))
        verify(!findChild(card, "starButton").visible)
        waitForRendering(card)
        const height = card.height
        // The full title in a tool tip.
        mouseMove(card, 60, card.height / 2)
        verify(findChild(card, "starButton").visible)
        whole(card, "songTitle")
        compare(card.height, height)
        const cardTip = findChild(card, "titleToolTip")
        tryVerify(() => cardTip.visible, 3000)
        compare(cardTip.text, longTitle)

        // With the keys on it too.
        mouseMove(findChild(bar, "summary"))
        verify(!findChild(card, "starButton").visible)
        findChild(bar, "search").text = "garonne"
        bar.focusSearch()
        card = cardOf(list, longName)
        verify(card.keyboardTarget)
        whole(card, "songTitle")

        SongMemory.recordSung(longTitle, -1)
        mouseClick(findChild(bar, "chipRecent"))
        card = cardOf(list, longName)
        whole(card, "songTitle")
        verify(/^\d+(er)? \S+( \d{4})? · par Les Vagues Douces$/.test(whole(card, "songSubtitle").text))
        mouseClick(findChild(bar, "chipAll"))

        screen.karaoke.enqueue(longTitle)
        const queued = findChild(bar, "queueList")
        tryCompare(queued, "count", 1)
        queued.forceLayout()
        const row = queued.itemAtIndex(0)
        compare(whole(row, "queueSongName").text, longName)
        compare(whole(row, "queueArtist").text, "par Les Vagues Douces")
        // The buttons on the row under the pointer, and its full title.
        verify(!findChild(row, "queueRemoveButton").visible)
        mouseMove(row, 30, row.height / 2)
        verify(findChild(row, "queueRemoveButton").visible)
        const rowTip = findChild(row, "titleToolTip")
        tryVerify(() => rowTip.visible, 3000)
        compare(rowTip.text, longTitle)
        screen.karaoke.queue.remove(0)
    }

    // The star and the queue button show on the card under the pointer and
    // on the one the keys are on; a star kept shows everywhere; Tab reaches
    // the buttons of the card the keys are on, and an arrow goes on with
    // the list from there.
    function test_cardButtons() {
        const screen = openPlayer(["Traditionnel - Frère Jacques.mp4", "Traditionnel - Alouette.mp4",
                                   "Chorale du Lac - Le Petit Navire.mp4"])
        tryVerify(() => SongMemory.available, 5000)
        const bar = sideBarOf(screen)
        const list = findChild(bar, "songList")
        const buttonsOf = name => {
            const card = cardOf(list, name)
            return [findChild(card, "starButton").visible, findChild(card, "queueButton").visible]
        }
        mouseMove(findChild(bar, "summary"))
        compare(buttonsOf("Alouette"), [false, false])
        const alouette = cardOf(list, "Alouette")
        const height = alouette.height
        mouseMove(alouette, 60, alouette.height / 2)
        waitForRendering(alouette)
        compare(buttonsOf("Alouette"), [true, true])
        compare(alouette.height, height) // the card keeps its height
        mouseClick(findChild(alouette, "starButton"))
        verify(SongMemory.isFavourite("Traditionnel - Alouette"))
        mouseMove(findChild(bar, "summary"))
        compare(buttonsOf("Alouette"), [true, false])

        // On a touch screen a tap plays: a long press shows the buttons
        // instead, until another card is touched.
        const longPress = name => {
            const card = cardOf(list, name)
            const touch = touchEvent(card)
            touch.press(0, card, 60, card.height / 2).commit()
            tryVerify(() => card.heldOpen, 5000)
            touch.release(0, card, 60, card.height / 2).commit()
        }
        longPress("Le Petit Navire")
        compare(buttonsOf("Le Petit Navire"), [true, true])
        compare(screen.karaoke.currentTitle, "")
        longPress("Frère Jacques")
        compare(buttonsOf("Frère Jacques"), [true, true])
        compare(buttonsOf("Le Petit Navire"), [false, false])
        compare(screen.karaoke.currentTitle, "")

        // Tab: the list, then the buttons of the song the keys are on.
        bar.focusSearch()
        keyClick(Qt.Key_Tab) // the chips, then the list
        keyClick(Qt.Key_Tab)
        keyClick(Qt.Key_Tab)
        keyClick(Qt.Key_Tab)
        verify(list.activeFocus)
        const first = list.itemAtIndex(0)
        verify(first.keyboardTarget)
        compare(buttonsOf(first.songName), [true, true])
        keyClick(Qt.Key_Tab)
        verify(findChild(first, "starButton").activeFocus)
        keyClick(Qt.Key_Return)
        verify(SongMemory.isFavourite(first.title))
        // An arrow from a button goes on in the list.
        keyClick(Qt.Key_Down)
        verify(list.activeFocus)
        compare(bar.sideBar.selectedRow, 1)
        const second = list.itemAtIndex(1)
        verify(second.keyboardTarget && !first.keyboardTarget)
        compare(buttonsOf(second.songName), [true, true])
        compare(buttonsOf(first.songName), [true, false]) // its star kept
        // Queued from its button, as with Ctrl+Entrée: the keys go back to the player.
        keyClick(Qt.Key_Tab)
        keyClick(Qt.Key_Tab)
        verify(findChild(second, "queueButton").activeFocus)
        keyClick(Qt.Key_Space)
        compare(screen.karaoke.queue.count, 1)
        const queued = findChild(bar, "queueList")
        tryCompare(queued, "count", 1)
        queued.forceLayout()
        compare(queued.itemAtIndex(0).title, second.title)
        compare(screen.karaoke.currentTitle, "") // queued, not played
        verify(findChild(screen, "videoArea").activeFocus)

        screen.karaoke.queue.remove(0)
        SongMemory.setFavourite("Traditionnel - Alouette", false)
        SongMemory.setFavourite(first.title, false)
    }

    // The edge, dragged or moved with the arrows, within 260 to 600 px;
    // the side bar shown again, like the next run, keeps the width.
    function test_widthByTheEdge() {
        const screen = openPlayer(["Traditionnel - Frère Jacques.mp4"])
        let bar = sideBarOf(screen)
        bar.sideBar.width.dragTo(300)
        const loader = findChild(screen, "sideBarLoader")
        const edge = findChild(bar, "sideBarEdge")
        const dragTo = x => {
            const grip = findChild(edge, "sideBarEdgeDrag")
            mousePress(grip, 4, 100)
            mouseMove(grip, 4 + x - bar.width, 100)
            mouseMove(grip, 4 + x - bar.width, 100)
            mouseRelease(grip, 4 + x - bar.width, 100)
            waitForRendering(bar)
            return bar.width
        }
        const list = findChild(bar, "songList")
        const listWidth = list.width
        compare(dragTo(420), 420)
        compare(loader.width, 420) // the screen lays it out so
        compare(list.width, listWidth + 120)
        compare(dragTo(2000), 600)
        compare(dragTo(30), 260)
        compare(dragTo(380), 380)

        edge.forceActiveFocus()
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Left)
        compare(bar.width, 400)
        verify(edge.activeFocus)

        mouseClick(findChild(screen, "sideBarToggle"))
        mouseClick(findChild(screen, "sideBarToggle"))
        bar = sideBarOf(screen)
        waitForRendering(bar)
        compare(bar.width, 400)
        bar.sideBar.width.dragTo(300)
        bar.sideBar.width.keep()
    }

    // A settings file that cannot be written is said under the filters,
    // until a later write goes through.
    function test_settingsThatCannotBeWritten() {
        const screen = openPlayer(["Traditionnel - Frère Jacques.mp4"])
        tryVerify(() => SongMemory.available, 5000)
        const bar = sideBarOf(screen)
        const problem = findChild(bar, "memoryProblem")
        fixture.blockSettingsFolder(true)
        bar.sideBar.width.dragTo(320)
        bar.sideBar.width.keep()
        tryVerify(() => problem.text.startsWith("Les réglages n'ont pas pu être enregistrés : "), 5000)
        verify(problem.visible)
        fixture.blockSettingsFolder(false)
        bar.sideBar.width.dragTo(300)
        bar.sideBar.width.keep()
        tryCompare(problem, "text", "", 5000)
        verify(!problem.visible)
    }

    // Scrolled down "Récentes", a singer stays where he was when a song
    // reaches its 30 seconds: the same songs stay in view.
    function test_recentHoldsItsPlace() {
        const songs = fillers(30)
        const screen = openPlayer(songs)
        tryVerify(() => SongMemory.available, 5000)
        const now = Date.now()
        for (let i = 0; i < songs.length; ++i)
            SongMemory.recordSung(songs[i].replace(".mp4", ""), now - (i + 1) * 3600000)
        const bar = sideBarOf(screen)
        const list = findChild(bar, "songList")
        mouseClick(findChild(bar, "chipRecent"))
        verify(list.count >= songs.length)
        list.positionViewAtIndex(12, ListView.Beginning)
        waitForRendering(list)
        const topTitle = () => list.itemAt(20, list.contentY + 4).title
        const atTop = topTitle()
        const contentY = list.contentY
        verify(contentY > list.originY + 100)

        // One sung again from lower down, one never sung before.
        SongMemory.recordSung(songs[25].replace(".mp4", ""), now)
        waitForRendering(list)
        compare(topTitle(), atTop)
        SongMemory.recordSung("Traditionnel - Alouette", now + 1000)
        waitForRendering(list)
        compare(topTitle(), atTop)
        verify(list.contentY - list.originY > 100)
        // Scrolled back up, the songs just sung are first.
        list.positionViewAtBeginning()
        compare(list.itemAtIndex(0).title, "Traditionnel - Alouette")
        compare(list.itemAtIndex(1).title, songs[25].replace(".mp4", ""))
    }
}
