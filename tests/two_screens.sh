#!/bin/sh
# Runs a program on a virtual X display with two monitors side by side, the
# way a laptop with a TV plugged in looks to Qt: one 2560x800 screen split
# into two RandR monitors, PORTABLE (left, holding the screen's output) and
# TV (right). "xrandr --delmonitor TV" unplugs the TV while the program runs,
# and Qt reports the screen removed. -noreset keeps the monitors between the
# xrandr clients.
# With --window-manager, openbox manages the windows, as a desktop's window
# manager does (focus given to new windows, minimising); the program starts
# once it has taken the display.
# Usage: two_screens.sh [--window-manager] PROGRAM [ARGUMENTS...]
wm=
if [ "$1" = --window-manager ]; then
    wm=openbox
    shift
fi
exec xvfb-run -a -s "-noreset -screen 0 2560x800x24" env TWO_SCREENS_WM="$wm" sh -c '
    xrandr --setmonitor PORTABLE 1280/340x800/210+0+0 screen &&
    xrandr --setmonitor TV 1280/340x800/210+1280+0 none || exit 1
    if [ -n "$TWO_SCREENS_WM" ]; then
        "$TWO_SCREENS_WM" --sm-disable >/dev/null 2>&1 &
        tries=0
        until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; do
            tries=$((tries + 1))
            [ "$tries" -le 300 ] || { echo "the window manager did not start" >&2; exit 1; }
            sleep 0.1
        done
    fi
    exec "$0" "$@"' "$@"
