#!/usr/bin/env bash
# The web page's benchmark (tests/web/bench.mjs, bench/web_page.sh) run once,
# briefly (1 s a CPU figure), so that it keeps working: its figures are
# printed, not judged.
# Usage: web_bench.sh QPHAPPLY SOURCE_DIR
set -euo pipefail
SRC="$2"
source "$SRC/tools/setup.sh"
for tool in emcc brotli chromium firefox-esr node npm; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (tools/setup.sh installs it with ./test.sh)"
        exit 77
    fi
done
# test.sh says once why npm could not install them; a run of its own tries.
[ -z "${QPH_NPM_FAILED:-}" ] && qph_npm_ci "$SRC/tests/web" 2>/dev/null || { echo "SKIP: $QPH_NPM_FAILED"; exit 77; }
"$SRC/tools/build_web.sh" "$SRC/build/web" >/dev/null
exec node "$SRC/tests/web/bench.mjs" "$SRC/build/web" 1
