#!/bin/sh
# Ends the wineserver of the Wine tests' prefix.
set -eu
WINEPREFIX="$1/prefix" wineserver -k 2>/dev/null || true
