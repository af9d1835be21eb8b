import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.Window
import Vexalo

// The control bar over the bottom of the video: position, times, replay,
// play/pause, mute and volume; key, tempo and the vocal guide.
Rectangle {
    id: bar
    objectName: "controlBar"

    required property KaraokeScreenState karaoke
    // TV mode, when the screen offers it.
    property TvModeState tv: null
    signal fullScreenToggled()

    color: Qt.rgba(0, 0, 0, 0.7)
    implicitHeight: column.implicitHeight + 12

    // Clicks on the bar stay on the bar, and the bar stays while the pointer rests on it.
    MouseArea { anchors.fill: parent }
    HoverHandler {
        id: hover
    }
    // ... and while one of its controls has the keys (Tab reached it).
    readonly property bool focusInside: {
        for (let item = Window.activeFocusItem; item; item = item.parent) {
            if (item === bar)
                return true
        }
        return false
    }
    Binding {
        target: bar.karaoke.controls
        property: "pointerOnControls"
        value: hover.hovered || bar.focusInside
    }

    component SmallLabel: Label {
        color: "#CCFFFFFF"
        font.pixelSize: 12
    }
    component Value: Label {
        color: "white"
        font.bold: true
        font.pixelSize: 15
        horizontalAlignment: Text.AlignHCenter
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.bottomMargin: 6
        spacing: 0

        Slider {
            objectName: "positionSlider"
            Layout.fillWidth: true
            from: 0
            to: bar.karaoke.sliderMaximum
            value: bar.karaoke.sliderValue
            stepSize: 5 // the arrows, once Tab has reached it
            focusPolicy: Qt.TabFocus
            onMoved: bar.karaoke.seekFromSlider(value)
        }
        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "positionLabel"
                text: bar.karaoke.positionText
                color: "white"
            }
            Item { Layout.fillWidth: true }
            Label {
                objectName: "durationLabel"
                text: bar.karaoke.durationText
                color: "white"
            }
        }

        // Playback in the middle, key and tempo on the left, the guide and
        // full screen on the right; on a narrow area the side groups go
        // under the middle one. Declared left to right: the order of Tab.
        Item {
            id: buttons
            Layout.fillWidth: true
            readonly property bool wide: width / 2 - playback.implicitWidth / 2
                                         >= Math.max(tuning.implicitWidth, extras.implicitWidth) + 12
            implicitHeight: wide ? playback.implicitHeight
                                 : playback.implicitHeight + Math.max(tuning.implicitHeight, extras.implicitHeight)

            RowLayout {
                id: tuning
                objectName: "tuningControls"
                spacing: 0
                x: buttons.wide ? 0 : Math.round((buttons.width - width - extras.width - 16) / 2)
                y: buttons.wide ? Math.round((playback.height - height) / 2) : playback.height

                SmallLabel { text: "Tonalité" }
                IconButton {
                    objectName: "keyDownButton"
                    iconName: "remove"
                    iconSize: 20
                    tip: "Baisser d'un demi-ton (Ctrl+↓)"
                    enabled: bar.karaoke.keyShift > -6
                    onClicked: bar.karaoke.changeKey(-1)
                }
                Value {
                    objectName: "keyLabel"
                    Layout.preferredWidth: 30
                    text: bar.karaoke.keyText
                }
                IconButton {
                    objectName: "keyUpButton"
                    iconName: "add"
                    iconSize: 20
                    tip: "Monter d'un demi-ton (Ctrl+↑)"
                    enabled: bar.karaoke.keyShift < 6
                    onClicked: bar.karaoke.changeKey(1)
                }
                Item { Layout.preferredWidth: 10 }
                SmallLabel { text: "Tempo" }
                IconButton {
                    objectName: "tempoDownButton"
                    iconName: "remove"
                    iconSize: 20
                    tip: "Ralentir (Ctrl+←)"
                    enabled: bar.karaoke.tempo > 75
                    onClicked: bar.karaoke.changeTempo(-1)
                }
                Value {
                    objectName: "tempoLabel"
                    Layout.preferredWidth: 52
                    text: bar.karaoke.tempoText
                }
                IconButton {
                    objectName: "tempoUpButton"
                    iconName: "add"
                    iconSize: 20
                    tip: "Accélérer (Ctrl+→)"
                    enabled: bar.karaoke.tempo < 125
                    onClicked: bar.karaoke.changeTempo(1)
                }
                IconButton {
                    objectName: "tuningResetButton"
                    iconName: "restart_alt"
                    iconSize: 20
                    tip: "Tonalité et tempo d'origine (Ctrl+R)"
                    enabled: !bar.karaoke.tuningOriginal
                    onClicked: bar.karaoke.resetTuning()
                }
            }

            RowLayout {
                id: playback
                x: Math.round((buttons.width - width) / 2)
                spacing: 4
                IconButton {
                    objectName: "replayButton"
                    iconName: "replay_10"
                    tip: "Reculer de 10 secondes"
                    onClicked: bar.karaoke.replay10()
                }
                IconButton {
                    objectName: "playPauseButton"
                    iconName: bar.karaoke.playing ? "pause" : "play_arrow"
                    iconSize: 36
                    tip: bar.karaoke.playing ? "Pause (Espace)" : "Lecture (Espace)"
                    onClicked: bar.karaoke.togglePlayPause()
                }
                IconButton {
                    objectName: "muteButton"
                    iconName: bar.karaoke.volume > 0 ? "volume_up" : "volume_off"
                    tip: "Couper le son (M)"
                    onClicked: bar.karaoke.toggleMute()
                }
                Slider {
                    objectName: "volumeSlider"
                    Layout.preferredWidth: 120
                    from: 0
                    to: 1
                    value: Math.max(0, Math.min(1, bar.karaoke.volume))
                    stepSize: 0.05
                    focusPolicy: Qt.TabFocus
                    onMoved: bar.karaoke.setVolumeFromSlider(value)
                }
            }

            RowLayout {
                id: extras
                spacing: 4
                x: buttons.wide ? buttons.width - width : tuning.x + tuning.width + 16
                y: buttons.wide ? Math.round((playback.height - height) / 2) : playback.height

                Switch {
                    id: guide
                    objectName: "guideSwitch"
                    visible: bar.karaoke.guideAvailable
                    text: "Guide vocal"
                    checked: bar.karaoke.vocalGuide
                    focusPolicy: Qt.TabFocus
                    // The dark theme's track stays visible on the bar when off.
                    Material.theme: Material.Dark
                    Material.foreground: "white"
                    Material.accent: Material.color(Material.DeepPurple, Material.Shade200)
                    onToggled: bar.karaoke.vocalGuide = checked
                    ToolTip.visible: hovered
                    ToolTip.text: "Entendre la voix qui guide (G)"
                    ToolTip.delay: 600
                }
                Loader {
                    active: bar.tv !== null
                    visible: active
                    sourceComponent: TvModeButton { tv: bar.tv }
                }
                IconButton {
                    objectName: "fullScreenButton"
                    iconName: "fullscreen"
                    tip: "Plein écran (F)"
                    onClicked: bar.fullScreenToggled()
                }
            }
        }
    }
}
