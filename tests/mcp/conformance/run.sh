#!/usr/bin/env bash
# Runs the MCP conformance tool's client scenarios against the program's own
# MCP commands: bash run.sh <path of qm-cmd> [scenario…]. The tool needs
# Node 22, which comes as an npm package beside it (installed by
# scripts/install-deps), so the machine's own Node may stay older.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
export QM_CMD="$1"; shift
scenarios=("$@")
((${#scenarios[@]})) || scenarios=(initialize tools_call
  auth/metadata-default auth/metadata-var1 auth/metadata-var2 auth/scope-from-www-authenticate
  auth/scope-from-scopes-supported auth/scope-omitted-when-undefined auth/token-endpoint-auth-none
  auth/resource-mismatch)
node22="$here/node_modules/.bin/node"
tool="$here/node_modules/@modelcontextprotocol/conformance/dist/index.js"
[ -x "$node22" ] && [ -f "$tool" ] || { echo "conformance tool not installed: run scripts/install-deps" >&2; exit 1; }
# Keep the program's data and logs out of the user's folders.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export QUILLMARK_DATA_DIR="$scratch/data"
export QM_SEEN_SECRETS="$scratch/seen-secrets"
status=0
for scenario in "${scenarios[@]}"; do
  echo "== $scenario"
  "$node22" "$tool" client --command "$node22 $here/client_driver.mjs" --scenario "$scenario" \
    --expected-failures "$here/baseline.yml" --output-dir "$scratch/results" --timeout 60000 || status=1
done
# No token or state that went through the commands may appear in a log.
if [ -s "$QM_SEEN_SECRETS" ]; then
  if grep -rqF -f "$QM_SEEN_SECRETS" "$QUILLMARK_DATA_DIR"; then
    echo "a token or state was written under the data folder" >&2
    status=1
  else
    echo "== no token or state in $(find "$QUILLMARK_DATA_DIR" -type f | wc -l) data/log file(s)"
  fi
fi
exit $status
