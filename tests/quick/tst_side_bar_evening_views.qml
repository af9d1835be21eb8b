import QtQuick
import QtQuick.Controls
import QtTest
import Vexalo

// "Soirée" under "Récentes", as the host uses it: who sang what and when,
// the search, the export through the save dialog (and one it refuses), and
// "Effacer la soirée" with its question.
//
// The song memory is the process's own: the songs sung here stay in
// "Récentes" for the view tests after this one, which count no songs there
// (the favourites' test before it does).
TestCase {
    id: test
    name: "SideBarEveningViews"
    when: windowShown

    function openPlayer(videos) {
        fixture.makeHome(videos)
        const component = Qt.createComponent("qrc:/Vexalo/qml/Main.qml")
        const app = createTemporaryObject(component, test)
        tryVerify(() => app.stack.currentItem && app.stack.currentItem.objectName === "karaokeScreen"
                  && !app.stack.busy, 5000)
        waitForRendering(app.stack.currentItem)
        return app.stack.currentItem
    }

    function test_eveningUnderRecent() {
        const screen = openPlayer(["Traditionnel - Alouette.mp4", "Zaz - Je veux.mp4"])
        tryVerify(() => SongMemory.available, 5000)
        SongMemory.clearEvening()
        const bar = findChild(screen, "sideBarLoader").item
        const views = findChild(bar, "recentViews")
        const songList = findChild(bar, "songList")
        const panel = findChild(bar, "eveningPanel")
        const snack = findChild(screen.ApplicationWindow.window, "snackBar")
        verify(!views.visible)
        mouseClick(findChild(bar, "chipRecent"))
        verify(views.visible)
        waitForRendering(bar) // the row laid out, where the pointer finds it
        verify(songList.visible)
        verify(!panel.visible)
        mouseClick(findChild(bar, "eveningButton"))
        verify(panel.visible)
        verify(!songList.visible)
        waitForRendering(bar)

        const empty = findChild(panel, "eveningEmptyText")
        verify(empty.visible)
        verify(empty.text.startsWith("La soirée est vide"), empty.text)
        verify(!findChild(panel, "eveningExportButton").enabled)
        verify(!findChild(panel, "eveningClearButton").enabled)

        // Names are shown as written, markup and all.
        const now = Date.now()
        SongMemory.recordSungBy("Traditionnel - Alouette", "<b>Léa</b>", now)
        SongMemory.recordSungBy("Zaz - Je veux", "Zoé", now + 1)
        const list = findChild(panel, "eveningList")
        compare(list.count, 2)
        verify(!empty.visible)
        list.forceLayout()
        const newest = list.itemAtIndex(0)
        compare(findChild(newest, "eveningSinger").text, "Zoé")
        compare(findChild(newest, "eveningSong").text, "Je veux · Zaz")
        verify(/^\d\d:\d\d$/.test(findChild(newest, "eveningTime").text), findChild(newest, "eveningTime").text)
        const marked = findChild(list.itemAtIndex(1), "eveningSinger")
        compare(marked.text, "<b>Léa</b>")
        compare(marked.textFormat, Text.PlainText)
        verify(findChild(panel, "eveningSummary").text.startsWith("2 chansons depuis le "))

        // The search field looks for a singer or a song of the evening.
        const search = findChild(bar, "search")
        search.text = "léa"
        compare(list.count, 1)
        search.text = ""
        compare(list.count, 2)

        // The save dialog offers the evening's file in the documents, and
        // its choice is written.
        const dialog = panel.exportDialog
        mouseClick(findChild(panel, "eveningExportButton"))
        tryCompare(dialog, "visible", true)
        const offered = dialog.selectedFile.toString()
        verify(/\/soiree-\d{4}-\d\d-\d\d\.csv$/.test(offered), offered)
        dialog.accept()
        tryCompare(snack, "visible", true, 5000)
        const written = offered.substring(offered.lastIndexOf("/") + 1)
        tryVerify(() => snack.text.startsWith("Soirée exportée dans « ") && snack.text.endsWith(written + " »."),
                  5000, snack.text)
        compare(findChild(panel, "eveningExportProblem").visible, false)

        // A place that cannot hold the file: said in French, in the panel
        // too, until the next export.
        panel.evening.exportTo("file://" + fixture.libraryFolder() + "/Zaz - Je veux.mp4/soiree.csv")
        const problem = findChild(panel, "eveningExportProblem")
        tryCompare(problem, "visible", true, 5000)
        verify(problem.text.startsWith("La soirée n'a pas pu être exportée dans « "), problem.text)
        tryVerify(() => snack.text === problem.text, 5000)

        // "Effacer la soirée" asks first; "Récentes" keeps its songs.
        const clear = findChild(bar, "eveningClearDialog")
        mouseClick(findChild(panel, "eveningClearButton"))
        tryCompare(clear, "opened", true)
        verify(findChild(clear, "eveningClearQuestion").text.startsWith("Les 2 chansons de la soirée"))
        mouseClick(findChild(clear, "eveningClearCancel"))
        tryCompare(clear, "visible", false)
        compare(list.count, 2)
        mouseClick(findChild(panel, "eveningClearButton"))
        tryCompare(clear, "opened", true)
        mouseClick(findChild(clear, "eveningClearConfirm"))
        tryCompare(clear, "visible", false)
        compare(list.count, 0)
        verify(empty.visible)
        tryCompare(snack, "text", "Soirée effacée.")
        mouseClick(findChild(bar, "recentSongsButton"))
        verify(songList.visible)
        songList.forceLayout()
        compare(songList.itemAtIndex(0).songName, "Je veux")
        compare(songList.itemAtIndex(1).songName, "Alouette")
    }
}
