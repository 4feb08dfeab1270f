#!/bin/bash
# With --records (the service for many callers, e.g. sshd's forced command)
# stderr is the caller's own screen, so a run-time error's whole line goes
# to syslog alone (ident qphapply, naming the call's own record file), and
# the caller sees the program's own words (the error's number and routine)
# and no path; without --records the whole line goes to stderr alone. The
# syslog socket is the test's own: in a mount namespace of its own, /dev is
# a copy of the real one with a /dev/log that the test reads. Needs root
# for that; skipped (77) elsewhere.
set -u
BIN=$1

if [[ -z ${QPH_LOG_NAMESPACE:-} ]]; then
    [[ $(id -u) == 0 ]] || { echo "skip: a /dev/log of the test's own needs root"; exit 77; }
    for tool in unshare socat tmux; do
        command -v $tool >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
    done
    # A chroot whose / is no mount point (a debootstrap root) has no
    # propagation to change.
    why=$(unshare --mount --propagation private true 2>&1) ||
        { echo "skip: no mount namespace can be made here (${why:-unshare failed})"; exit 77; }
    ns=$(mktemp -d)
    rc=0
    QPH_LOG_NAMESPACE=$ns unshare --mount --propagation private bash "$0" "$@" || rc=$?
    # The namespace and its mounts are gone with its processes: only then
    # is the directory removed, and never across into another file system.
    rm -rf --one-file-system "$ns"
    exit $rc
fi

# Inside the namespace: the real /dev kept aside, a /dev of the test's own
# with what the terminal and tmux use, and a /dev/log that this test reads.
ns=$QPH_LOG_NAMESPACE
mkdir "$ns/dev"
mount --rbind /dev "$ns/dev" && mount -t tmpfs -o mode=755 qphlog /dev || { echo "skip: cannot mount here"; exit 77; }
for n in null zero full random urandom tty; do
    touch "/dev/$n" && mount --bind "$ns/dev/$n" "/dev/$n"
done
mkdir /dev/pts /dev/shm
mount --rbind "$ns/dev/pts" /dev/pts
mount --rbind "$ns/dev/shm" /dev/shm
ln -s pts/ptmx /dev/ptmx
ln -s /proc/self/fd /dev/fd
ln -s fd/0 /dev/stdin && ln -s fd/1 /dev/stdout && ln -s fd/2 /dev/stderr
log=$ns/log
socat -u UNIX-RECV:/dev/log,mode=666 "OPEN:$log,creat,append" &
logger_pid=$!
for _ in $(seq 100); do [[ -S /dev/log ]] && break; sleep 0.05; done

source "$(dirname "$0")/../terminal_common.bash"
trap 'cleanup; kill $logger_pid 2>/dev/null' EXIT

# The program under a file-size limit of nothing: the first page cannot be
# written, and the program stops with run-time error 101.
# (Both beside the log: start_program empties $WORK.)
real=$BIN
BIN=$ns/limited
records=$ns/records
mkdir "$records"
cat >"$BIN" <<EOF
#!/bin/bash
ulimit -f 0
exec "$real" "\$@"
EOF
chmod +x "$BIN"
export TZ=UTC0

apply_page_one() {
    wait_for_menu
    T send-keys Down Enter
    wait_for 'screen_has "Press ESC When Ready"' 15 || fail "no form"
    T send-keys Zed Escape
    wait_for 'screen_has "Did You Fill Out"' 10 || fail "no question"
    T send-keys y
    wait_for '[[ -s $WORK/code ]]' 15 || fail "the program did not end"
}

before=$(date +%s)
start_program --records "$records"
apply_page_one
after=$(date +%s)
[[ $(cat "$WORK/code") == 101 ]] || fail "with --records: exit code $(cat "$WORK/code"), want 101"
names=()
for ((t = before; t <= after; t++)); do names+=("APPLIED-$(date -u -d "@$t" +%Y%m%d-%H%M%S).QPH"); done
found=""
for name in "${names[@]}"; do
    line="runtime error 101 at CloseTextFile: $records/$name: File too large"
    # The message as syslog(3) sends it: user.err, the ident and the pid.
    grep -qaE "<11>[A-Z][a-z]{2} [ 0-9]{2} [0-9:]{8} qphapply\[[0-9]+\]: " "$log" && grep -qaF "$line" "$log" && found=$name
done
[[ -n $found ]] || { echo "--- syslog:"; cat -v "$log"; echo; fail "with --records: no line naming the record in syslog"; }
[[ -z $(ls "$records") ]] || fail "with --records: a first page that failed left a file"
# The caller's screen has the program's own words, and no path.
release_pane >/dev/null
T capture-pane -p -J -S - | grep -qxF "qphapply: runtime error 101 at CloseTextFile" ||
    fail "with --records: the caller is not told the error"
! T capture-pane -p -J -S - | grep -qF "$records" || fail "with --records: the caller sees the records' path"

# Without --records the line is for stderr alone. (tmux logs lines of its
# own: only the program's count.)
ours() { grep -ao 'qphapply\[' "$log" | wc -l; }
lines=$(ours)
start_program
apply_page_one
[[ $(cat "$WORK/code") == 101 ]] || fail "without --records: exit code $(cat "$WORK/code"), want 101"
sleep 0.2
[[ $(ours) == "$lines" ]] || { cat -v "$log"; fail "without --records: syslog got a line"; }
release_pane >/dev/null
T capture-pane -p -J -S - | grep -qF "qphapply: runtime error 101 at CloseTextFile: $WORK/APPLIED.QPH: File too large" ||
    fail "without --records: stderr has not the whole line"

echo "ok: with --records the run-time error is in syslog, naming the call's record, and the caller has no path"
