# The sources are written as .editorconfig says: UTF-8 with LF line ends,
# spaces rather than tabs, no blanks at a line's end, a newline at the end of
# each file. The data it leaves alone (the logo, drop files, records, fuzz
# seeds, pictures, Markdown's line breaks) is left out here too.
# Usage: bash source_format.sh <qphapply binary> <source dir>
set -u
src=$2
command -v git >/dev/null || { echo "SKIP: git is not installed"; exit 77; }
# A tree of another user's (root testing a user's clone) is read all the
# same: git refuses such a tree as of "dubious ownership" otherwise.
export GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=safe.directory GIT_CONFIG_VALUE_0="$src"
git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "SKIP: $src is no git work tree"; exit 77; }
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
mapfile -t files < <(git -C "$src" ls-files | grep -vE '^(app/.*\.txt|tests/door/|tests/golden/|tests/fuzz/.*/(seeds|crashes-found)/)|\.(png|gif|md)$|package-lock\.json$')
[ ${#files[@]} -gt 100 ] || { echo "FAIL only ${#files[@]} files listed"; exit 1; }
cd "$src"
for f in "${files[@]}"; do
    [ -f "$f" ] || continue
    bad=$(grep -nP '\t|\r|[ \t]$' "$f" | head -3 | cut -c1-60)
    [ -z "$bad" ] || fail "$f has a tab, a CR or a trailing blank: $bad"
    [ ! -s "$f" ] || [ -z "$(tail -c1 "$f")" ] || fail "$f does not end with a newline"
    iconv -f UTF-8 -t UTF-8 "$f" >/dev/null 2>&1 || fail "$f is not UTF-8"
done
[ "$failures" -eq 0 ] && echo "ok ${#files[@]} files are written as .editorconfig says"
[ "$failures" -eq 0 ]
