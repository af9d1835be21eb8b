import QtQuick
import QtQuick.Controls
import QtQuick.Window
import QtTest
import Vexalo

// The settings page over a song that plays: opened from the side bar's gear,
// driven by the keys, closed with Escape or its button, the song going on.
TestCase {
    id: test
    name: "SettingsViews"
    when: windowShown

    function cleanup() {
        fixture.quietPlayers(false)
    }

    function openPlayerWithASong() {
        fixture.makeHome([])
        verify(fixture.addPlayableVideo("Traditionnel - Frère Jacques.mp4", 30))
        fixture.quietPlayers(true)
        const app = createTemporaryObject(Qt.createComponent("qrc:/Vexalo/qml/Main.qml"), test)
        tryVerify(() => app.stack.currentItem && app.stack.currentItem.objectName === "karaokeScreen"
                  && !app.stack.busy, 5000)
        const screen = app.stack.currentItem
        screen.karaoke.playVideo("Traditionnel - Frère Jacques")
        tryVerify(() => screen.karaoke.playing, 10000)
        return screen
    }

    function focusName(screen) {
        const item = screen.Window.window.activeFocusItem
        return item ? item.objectName : ""
    }

    function openFromTheGear(screen, page) {
        mouseClick(findChild(findChild(screen, "sideBarLoader").item, "settingsButton"))
        tryCompare(page, "opened", true)
        tryVerify(() => page.activeFocus, 2000, "the page takes the keys")
    }

    function test_pageOverThePlayingSong() {
        const screen = openPlayerWithASong()
        const karaoke = screen.karaoke
        const player = karaoke.player
        const settings = karaoke.settings
        settings.resetAudioOffset()
        const page = findChild(screen, "settingsPage")
        openFromTheGear(screen, page)
        const value = findChild(page.contentItem, "offsetValue")
        compare(value.text, "0 ms")

        // The arrows move the offset by 10 ms, the song plays on meanwhile.
        const before = player.position
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Right)
        keyClick(Qt.Key_Left)
        compare(settings.audioOffset, 20)
        compare(value.text, "+20 ms")
        tryVerify(() => player.position > before + 0.5, 5000)
        verify(karaoke.playing)

        // Tab goes through every control of the page, and stays on it.
        const stops = []
        for (let i = 0; i < 12; ++i) {
            keyClick(Qt.Key_Tab)
            stops.push(focusName(screen))
        }
        for (const name of ["settingsBackButton", "offsetDownButton", "offsetSlider", "offsetUpButton",
                            "offsetResetButton", "evenLoudnessSwitch", "guideAtStartSwitch", "openFolderButton"])
            verify(stops.includes(name), name + " not in " + stops.join(", "))
        verify(stops.every(name => name !== "search" && name !== "settingsButton" && name !== "playPauseButton"),
               stops.join(", "))

        // A switch reached with Tab turns with Space; the arrows still move the offset there.
        while (focusName(screen) !== "evenLoudnessSwitch")
            keyClick(Qt.Key_Tab)
        verify(settings.evenLoudness)
        keyClick(Qt.Key_Space)
        verify(!settings.evenLoudness)
        keyClick(Qt.Key_Space)
        verify(settings.evenLoudness)
        keyClick(Qt.Key_Left)
        compare(settings.audioOffset, 10)
        mouseClick(findChild(page.contentItem, "offsetResetButton"))
        compare(settings.audioOffset, 0)

        // Escape goes back to the same song, still playing, and the keys are the player's again.
        keyClick(Qt.Key_Escape)
        tryCompare(page, "opened", false)
        compare(karaoke.player, player)
        verify(karaoke.playing)
        const after = player.position
        tryVerify(() => player.position > after + 0.3, 5000)
        tryVerify(() => focusName(screen) === "videoArea", 2000, focusName(screen))
        keyClick(Qt.Key_K)
        tryVerify(() => !karaoke.playing, 3000)

        // The back button too.
        openFromTheGear(screen, page)
        mouseClick(findChild(page.contentItem, "settingsBackButton"))
        tryCompare(page, "opened", false)
        compare(karaoke.player, player)
    }
}
