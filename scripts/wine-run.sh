#!/usr/bin/env bash
# Runs a Windows program under 64-bit Wine: the emulator for cross-built tests.
# The caller chooses WINEPREFIX (one throw-away prefix per test run).
export WINEDEBUG="${WINEDEBUG:--all}"
source "$(dirname "${BASH_SOURCE[0]}")/wine.sh"
exec "$wine64" "$@"
