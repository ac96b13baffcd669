#!/usr/bin/env bash
# Runs the MCP conformance tool's client scenarios against the program's own
# MCP commands: bash run.sh <path of qm-cmd> [scenario…]. The tool needs
# Node 22, which comes as an npm package beside it (installed by
# scripts/install-deps), so the machine's own Node may stay older.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
export QM_CMD="$1"; shift
scenarios=("$@")
((${#scenarios[@]})) || scenarios=(initialize tools_call)
node22="$here/node_modules/.bin/node"
tool="$here/node_modules/@modelcontextprotocol/conformance/dist/index.js"
[ -x "$node22" ] && [ -f "$tool" ] || { echo "conformance tool not installed: run scripts/install-deps" >&2; exit 1; }
# Keep the program's data and logs out of the user's folders.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export QUILLMARK_DATA_DIR="$scratch/data"
status=0
for scenario in "${scenarios[@]}"; do
  echo "== $scenario"
  "$node22" "$tool" client --command "$node22 $here/client_driver.mjs" --scenario "$scenario" \
    --expected-failures "$here/baseline.yml" --output-dir "$scratch/results" --timeout 60000 || status=1
done
exit $status
