#!/bin/sh
# Runs a program on a virtual X display with two monitors side by side, the
# way a laptop with a TV plugged in looks to Qt: one 2560x800 screen split
# into two RandR monitors, PORTABLE (left, holding the screen's output) and
# TV (right). "xrandr --delmonitor TV" unplugs the TV while the program runs,
# and Qt reports the screen removed. -noreset keeps the monitors between the
# xrandr clients.
# Usage: two_screens.sh PROGRAM [ARGUMENTS...]
exec xvfb-run -a -s "-noreset -screen 0 2560x800x24" sh -c '
    xrandr --setmonitor PORTABLE 1280/340x800/210+0+0 screen &&
    xrandr --setmonitor TV 1280/340x800/210+1280+0 none &&
    exec "$0" "$@"' "$@"
