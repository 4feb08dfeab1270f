# Shared by the tests of the manual pages: a page's source as plain words and
# its tagged paragraphs, and options as "--NAME ARG" lines, so that a page and
# --help can be held to the same options. Sourced with $work set.

# The page's source as plain words: escapes resolved, font macros dropped,
# each line prefixed with its section (.SH) name, into $work/source.
page_source() {
    sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\~/ /g' -e 's/\\f[BIRP]//g' "$1" |
        awk '/^\.SH / { sub(/^\.SH /, ""); gsub(/"/, ""); section = $0; next }
             { print section "\t" $0 }' >"$work/source"
}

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
