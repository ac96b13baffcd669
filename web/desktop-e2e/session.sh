#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked keyring.
# Used inside xvfb-run by the desktop test runner.
set -euo pipefail
eval "$(printf '' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
eval "$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
exec "$@"
