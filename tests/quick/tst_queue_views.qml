import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import Vexalo

// "À suivre" with its singers, as the host sees and uses it: each song's
// singer and wait, the name typed for the songs added on the laptop, who
// sings now and "Passer ce chanteur".
TestCase {
    id: test
    name: "QueueViews"
    when: windowShown

    function cleanup() {
        fixture.quietPlayers(false)
    }

    function openPlayer() {
        fixture.makeHome([])
        verify(fixture.addPlayableVideo("Traditionnel - Frère Jacques.mp4", 30))
        verify(fixture.addPlayableVideo("Traditionnel - Alouette.mp4", 30))
        fixture.quietPlayers(true)
        const app = createTemporaryObject(Qt.createComponent("qrc:/Vexalo/qml/Main.qml"), test)
        tryVerify(() => app.stack.currentItem && app.stack.currentItem.objectName === "karaokeScreen"
                  && !app.stack.busy, 30000)
        return app.stack.currentItem
    }

    function test_singersInThePanel() {
        const screen = openPlayer()
        const karaoke = screen.karaoke
        const panel = findChild(findChild(screen, "sideBarLoader").item, "queuePanel")
        const list = findChild(panel, "queueList")
        const singerAt = row => { list.forceLayout(); return findChild(list.itemAtIndex(row), "queueSinger").text }
        const field = findChild(panel, "hostNameField")
        karaoke.queue.hostName = ""

        karaoke.enqueue("Traditionnel - Alouette")
        tryCompare(list, "count", 1)
        compare(singerAt(0).split(" · ")[0], "Hôte") // nobody typed a name
        compare(field.placeholderText, "Hôte")
        tryVerify(() => panel.visible && field.width > 0)
        waitForRendering(panel)
        // The field's underline is drawn inside the panel's white card.
        const line = field.background.mapToItem(panel, 0, field.background.height)
        verify(line.y <= panel.height - panel.radius / 2, "underline at " + line.y + " in a panel " + panel.height + " high")

        // A name typed: the next songs added here are that singer's; Enter
        // gives the keys back to the player.
        mouseClick(field)
        verify(field.activeFocus)
        keyClick("M")
        keyClick("a")
        keyClick("r")
        keyClick("c")
        keyClick(Qt.Key_Return)
        verify(!field.activeFocus)
        compare(karaoke.queue.hostName, "Marc")
        karaoke.enqueue("Traditionnel - Frère Jacques")
        tryCompare(list, "count", 2)
        compare(singerAt(1).split(" · ")[0], "Marc")
        verify(!findChild(panel, "nowSingingRow").visible) // nobody sings yet

        // The first song plays: who sings shows, and the wait of the next.
        karaoke.playNext()
        tryVerify(() => karaoke.playing, 30000)
        tryCompare(list, "count", 1)
        verify(findChild(panel, "nowSingingRow").visible)
        compare(findChild(panel, "nowSinging").text, "Hôte chante")
        tryVerify(() => /^Marc · dans (un instant|1 min)$/.test(singerAt(0)), 30000, singerAt(0))

        // "Passer ce chanteur": the host's song ends, Marc's starts.
        mouseClick(findChild(panel, "skipSingerButton"))
        tryCompare(karaoke, "currentTitle", "Traditionnel - Frère Jacques", 30000)
        compare(karaoke.currentSinger, "Marc")
        compare(list.count, 0)
        karaoke.queue.hostName = ""
    }
}
