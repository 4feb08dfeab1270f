# The last lines of test.sh: ctest's own JUnit file of tests that pass, fail,
# time out and are skipped (a script's exit 77 with its reason, GoogleTest's
# skip with its message, a skip that gives none), and a fuzz run's last line,
# tallied by tools/test_tally.awk into a line each failure and skip, each
# with its reason, and the counts.
# Usage: bash test_tally.sh <qphapply binary> <source dir>
set -u
src=$2
for tool in cmake ctest; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

mkdir "$work/project"
cat >"$work/project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(tally NONE)
enable_testing()
add_test(NAME passes COMMAND sh -c "echo fine")
add_test(NAME fails COMMAND sh -c "echo broken; exit 1")
add_test(NAME script.fails COMMAND sh -c "echo 'ok one'; echo 'FAIL: the <menu> & its bar'; echo 'FAIL the second'; exit 1")
add_test(NAME Suite.Fails COMMAND sh -c "printf '[ RUN      ] Suite.Fails\\nx.cpp:12: Failure\\nExpected equality of these values:\\n  a\\n[  FAILED  ] Suite.Fails\\n'; exit 1")
add_test(NAME script.skips COMMAND sh -c "echo 'ok one check'; echo 'SKIP: tmux & <xterm> are \"missing\"'; exit 77")
add_test(NAME Suite.Skips COMMAND sh -c "printf '[ RUN      ] Suite.Skips\\nx.cpp:1: Skipped\\nlibvterm not found\\n\\n[  SKIPPED ] Suite.Skips\\n'")
add_test(NAME silent COMMAND sh -c "exit 77")
add_test(NAME hangs COMMAND sleep 30)
add_test(NAME also_passes COMMAND sh -c "echo 'skip: this line of a test that passes is no skip'")
set_tests_properties(script.skips silent PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(Suite.Skips PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
set_tests_properties(hangs PROPERTIES TIMEOUT 1)
EOF
cmake -S "$work/project" -B "$work/build" >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; exit 1; }
ctest --test-dir "$work/build" --output-junit "$work/debug.xml" >"$work/ctest.log" 2>&1
[ -s "$work/debug.xml" ] || { echo "FAIL ctest wrote no JUnit file"; cat "$work/ctest.log"; exit 1; }
printf 'key_decoder   #1 DONE\nfuzz: 6 targets, 1 failed\n' >"$work/fuzz.log"

awk -v fuzzlog="$work/fuzz.log" -f "$src/tools/test_tally.awk" "$work/debug.xml" >"$work/got"
cat >"$work/want" <<'EOF'
failed: fails (debug): its last line: broken
failed: script.fails (debug): the <menu> & its bar
failed: Suite.Fails (debug): x.cpp:12: Expected equality of these values:
skipped: script.skips (debug): tmux & <xterm> are "missing"
skipped: Suite.Skips (debug): libvterm not found
skipped: silent (debug): no reason given
failed: hangs (debug): no output, after 1 s
failed: 1 fuzz targets (see above)
7 passed, 5 failed, 3 skipped
EOF
diff "$work/want" "$work/got" >"$work/diff" || { fail "the tally (< wanted, > got):"; cat "$work/diff"; }

# Two runs of the same tests count twice, each named by its file; a fuzz
# run that could not start is one skip with its reason.
cp "$work/debug.xml" "$work/asan.xml"
echo 'fuzz: clang++ is not installed; skipped' >"$work/fuzz.log"
awk -v fuzzlog="$work/fuzz.log" -f "$src/tools/test_tally.awk" "$work/debug.xml" "$work/asan.xml" >"$work/got"
grep -qx 'skipped: silent (asan): no reason given' "$work/got" &&
    grep -qx 'skipped: the fuzz targets: clang++ is not installed' "$work/got" &&
    [ "$(tail -1 "$work/got")" = "4 passed, 8 failed, 7 skipped" ] ||
    { fail "two runs and a skipped fuzz run:"; cat "$work/got"; }

[ "$failures" -eq 0 ] && echo "ok test.sh's tally of ctest's JUnit files and the fuzz run"
[ "$failures" -eq 0 ]
