import QtQuick
import QtQuick.Controls
import QtTest
import Vexalo

// The stars on the song cards and the chips above the list, as the user
// sees and uses them.
TestCase {
    id: test
    name: "FavouriteViews"
    when: windowShown

    // Every opening of a video, even one that fails at once (the fixture's
    // files do not play): a click that plays is seen here.
    SignalSpy { id: openings; signalName: "videoControllerChanged" }

    function openPlayer(videos) {
        fixture.makeHome(videos)
        const component = Qt.createComponent("qrc:/Vexalo/qml/Main.qml")
        const app = createTemporaryObject(component, test)
        tryVerify(() => app.stack.currentItem && app.stack.currentItem.objectName === "karaokeScreen"
                  && !app.stack.busy, 5000)
        waitForRendering(app.stack.currentItem)
        return app.stack.currentItem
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

    function test_starsAndChips() {
        const screen = openPlayer(["Traditionnel - Frère Jacques.mp4", "Traditionnel - Alouette.mp4",
                                   "Chorale du Lac - Le Petit Navire.mp4"])
        tryVerify(() => SongMemory.available, 5000)
        const bar = findChild(screen, "sideBarLoader").item
        const list = findChild(bar, "songList")
        const search = findChild(bar, "search")
        const empty = findChild(bar, "emptyListText")
        compare(list.count, 3)
        verify(findChild(bar, "chipAll").selected)

        // A click on the star keeps the song, and plays nothing. The
        // buttons show on the card under the pointer.
        const alouette = cardOf(list, "Alouette")
        mouseMove(alouette, 60, alouette.height / 2)
        waitForRendering(alouette)
        const star = findChild(alouette, "starButton")
        compare(star.iconName, "star_border")
        openings.target = screen.karaoke
        openings.clear()
        mouseClick(star)
        compare(star.iconName, "star")
        verify(SongMemory.isFavourite("Traditionnel - Alouette"))
        compare(openings.count, 0)

        mouseClick(findChild(bar, "chipFavourites"))
        verify(findChild(bar, "chipFavourites").selected)
        verify(!findChild(bar, "chipAll").selected)
        compare(list.count, 1)
        compare(cardOf(list, "Alouette").songName, "Alouette")

        // Ctrl+D in the search field stars the song the keys are on; the
        // search stays when the chip changes, and applies within it.
        mouseClick(findChild(bar, "chipAll"))
        mouseClick(search)
        keyClick("n")
        keyClick("a")
        keyClick("v")
        compare(list.count, 1)
        keyClick(Qt.Key_D, Qt.ControlModifier)
        verify(SongMemory.isFavourite("Chorale du Lac - Le Petit Navire"))
        compare(search.text, "nav")
        mouseClick(findChild(bar, "chipFavourites"))
        compare(list.count, 1)
        compare(cardOf(list, "Le Petit Navire").songName, "Le Petit Navire")
        search.text = ""
        compare(list.count, 2)
        verify(!empty.visible)
        search.text = "zzz"
        compare(list.count, 0)
        verify(empty.visible)
        compare(empty.text, "Aucun favori ne correspond à la recherche.")
        search.text = ""

        // "Récentes": newest first with the day; a song gone from the
        // library is greyed and cannot be played.
        SongMemory.recordSung("Parti - Plus là", Date.now() - 3 * 86400000)
        SongMemory.recordSung("Traditionnel - Frère Jacques", -1)
        mouseClick(findChild(bar, "chipRecent"))
        compare(list.count, 2)
        list.forceLayout()
        const sungLast = list.itemAtIndex(0)
        const gone = list.itemAtIndex(1)
        compare(sungLast.songName, "Frère Jacques")
        verify(sungLast.playable)
        verify(/^\d+(er)? \S+( \d{4})? · par Traditionnel$/.test(findChild(sungLast, "songSubtitle").text),
               findChild(sungLast, "songSubtitle").text)
        compare(gone.songName, "Plus là")
        verify(!gone.enabled)
        verify(!findChild(gone, "starButton").visible)
        verify(!findChild(gone, "queueButton").visible)
        verify(findChild(gone, "songSubtitle").text.endsWith(" · retirée de la bibliothèque"))
        openings.clear()
        mouseClick(gone)
        wait(100)
        compare(openings.count, 0)

        SongMemory.setFavourite("Traditionnel - Alouette", false)
        SongMemory.setFavourite("Chorale du Lac - Le Petit Navire", false)
    }
}
