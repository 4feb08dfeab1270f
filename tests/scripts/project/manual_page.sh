# The manual page: man formats it without a warning within 80 columns, and
# it names the same options (with the same arguments), key names, exit codes
# and environment variables as --help, and the version that --version prints.
# Usage: bash manual_page.sh <qphapply binary> <source dir>
set -u
bin=$1
page=$2/docs/qphapply.6
command -v man >/dev/null || { echo "SKIP: man is not installed (man-db)"; exit 77; }
work=$(mktemp -d)
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
# A new option, key name, exit code or variable goes into both: the usage
# text in frontends/main.cpp and docs/qphapply.6.
trap 'rm -rf "$work"; [ "$failures" -eq 0 ] || echo "(--help is kUsage in frontends/main.cpp; the page is docs/qphapply.6)"' EXIT

if ! LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$work/page.txt" 2>"$work/warnings"; then
    fail "man cannot format the page"
fi
if [ -s "$work/warnings" ]; then
    fail "man warns about the page:"; cat "$work/warnings"
fi
grep -q '^OPTIONS' "$work/page.txt" || fail "the formatted page has no OPTIONS"
# The formatted page fits a terminal of 80 columns (characters, not bytes:
# man hyphenates with U+2010).
(
    LC_ALL=C.UTF-8
    while IFS= read -r line; do
        [ "${#line}" -le 80 ] || echo "    ${#line} columns: $line"
    done <"$work/page.txt" >"$work/wide"
)
[ -s "$work/wide" ] && { fail "the manual page is wider than 80 columns:"; cat "$work/wide"; }
"$bin" --help >"$work/help" || fail "--help exits with $?"
"$bin" --version >"$work/version" || fail "--version exits with $?"

# The page's source as plain words: escapes resolved, font macros dropped,
# each line prefixed with its section (.SH) name.
sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\~/ /g' -e 's/\\f[BIRP]//g' "$page" |
    awk '/^\.SH / { sub(/^\.SH /, ""); gsub(/"/, ""); section = $0; next }
         { print section "\t" $0 }' >"$work/source"

# Tagged paragraphs: the line after each .TP, in the named section.
tags() {
    awk -F'\t' -v want="$1" '$1 == want && tp { print $2 } { tp = ($2 == ".TP") }' "$work/source" |
        sed -E -e 's/^\.(B|BI|BR|I|IR|IB) //' -e 's/"//g' -e 's/ *, */, /g'
}

# Options: "--NAME ARG" from the page's OPTIONS and from the help's indented
# lines ("--help, -h" stands for each of its names).
canon() {
    sed -E 's/^(-[-a-z0-9]+(, -[-a-z0-9]+)*) */\1\t/' |
        awk -F'\t' '{ n = split($1, names, ", ")
                      for (i = 1; i <= n; i++) print toupper(names[i] ($2 == "" ? "" : " " $2)) }' | sort -u
}
tags OPTIONS | canon >"$work/page.options"
grep -E '^  -' "$work/help" | sed -E 's/^  //; s/  +.*//' | canon >"$work/help.options"
if ! diff "$work/page.options" "$work/help.options" >"$work/d"; then
    fail "options differ (< page, > --help):"; cat "$work/d"
fi
[ -s "$work/page.options" ] && grep -qx -- '--KEYS SCRIPT' "$work/page.options" ||
    fail "no options read from the page"

# --help fits a terminal of 80 columns, and its usage lines name every option
# but --help and --version.
awk 'length($0) > 80 { print "    " length($0) " columns: " $0 }' "$work/help" >"$work/wide"
[ -s "$work/wide" ] && { fail "--help is wider than 80 columns:"; cat "$work/wide"; }
sed -n '/^usage:/,/^[^ u]/p' "$work/help" | grep -oE -- '--[a-z0-9-]+' | sort -u >"$work/synopsis"
sed -E 's/ .*//' "$work/page.options" | tr 'A-Z' 'a-z' | grep -vx -- '--help\|-h\|--version' | sort -u >"$work/named"
if ! comm -23 "$work/named" "$work/synopsis" >"$work/d" || [ -s "$work/d" ]; then
    fail "the usage lines of --help lack:"; cat "$work/d"
fi

# Key names of a key script.
awk -F'\t' '$1 == "KEY SCRIPTS" { print $2 }' "$work/source" | grep -oE '<[^>]+>' | sort -u >"$work/page.keys"
sed -n '/^key names/,/^[a-z]/p' "$work/help" | grep -oE '<[^>]+>' | sort -u >"$work/help.keys"
if ! diff "$work/page.keys" "$work/help.keys" >"$work/d"; then
    fail "key names differ (< page, > --help):"; cat "$work/d"
fi
grep -qx '<wait 500ms>' "$work/page.keys" || fail "no key names read from the page"

# Exit codes.
tags "EXIT STATUS" | grep -oE '[0-9]+' | sort -un >"$work/page.codes"
sed -n '/^exit codes/,/^[a-z]/p' "$work/help" | sed '1d;$d' | sed -E 's/[0-9]+-[0-9]+//g' |
    grep -oE '\b[0-9]+\b' | sort -un >"$work/help.codes"
if ! diff "$work/page.codes" "$work/help.codes" >"$work/d"; then
    fail "exit codes differ (< page, > --help):"; cat "$work/d"
fi
grep -qx 124 "$work/page.codes" || fail "no exit codes read from the page"

# Environment variables.
tags ENVIRONMENT | grep -oE '\b[A-Z][A-Z_]+\b' | sort -u >"$work/page.env"
sed -n '/^environment/,/^[A-Z]/p' "$work/help" | sed '1d' | grep -oE '\b[A-Z][A-Z_]+\b' | sort -u >"$work/help.env"
if ! diff "$work/page.env" "$work/help.env" >"$work/d"; then
    fail "environment variables differ (< page, > --help):"; cat "$work/d"
fi
grep -qx COLORTERM "$work/page.env" || fail "no environment variables read from the page"

# The record files: the names of the page's FILES and of --help's files.
tags FILES | tr -d ' ' | tr 'a-z' 'A-Z' | grep -E 'APPLIED.*\.QPH$' | sort -u >"$work/page.files"
sed -n '/^files/,/^[a-z]/p' "$work/help" | sed '1d;$d' | tr -d '\n' | sed 's/-  */-/g' |
    grep -oE '(DIR/)?APPLIED[-A-Z]*\.QPH' | sort -u >"$work/help.files"
if ! diff "$work/page.files" "$work/help.files" >"$work/d"; then
    fail "files differ (< page, > --help):"; cat "$work/d"
fi
grep -qx 'DIR/APPLIED-YYYYMMDD-HHMMSS.QPH' "$work/page.files" || fail "no record files read from the page"

# What a user and a sysop rely on, in the formatted page (and the README):
# what Esc keeps, the refusal of a record that is no regular file, how the
# record is written and read.
tr -s ' \n' ' ' <"$work/page.txt" | sed 's/‐ //g' >"$work/page.flat"
while IFS='|' read -r where text; do
    file=$work/page.flat
    [ "$where" = README ] && file=$2/README.md
    grep -qF -- "$text" "$file" || fail "$where lacks \"$text\""
done <<'EOF'
page|Esc ends a page, the field it ends kept as it shows
page|F3 first, to take that field's edits back
page|that is not a regular file (a FIFO, a device, a directory) is refused with 5
page|runtime error 005 at CreateTextFile: file: not a regular file
page|A page is written only once it is confirmed
page|so the file holds whole pages only
page|iconv -f CP437 -t UTF-8 APPLIED.QPH | cat -v
page|a name already taken gets -2, -3, ...
page|With --records, the same without the node
page|that does not exist or is not a directory ends the run at once
README|is not a regular file (a FIFO, a device, a directory)
README|iconv -f CP437 -t UTF-8 APPLIED.QPH | cat -v
README|Esc ends the page (the field kept as it shows)
EOF

# The version in the page's header, and --version in the usual form.
version=$(head -1 "$work/version")
grep -q "^\.TH QPHAPPLY 6 [0-9-]* \"$version\"" "$page" || fail "the page's header does not name \"$version\""
[[ $version =~ ^qphapply\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version's first line is \"$version\""
grep -q '^Copyright (C) [0-9]\{4\} ' "$work/version" && grep -q '^License MIT' "$work/version" &&
    grep -q 'NO WARRANTY' "$work/version" && grep -q 'Terminus Font.*\|SIL Open Font License' "$work/version" ||
    fail "--version lacks the copyright, the licence or the font's notice"

[ "$failures" -eq 0 ] && echo "ok the manual page formats cleanly and agrees with --help and --version"
[ "$failures" -eq 0 ]
