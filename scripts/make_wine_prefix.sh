#!/bin/sh
# Creates the Wine prefix named by WINEPREFIX once and waits until Wine has settled, so that the
# test executables that follow start into a finished prefix.
set -eu
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot -i
fi
wineserver -w
