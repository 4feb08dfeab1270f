#!/bin/bash
# qphapply-receive's manual page: man formats it without a warning, and it
# names the same options (with the same arguments), exit codes and statuses
# as --help and the receiver itself, and the version --version prints.
# Usage: receive_manual_page.sh QPHAPPLY SOURCE_DIR
set -u
receive=$(dirname "$(realpath "$1")")/qphapply-receive
page=$2/docs/qphapply-receive.8
[ -x "$receive" ] || { echo "SKIP: qphapply-receive is not built (cmake -DQPH_RECEIVE=ON)"; exit 77; }
command -v man >/dev/null || { echo "SKIP: man is not installed (man-db)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$work/page.txt" 2>"$work/warnings" ||
    fail "man cannot format the page"
[ -s "$work/warnings" ] && { fail "man warns about the page:"; cat "$work/warnings"; }
"$receive" --help >"$work/help" || fail "--help exits with $?"
awk 'length($0) > 80' "$work/help" | grep . && fail "--help is wider than 80 columns"

source "$(dirname "$0")/../manual_common.bash"
page_source "$page"
tags OPTIONS | canon >"$work/page.options"
grep -E '^  -' "$work/help" | sed -E 's/^  //; s/  +.*//' | canon >"$work/help.options"
diff "$work/page.options" "$work/help.options" >"$work/d" || { fail "options differ (< page, > --help):"; cat "$work/d"; }
grep -qx -- '--RECORDS DIR' "$work/page.options" || fail "no options read from the page"
sed -n '/^usage:/,/^[^ u]/p' "$work/help" | grep -oE -- '--[a-z0-9-]+' | sort -u >"$work/synopsis"
sed -E 's/ .*//' "$work/page.options" | tr 'A-Z' 'a-z' | grep -vx -- '--help\|-h\|--version' >"$work/named"
comm -23 "$work/named" "$work/synopsis" | grep . && fail "the usage lines of --help lack those"

# Exit codes, and the statuses the receiver answers with (its source's).
tags "EXIT STATUS" | grep -oE '^[0-9]+' | sort -n >"$work/page.codes"
sed -n '/^exit codes/,/^[A-Za-z]/p' "$work/help" | sed '1d;$d' | grep -oE '\b[0-9]+\b' | sort -un >"$work/help.codes"
diff "$work/page.codes" "$work/help.codes" >"$work/d" || { fail "exit codes differ (< page, > --help):"; cat "$work/d"; }
tags DESCRIPTION | grep -oE '^[0-9]{3}$' | sort -u >"$work/page.statuses"
grep -ohE '(Refuse\(r, |st\.status = |s\.status = |r\.status = )[0-9]{3}' "$2"/frontends/receive/*.cpp |
    grep -oE '[0-9]{3}$' | grep -vx '201\|204' | sort -u >"$work/source.statuses"
diff "$work/page.statuses" "$work/source.statuses" >"$work/d" ||
    { fail "statuses differ (< page, > the receiver's source):"; cat "$work/d"; }

version=$("$receive" --version)
grep -q "^\.TH QPHAPPLY-RECEIVE 8 [0-9-]* \"qphapply ${version#qphapply-receive }\"" "$page" ||
    fail "the page's header does not name the version of \"$version\""

[ "$failures" -eq 0 ] && echo "ok qphapply-receive's manual page agrees with --help and the receiver"
[ "$failures" -eq 0 ]
