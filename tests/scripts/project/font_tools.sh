# The font build tools: a good picture file compiles, and each kind of fault
# stops the build with a message that names the file and line; the adapter
# font's pictures are what adapterfont makes of the Terminus font.
# Usage: bash font_tools.sh <qphapply binary> <source dir>
set -u
bin=$(dirname "$1")
src=$2
fontc=$bin/fontc
adapterfont=$bin/adapterfont
[ -x "$fontc" ] || { echo "SKIP: fontc is not built beside $bin"; exit 77; }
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

if "$fontc" "$src/pc/builtin_font.txt" "$work/adapter.cpp" kBuiltinFont pc/machine.h &&
   grep -q 'const std::array<uint8_t, 4096> kBuiltinFont' "$work/adapter.cpp" &&
   grep -q '#include "pc/machine.h"' "$work/adapter.cpp"; then
    echo "ok the adapter font compiles under its own name"
else
    echo "FAIL the adapter font does not compile"; failures=$((failures + 1))
fi

# The Terminus font as Debian ships it, wherever the package puts it.
pcf=$(dpkg-query -L xfonts-terminus-dos 2>/dev/null | grep '/ter-u16n_ibm437\.pcf\.gz$' | head -1)
if [ ! -x "$adapterfont" ] || [ -z "$pcf" ]; then
    echo "SKIP the adapter font against Terminus: needs FreeType (libfreetype-dev) and xfonts-terminus-dos"
    [ "$failures" -eq 0 ] && exit 77
    exit 1
fi
if "$adapterfont" "$pcf" "$src/pc/builtin_font_extra.txt" "$work/builtin_font.txt" &&
   diff -u "$src/pc/builtin_font.txt" "$work/builtin_font.txt" >"$work/diff"; then
    echo "ok pc/builtin_font.txt is what adapterfont makes of $pcf"
else
    echo "FAIL pc/builtin_font.txt differs from what adapterfont makes of $pcf:"
    head -40 "$work/diff"; failures=$((failures + 1))
fi
grep -q '^; Derived from Terminus Font: Copyright (C) [0-9]* Dimitar Toshkov Zhekov\.$' "$src/pc/builtin_font.txt" &&
    grep -qx '; Licensed under the SIL Open Font License, Version 1.1 (FONT-LICENSE).' "$src/pc/builtin_font.txt" &&
    grep -q 'SIL OPEN FONT LICENSE Version 1.1' "$src/FONT-LICENSE" &&
    echo "ok the font's notice heads its pictures and its licence is beside the program's" ||
    { echo "FAIL the font's copyright notice or licence is missing"; failures=$((failures + 1)); }
: >"$work/none.txt"
expect_failure "adapter glyphs without pictures" "has no glyph for 0x07, 0x0E" "$work/o.txt" \
    "$adapterfont" "$pcf" "$work/none.txt" "$work/o.txt"
printf 'not a font' | gzip >"$work/bad.pcf.gz"
expect_failure "not a font" "bad.pcf.gz: not a font that FreeType reads" "$work/o.txt" \
    "$adapterfont" "$work/bad.pcf.gz" "$src/pc/builtin_font_extra.txt" "$work/o.txt"
big=$(dpkg-query -L xfonts-terminus-dos 2>/dev/null | grep '/ter-u28b_ibm437\.pcf\.gz$' | head -1)
if [ -n "$big" ]; then
    expect_failure "a font of another size" "not an 8x16 bitmap font" "$work/o.txt" \
        "$adapterfont" "$big" "$src/pc/builtin_font_extra.txt" "$work/o.txt"
fi
[ "$failures" -eq 0 ]
