#!/usr/bin/env bash
# Runs a command inside the desktop test session: starts an unlocked
# Secret Service keyring (empty password, in a throw-away folder so the
# user's own keyrings are never touched), then runs the command. Used inside
# xvfb-run and dbus-run-session by the desktop test runner.
set -euo pipefail
keyring_home="$(mktemp -d "${TMPDIR:-/tmp}/qm-keyring.XXXXXX")"
mkdir -p "$keyring_home/keyrings"
trap 'rm -rf "$keyring_home"' EXIT
if command -v gnome-keyring-daemon >/dev/null; then
  eval "$(printf '\n' | XDG_DATA_HOME="$keyring_home" gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  export GNOME_KEYRING_CONTROL 2>/dev/null || true
fi
# Xvfb has no GPU: Mesa's software GL makes the web process's GPU painting
# workers crash now and then (a segfault in swrast_dri), which the driver
# reports as "page crash or hang". Paint on the CPU in this session.
export WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
# Opening a project registers the project's MCP server with the user's
# editors under HOME: give the session a throw-away home so a test run never
# writes into the real one.
export HOME="$keyring_home/home"
mkdir -p "$HOME"
"$@"
