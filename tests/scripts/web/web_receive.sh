#!/usr/bin/env bash
# The web page in headless Chromium posting to the real qphapply-receive
# (tests/web/receive_test.mjs): builds build/web, starts the receiver beside
# the page's server, and compares what lands in the records directory with
# the headless program's record.
# Usage: web_receive.sh QPHAPPLY SOURCE_DIR
set -euo pipefail
BIN="$1"
SRC="$2"
RECEIVE="$(dirname "$BIN")/qphapply-receive"
source "$SRC/tools/setup.sh"
[ -x "$RECEIVE" ] || { echo "SKIP: qphapply-receive is not built (cmake -DQPH_RECEIVE=ON)"; exit 77; }
for tool in emcc brotli chromium node npm; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (tools/setup.sh installs it with ./test.sh)"
        exit 77
    fi
done
# test.sh says once why npm could not install them; a run of its own tries.
[ -z "${QPH_NPM_FAILED:-}" ] && qph_npm_ci "$SRC/tests/web" 2>/dev/null || { echo "SKIP: $QPH_NPM_FAILED"; exit 77; }
"$SRC/tools/build_web.sh" "$SRC/build/web" >/dev/null
node "$SRC/tests/web/receive_test.mjs" "$BIN" "$RECEIVE" "$SRC/build/web"
