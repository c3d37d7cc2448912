#!/usr/bin/env bash
# Runs a keyring test program on a session bus of its own.
#   run_in_session.sh keyring PROGRAM ARGS...   the bus with gnome-keyring's Secret Service, unlocked
#   run_in_session.sh bare PROGRAM ARGS...      a bus on which no Secret Service can start
#   run_in_session.sh none PROGRAM ARGS...      no session bus at all
# Exits 77 (skipped) when the tools for the chosen bus are missing.
set -euo pipefail
mode=$1
shift
here=$(cd "$(dirname "$0")" && pwd)

need() {
  if ! command -v "$1" >/dev/null 2>&1; then
    echo "keyring test skipped: $1 is not installed (Debian packages dbus-daemon and gnome-keyring)"
    exit 77
  fi
}

case "$mode" in
  keyring)
    need dbus-run-session
    need gnome-keyring-daemon
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    # The daemon keeps its keyrings below the scratch home. It is fed a newline:
    # with empty input it waits for a password prompt that never comes.
    HOME=$scratch XDG_DATA_HOME=$scratch/data XDG_RUNTIME_DIR=$scratch dbus-run-session -- bash -c '
      eval "$(echo "" | gnome-keyring-daemon --unlock --components=secrets)"
      "$@"' keyring-session "$@"
    ;;
  bare)
    need dbus-run-session
    dbus-run-session --config-file="$here/bus-without-services.conf" -- "$@"
    ;;
  none)
    # Nor a per-user bus socket under the runtime folder.
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$scratch" "$@"
    ;;
  *)
    echo "usage: $0 keyring|bare|none PROGRAM ARGS..." >&2
    exit 2
    ;;
esac
