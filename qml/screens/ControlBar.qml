import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Vexalo

// The control bar over the bottom of the video: position, times, replay,
// play/pause, mute and volume.
Rectangle {
    id: bar
    objectName: "controlBar"

    required property KaraokeScreenState karaoke
    signal fullScreenToggled()

    color: Qt.rgba(0, 0, 0, 0.7)
    implicitHeight: column.implicitHeight + 12

    // Clicks on the bar stay on the bar.
    MouseArea { anchors.fill: parent }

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
            focusPolicy: Qt.NoFocus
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
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 4
            IconButton {
                objectName: "replayButton"
                iconName: "replay_10"
                onClicked: bar.karaoke.replay10()
            }
            IconButton {
                objectName: "playPauseButton"
                iconName: bar.karaoke.playing ? "pause" : "play_arrow"
                iconSize: 36
                onClicked: bar.karaoke.togglePlayPause()
            }
            IconButton {
                objectName: "muteButton"
                iconName: bar.karaoke.volume > 0 ? "volume_up" : "volume_off"
                onClicked: bar.karaoke.toggleMute()
            }
            Slider {
                objectName: "volumeSlider"
                Layout.preferredWidth: 140
                from: 0
                to: 1
                value: Math.max(0, Math.min(1, bar.karaoke.volume))
                focusPolicy: Qt.NoFocus
                onMoved: bar.karaoke.setVolumeFromSlider(value)
            }
            IconButton {
                objectName: "fullScreenButton"
                iconName: "fullscreen"
                onClicked: bar.fullScreenToggled()
            }
        }
    }
}
