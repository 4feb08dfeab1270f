# The tally that ends test.sh: ctest's JUnit files (a test that ran twice
# counts twice; each file's name, less .xml, names its run) and the fuzz run's
# last line ("fuzz: N targets, M failed", or its skip). Prints a line for
# each failure and each skip with the reason the test gave: for a skip a line
# starting "SKIP:", "skip:" or "skipped:", or GoogleTest's message; for a
# failure its first line starting "FAIL", or GoogleTest's place and the line
# after it, else its last line of output. Then "N passed, N failed, N skipped".
# Usage: awk -v fuzzlog=FILE -f test_tally.awk RUN.xml...
function attr(s, name) {
    if (match(s, name "=\"[^\"]*\"")) return substr(s, RSTART + length(name) + 2, RLENGTH - length(name) - 3)
    return ""
}
function text(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "'", s)
    gsub(/&amp;/, "\\&", s)
    return s
}
FNR == 1 { build = FILENAME; sub(/.*\//, "", build); sub(/\.xml$/, "", build) }
/<testcase / {
    name = attr($0, "name"); status = attr($0, "status"); seconds = attr($0, "time")
    reason = ""; last = ""; out = 0; next_is = 0
}
/<system-out>/ { out = 1; sub(/.*<system-out>/, "") }
out && status == "notrun" && reason == "" {
    line = text($0)
    if (next_is) reason = line
    else if (line ~ /: Skipped$/) next_is = 1
    else if (line ~ /^(SKIP|[Ss]kip(ped)?)[: ]/) { sub(/^(SKIP|[Ss]kip(ped)?):? */, "", line); reason = line }
}
out && status == "fail" && reason == "" {
    line = text($0)
    sub(/<\/system-out>.*/, "", line)
    if (next_is) { sub(/^ +/, "", line); reason = place ": " line }
    else if (line ~ /: Failure$/) { place = line; sub(/: Failure$/, "", place); next_is = 1 }
    else if (line ~ /^FAIL[: ]/) { sub(/^FAIL:? */, "", line); reason = line }
    else if (line ~ /[^ ]/) last = line
}
/<\/system-out>/ { out = 0 }
/<\/testcase>/ {
    if (status == "run") passed++
    else if (status == "fail") {
        failed++
        if (reason == "") reason = last == "" ? sprintf("no output, after %d s", seconds + 0.5) : "its last line: " last
        print "failed: " name " (" build "): " (length(reason) > 200 ? substr(reason, 1, 197) "..." : reason)
    }
    else { skipped++; print "skipped: " name " (" build "): " (reason == "" ? "no reason given" : reason) }
}
END {
    while ((getline line < fuzzlog) > 0) {
        if (line ~ /^fuzz: [0-9]+ targets, [0-9]+ failed$/) {
            split(line, f, /[ ,]+/); passed += f[2] - f[4]; failed += f[4]
            if (f[4] > 0) print "failed: " f[4] " fuzz targets (see above)"
        } else if (line ~ /^fuzz: .*skipped$/) {
            skipped++; sub(/^fuzz: /, "", line); sub(/; skipped$/, "", line); print "skipped: the fuzz targets: " line
        }
    }
    printf "%d passed, %d failed, %d skipped\n", passed, failed, skipped
}
