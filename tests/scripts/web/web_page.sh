#!/usr/bin/env bash
# The web page in headless Chromium: builds build/web and checks it against
# the headless program, on a desktop (tests/web/page_test.mjs) and on a
# phone, on other keyboards, in another site's page and offline
# (tests/web/phone_test.mjs).
# Usage: web_page.sh QPHAPPLY SOURCE_DIR
set -euo pipefail
BIN="$1"
SRC="$2"
source "$SRC/tools/setup.sh"
for tool in emcc brotli chromium node npm convert; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (tools/setup.sh installs it with ./test.sh)"
        exit 77
    fi
done
# test.sh says once why npm could not install them; a run of its own tries.
[ -z "${QPH_NPM_FAILED:-}" ] && qph_npm_ci "$SRC/tests/web" 2>/dev/null || { echo "SKIP: $QPH_NPM_FAILED"; exit 77; }
"$SRC/tools/build_web.sh" "$SRC/build/web" >/dev/null
shots="$SRC/build/web-test"
mkdir -p "$shots"
status=0
node "$SRC/tests/web/page_test.mjs" "$BIN" "$SRC/build/web" "$shots" || status=1
node "$SRC/tests/web/phone_test.mjs" "$BIN" "$SRC/build/web" "$shots" || status=1
exit "$status"
