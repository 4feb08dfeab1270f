#!/usr/bin/env bash
# Runs two builds of qphapply headless on the same random key scripts and
# reports every difference in what they show and write: every frame's picture
# and VGA state, the last screen as text, the record file, what they print and
# their exit codes. A reshaping of the code that changes none of it agrees
# with the build from before it on every run.
#
#   tools/differential.sh OLD_BINARY NEW_BINARY [RUNS] [SEED]
#
# RUNS (default 100) scripts are made from SEED (default 1): walks through
# the menu, the info viewer, the member list and applications with both form
# pages (typing, editing keys, F3, Ins, Tab, Y, N and Enter at the question,
# Esc), some with an earlier APPLIED.QPH in the directory, some on another
# adapter, one in 20 with a wait in a field long enough for its idle clock
# (those take a minute a build: every one of their 9000 frames is a file).
# QPH_DIFF_JOBS runs that many pairs at once (default 4). The runs that differ
# are kept with their key scripts; exit code 0 when all agree, 1 when one
# differs, 2 for a bad command line.
set -u

usage() {
    echo "usage: $0 OLD_BINARY NEW_BINARY [RUNS] [SEED]" >&2
    exit 2
}

# One build on one case, in the directory that both builds of the case use in
# turn (so that a path in a message is the same), moved to `out` afterwards
# with a checksum of each file it left.
run_build() {
    local bin=$1 case=$2 run=$3 out=$4
    rm -rf "$run" && mkdir -p "$run/frames" || return 1
    if [[ -f $case/earlier ]]; then cp "$case/earlier" "$run/APPLIED.QPH"; fi
    local -a args
    mapfile -t args <"$case/args"
    (cd "$run" && "$bin" --headless "${args[@]}" --keys-file "$case/keys" --frames frames \
        --dump-state last.vga --screen screen.txt >stdout 2>stderr; echo $? >rc)
    (cd "$run" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$run.sums" || return 1
    mv "$run.sums" "$run/sums" && mv "$run" "$out"
}

# Both builds on case `i`: prints nothing when they agree, else a line that
# names the case and the first files that differ.
run_pair() {
    local work=$1 old=$2 new=$3 i=$4
    local case=$work/cases/$i
    run_build "$old" "$case" "$work/run/$i" "$work/old/$i" || { echo "case $i: the old build's run failed"; return; }
    run_build "$new" "$case" "$work/run/$i" "$work/new/$i" || { echo "case $i: the new build's run failed"; return; }
    local d
    d=$(diff "$work/old/$i/sums" "$work/new/$i/sums" | sed -n 's/^[<>] [0-9a-f]*  \.\///p' | sort -u)
    if [[ -z $d ]]; then
        rm -rf "$work/old/$i" "$work/new/$i"
    else
        echo "case $i differs: $(echo "$d" | head -5 | tr '\n' ' ')"
    fi
}

if [[ ${1:-} == --pair ]]; then
    shift
    run_pair "$@"
    exit 0
fi

[[ $# -ge 2 && $# -le 4 ]] || usage
old=$(realpath -e "$1") || usage
new=$(realpath -e "$2") || usage
runs=${3:-100}
seed=${4:-1}
[[ $runs =~ ^[0-9]+$ && $seed =~ ^[0-9]+$ ]] || usage
jobs=${QPH_DIFF_JOBS:-4}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || usage

work=$(mktemp -d /tmp/qph_differential.XXXXXX)
mkdir -p "$work/cases" "$work/run" "$work/old" "$work/new"

RANDOM=$seed
# A whole number from 0 to n-1.
pick() { echo $((RANDOM % $1)); }
# One of the arguments.
one_of() {
    local -a a=("$@")
    echo -n "${a[RANDOM % ${#a[@]}]}"
}

chars=(a b c d e f g h i j k l m n o p q r s t u v w x y z A B C D E F G H I J K L M N O P Q R S T U V W X Y Z
       0 1 2 3 4 5 6 7 8 9 ' ' ' ' . , - '!' '?' @ '#' "'" '"' / é ü ñ £ ½ ░ '<lt>' '<space>')
word() {
    local n k s=
    n=$(pick 14)
    for ((k = 0; k < n; k++)); do s+=${chars[RANDOM % ${#chars[@]}]}; done
    echo -n "$s"
}

# One form page: fields typed, edited and moved between, then Esc and the
# question answered (N goes back to the page's first field).
page() {
    local idle=$1 steps k
    for ((;;)); do
        steps=$(pick 16)
        for ((k = 0; k < steps; k++)); do
            case $(pick 20) in
            [0-8]) word ;;
            9 | 10) one_of '<Enter>' '<Down>' '<Up>' '<Enter>' '<Tab>' ;;
            11 | 12 | 13) one_of '<Left>' '<Right>' '<Home>' '<End>' '<BS>' '<Del>' '<Ins>' '<F3>' ;;
            14) one_of '<C-a>' '<C-j>' '<0x00>' '<0xFF>' '<F1>' '<PgUp>' '<PgDn>' '<0x7F>' ;;
            15) one_of '<wait 500ms>' '<wait 3s>' '<wait 5s>' ;;
            *) if ((idle)); then one_of '<wait 121s>' '<wait 125s>'; idle=0; else one_of '<Enter>' '<Down>'; fi ;;
            esac
        done
        if ((idle)); then echo -n '<wait 122s>'; idle=0; fi
        echo -n '<Esc>'
        case $(pick 10) in
        [0-5]) one_of y Y '<Enter>'; return ;;
        6) echo -n 'x'; one_of y '<Enter>'; return ;;
        *) one_of n N ;;
        esac
    done
}

application() {
    local idle=$1
    echo -n '<Down><Enter>'
    case $(pick 3) in
    0) page "$idle"; page 0 ;;
    1) page 0; page "$idle" ;;
    *) page 0; if (($(pick 3))); then page 0; else echo -n "$(word)<Esc>"; return; fi ;;
    esac
    one_of '<Enter>' '<Esc>' x '<Down>' '<wait 2s><Enter>'
}

viewer() {
    local n k
    echo -n '<Enter>'
    n=$(pick 12)
    for ((k = 0; k < n; k++)); do one_of '<PgDn>' '<PgDn>' '<PgUp>' '<Down>' '<Up>' '<Home>' x '<wait 1s>'; done
    one_of '<Esc>' '<Esc>' '<Enter>' q
}

menu_walk() {
    local n k
    n=$(pick 6)
    for ((k = 0; k < n; k++)); do one_of '<Down>' '<Up>' H P x '<F1>' '<wait 700ms>'; done
    if ((!$(pick 3))); then one_of '<Enter>' '<Down><Down><Enter>x'; fi
}

for ((i = 1; i <= runs; i++)); do
    case=$work/cases/$i
    mkdir -p "$case"
    idle=$((RANDOM % 20 == 0))
    script=
    segments=$((1 + $(pick 4)))
    for ((s = 0; s < segments; s++)); do
        case $(pick 20) in
        [0-8]) script+=$(application "$idle"); idle=0 ;;
        9 | 1[0-3]) script+=$(viewer) ;;
        14 | 15) script+='<Down><Down><Enter>'$(one_of x '<Esc>' '<Enter>') ;;
        *) script+=$(menu_walk) ;;
        esac
    done
    case $(pick 10) in
    [0-5]) script+='<Esc>' ;;
    6 | 7) script+='<Up><Enter>' ;;
    *) ;;  # the script runs out while the program waits
    esac
    printf '%s' "$script" >"$case/keys"
    {
        echo --clock
        one_of '1997-02-16 15:32:28' '1997-02-16 15:32:28' '1999-12-31 23:59:30' '2024-02-29 08:00:00'
        echo
        if ((!$(pick 25))); then echo --machine; one_of ega cga mda; echo; fi
    } >"$case/args"
    if ((!$(pick 3))); then
        printf 'Applied on Friday 14 February 1997 at 09:00:00.\r\nan earlier applicant\r\n' >"$case/earlier"
    fi
done

report=$(seq 1 "$runs" | xargs -P "$jobs" -I{} bash "$0" --pair "$work" "$old" "$new" {})
if [[ -z $report ]]; then
    echo "$runs runs from seed $seed: $old and $new agree on every frame, screen, record and exit code"
    rm -rf "$work"
    exit 0
fi
echo "$report" | sort -t' ' -k2n
echo "$(echo "$report" | wc -l) of $runs runs from seed $seed differ; kept in $work (cases/N/keys, old/N, new/N)"
exit 1
