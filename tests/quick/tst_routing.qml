import QtQuick
import QtTest

// Start-up: the loading screen scans the library, then opens the player or
// the setup screen in its place.
TestCase {
    id: test
    name: "Routing"
    when: windowShown

    function openApp() {
        const component = Qt.createComponent("qrc:/Vexalo/qml/Main.qml")
        verify(component.status === Component.Ready, component.errorString())
        return createTemporaryObject(component, test)
    }

    function test_routes_data() {
        return [
            { tag: "no library folder", videos: null, screen: "setupScreen", count: 0 },
            { tag: "library without video", videos: ["notes.txt", "k1.zip"], screen: "setupScreen", count: 0 },
            { tag: "one video", videos: ["Artiste - Chanson.mp4"], screen: "karaokeScreen", count: 1 },
        ]
    }

    function test_routes(data) {
        fixture.makeHome(data.videos)
        const app = openApp()
        tryVerify(() => app.stack.currentItem && app.stack.currentItem.objectName !== "loadingScreen", 5000)
        compare(app.stack.currentItem.objectName, data.screen)
        if (data.count > 0) {
            compare(app.stack.currentItem.songs.count, data.count)
            compare(app.stack.currentItem.songs.at(0).title, "Artiste - Chanson")
        }
        // The loading screen is gone, replaced: nothing to go back to.
        compare(app.stack.depth, 1)
    }

    function test_loadingScreenGoneBeforeScanEnds() {
        fixture.makeHome(["Song.mp4"])
        const app = openApp()
        app.stack.clear()
        wait(300)
        compare(app.stack.depth, 0)
    }

    function test_unreadableLibraryOffersToTryAgain() {
        fixture.makeUnreadableHome()
        const app = openApp()
        const screen = app.stack.currentItem
        const retry = findChild(screen, "retryButton")
        tryVerify(() => retry.visible, 5000)
        const message = findChild(screen, "loadingError")
        verify(message.text.startsWith("Impossible de lire le dossier des vidéos : "), message.text)
        compare(screen.objectName, "loadingScreen")

        fixture.repairLibrary(["Artiste - Chanson.mp4"])
        waitForRendering(screen)
        mouseClick(retry)
        tryVerify(() => app.stack.currentItem.objectName === "karaokeScreen", 5000)
        compare(app.stack.depth, 1)
    }
}
