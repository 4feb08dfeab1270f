#!/bin/bash
# A terminal that answers the start's queries late, as one on a loaded
# machine does (xterm was seen answering after 50 ms there): its identity
# and its palette entries, each given 0.4 s after they were asked, are still
# taken up. The program sets the palette (xterm repaints), and after
# SIGTERM gives back the entries the terminal answered with.
BIN=$1
command -v python3 >/dev/null || { echo "skipped: python3 is not installed"; exit 77; }
exec python3 - "$BIN" <<'PY'
import fcntl, os, pty, re, select, signal, struct, sys, termios, time

pid, fd = pty.fork()
if pid == 0:
    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack('HHHH', 25, 80, 0, 0))
    os.environ.update(TERM='xterm-256color', LANG='C.UTF-8')
    os.environ.pop('SSH_CONNECTION', None)
    os.execv(sys.argv[1], [sys.argv[1], '--palette', 'auto'])
got = b''
def seen(pattern, limit):
    global got
    end = time.monotonic() + limit
    while not re.search(pattern, got, re.S) and time.monotonic() < end:
        if select.select([fd], [], [], 0.05)[0]:
            try:
                got += os.read(fd, 65536)
            except OSError:
                break
    return re.search(pattern, got, re.S) is not None
def fail(what):
    print('FAIL', what, repr(got[-300:]))
    os.kill(pid, signal.SIGKILL)
    sys.exit(1)

seen(rb'\x1b\[>q.*?\x1b\[c', 10) or fail('the identity was not asked')
time.sleep(0.4)
os.write(fd, b'\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0c\x1b[?2026;0$y\x1b[?64;1;2c')
seen(rb'\x1b\]4;15;\?\x1b\\\x1b\[c', 10) or fail('the palette was not asked after a late identity')
time.sleep(0.4)
os.write(fd, b''.join(b'\x1b]4;%d;rgb:1111/2222/%04x\x1b\\' % (i, i) for i in range(16)) + b'\x1b[?64;1;2c')
seen(rb'\x1b\]4;0;rgb:[0-9a-f]{2}/[0-9a-f]{2}/[0-9a-f]{2}', 10) or fail('the palette was not set')
os.kill(pid, signal.SIGTERM)
seen(rb'rgb:1111/2222/000f', 10) or fail('the late entries were not given back')
os.waitpid(pid, 0)
print('ok')
PY
