# The font build tools: a good picture file compiles, and each kind of fault
# stops the build with a message that names the file and line.
# Usage: bash font_tools.sh <qphapply binary> <source dir>
set -u
bin=$(dirname "$1")
src=$2
fontc=$bin/fontc
pcffont=$bin/pcffont
[ -x "$fontc" ] && [ -x "$pcffont" ] || exit 77
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect_failure NAME TOOL-ARGS... : the tool must exit 1, print MESSAGE and write no output.
expect_failure() {
    local name=$1 message=$2 out=$3
    shift 3
    if "$@" >"$work/log" 2>&1; then
        echo "FAIL $name: the tool succeeded"; failures=$((failures + 1)); return
    fi
    if ! grep -qF -- "$message" "$work/log"; then
        echo "FAIL $name: expected \"$message\", got:"; cat "$work/log"; failures=$((failures + 1)); return
    fi
    if [ -e "$out" ]; then
        echo "FAIL $name: output left behind"; failures=$((failures + 1)); return
    fi
    echo "ok $name"
}

font=$src/video/font.txt
if "$fontc" "$font" "$work/good.cpp" && grep -q 'const std::array<uint8_t, 4096> CustomFont' "$work/good.cpp" &&
   grep -q '#include "video/display.h"' "$work/good.cpp"; then
    echo "ok the program's font compiles"
else
    echo "FAIL the program's font does not compile"; failures=$((failures + 1))
fi

# Faults are planted in the first glyph of the file, its header on line $first.
first=$(grep -n '^0x' "$font" | head -1 | cut -d: -f1)
sed "$((first + 3))s/.*/..##.../" "$font" >"$work/short.txt"
expect_failure "short row" "short.txt:$((first + 3)): glyph row must be 8 characters" "$work/o.cpp" \
    "$fontc" "$work/short.txt" "$work/o.cpp"
sed "$((first + 3))s/.*/..##..x./" "$font" >"$work/odd.txt"
expect_failure "odd character" "odd.txt:$((first + 3)): glyph row may hold only" "$work/o.cpp" \
    "$fontc" "$work/odd.txt" "$work/o.cpp"
sed "$((first + 16))d" "$font" >"$work/cut.txt"
expect_failure "glyph with 15 rows" "has only 15 of its 16 rows" "$work/o.cpp" "$fontc" "$work/cut.txt" "$work/o.cpp"
sed 's/^0x41 /0x42 /' "$font" >"$work/twice.txt"
b=$(grep -n '^0x42 ' "$font" | cut -d: -f1)
expect_failure "code given twice" "twice.txt:$b: glyph 0x42 is already defined at line" "$work/o.cpp" \
    "$fontc" "$work/twice.txt" "$work/o.cpp"
sed 's/^0x41 /0x0041 /' "$font" >"$work/header.txt"
expect_failure "bad header" "expected a glyph header" "$work/o.cpp" "$fontc" "$work/header.txt" "$work/o.cpp"
a=$(grep -n '^0x41 ' "$font" | cut -d: -f1)
sed "${a},$((a + 16))d" "$font" >"$work/missing.txt"
expect_failure "code missing" "missing 0x41" "$work/o.cpp" "$fontc" "$work/missing.txt" "$work/o.cpp"

pcf=/usr/share/fonts/X11/misc/ter-u16n_ibm437.pcf.gz
if [ -r "$pcf" ]; then
    : >"$work/none.txt"
    expect_failure "adapter glyphs without pictures" "has no glyph for 0x07, 0x0E" "$work/o.cpp" \
        "$pcffont" "$pcf" "$work/none.txt" "$work/o.cpp"
    printf 'not a font' | gzip >"$work/bad.pcf.gz"
    expect_failure "not a PCF" "not a PCF font" "$work/o.cpp" \
        "$pcffont" "$work/bad.pcf.gz" "$src/pc/builtin_font_extra.txt" "$work/o.cpp"
fi
[ "$failures" -eq 0 ]
