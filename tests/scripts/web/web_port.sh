# ./run.sh --web's port: a port taken by another program is one line naming
# it and the option that picks another (tools/serve_web.py, as run.sh starts
# it), a free one serves the page, and a --port that is no port is refused
# before anything is built.
# Usage: bash web_port.sh <qphapply binary> <source dir>
set -u
src=$2
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
work=$(mktemp -d)
holder=
trap '[ -n "$holder" ] && kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
echo "<p>page</p>" >"$work/index.html"

# Another program on a port of the system's choosing.
python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen()
print(s.getsockname()[1], flush=True); time.sleep(60)' >"$work/port" &
holder=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
[ -n "$port" ] || { echo "FAIL no port could be held"; exit 1; }
timeout 10 python3 "$src/tools/serve_web.py" "$work" "$port" "./run.sh --web --port N" >"$work/out" 2>&1
rc=$?
[ $rc = 1 ] && [ "$(wc -l <"$work/out")" = 1 ] &&
    grep -qxF "port $port of 127.0.0.1 is taken by another program: ./run.sh --web --port N serves on another" "$work/out" ||
    fail "a taken port: exit $rc, $(cat "$work/out")"

# A free port serves the page.
python3 "$src/tools/serve_web.py" "$work" 0 >"$work/served" 2>&1 &
server=$!
for _ in $(seq 50); do [ -s "$work/served" ] && break; sleep 0.1; done
url=$(head -1 "$work/served")
python3 -c 'import sys, urllib.request; sys.exit(0 if b"page" in urllib.request.urlopen(sys.argv[1]).read() else 1)' "$url" ||
    fail "the page is not served on $url"
kill "$server"

for args in "--port" "--port 80x" "--port 0" "--port 65536" "--bogus 1"; do
    "$src/run.sh" --web $args >"$work/out" 2>&1 </dev/null
    rc=$?
    [ $rc = 2 ] && [ "$(wc -l <"$work/out")" = 1 ] || fail "./run.sh --web $args: exit $rc, $(cat "$work/out")"
done

[ "$failures" -eq 0 ] && echo "ok ./run.sh --web's port: a taken one said in one line, a bad one refused"
[ "$failures" -eq 0 ]
