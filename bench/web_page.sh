#!/usr/bin/env bash
# The web page's figures beside their goals (tests/web/bench.mjs): load to
# the first frame, download size, a first visit on a slow link, CPU while
# waiting, squash pacing, the page's CPU at the menu and in a field against
# a static page's, in Chromium and Firefox ESR.
# Usage: bench/web_page.sh [SECONDS]   (10 s of CPU measurement by default)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$here/tools/setup.sh"
qph_need "${QPH_BUILD_PACKAGES[@]}" "${QPH_WEB_PACKAGES[@]}" "${QPH_BROWSER_PACKAGES[@]}"
qph_need_npm || exit 1
qph_npm_ci "$here/tests/web" || exit 1
"$here/tools/build_web.sh" "$here/build/web" >/dev/null
exec node "$here/tests/web/bench.mjs" "$here/build/web" "${1:-10}"
