#!/usr/bin/env bash
# The web page for everyone, in Chromium and in Firefox ESR
# (tests/web/access_test.mjs): screen readers, keyboards, full screen, an
# application kept over a reload, sending, loading, text entry, sizes and
# the page served compressed; against the headless program.
# Usage: web_access.sh QPHAPPLY SOURCE_DIR
set -euo pipefail
BIN="$1"
SRC="$2"
source "$SRC/tools/setup.sh"
for tool in emcc brotli chromium firefox-esr node npm convert python3; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (tools/setup.sh installs it with ./test.sh)"
        exit 77
    fi
done
# test.sh says once why npm could not install them; a run of its own tries.
[ -z "${QPH_NPM_FAILED:-}" ] && qph_npm_ci "$SRC/tests/web" 2>/dev/null || { echo "SKIP: $QPH_NPM_FAILED"; exit 77; }
site="$SRC/build/web"
"$SRC/tools/build_web.sh" "$site" >/dev/null
out="$SRC/build/web-test"
mkdir -p "$out"
exec node "$SRC/tests/web/access_test.mjs" "$BIN" "$site" "$SRC" "$out"
