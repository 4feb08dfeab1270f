#!/usr/bin/env python3
"""A CTerm caller over SSH, as SyncTERM's ssh:// is one: TERM=syncterm and
no locale, the probe answered as SyncTERM 1.10a answers it, and text typed
in code page 437. It applies with HANDLE (given as code page 437 bytes in
hex) up to page 2 and hangs up there.

Usage: cterm_caller.py OUT HANDLE_HEX ssh ARGS...
Writes every byte the caller got to OUT, and the bytes got after the
probe's answer to OUT.after; exits 0 once page 2 showed, 1 otherwise.
"""
import os
import select
import subprocess
import sys
import time

out_path, handle = sys.argv[1], bytes.fromhex(sys.argv[2])
env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "syncterm"}
ssh = subprocess.Popen(sys.argv[3:], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, env=env)
got = b""
answered_at = None  # where in `got` the probe's answer went


def pump(seconds):
    global got, answered_at
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        ready, _, _ = select.select([ssh.stdout], [], [], max(0, end - time.monotonic()))
        if not ready:
            continue
        data = os.read(ssh.stdout.fileno(), 65536)
        if not data:
            return False
        got += data
        if answered_at is None and b"\x1b[c" in got:
            answered_at = len(got)
            send(b"\x1b[=67;84;101;114;109;1;332c")
    return True


def wait_for(text, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if answered_at is not None and text in got[answered_at:]:
            return True
        if not pump(0.05):
            return False
    return False


def send(data):
    ssh.stdin.write(data)
    ssh.stdin.flush()


ok = wait_for(b"Quit Da Crap")
if ok:
    time.sleep(0.5)
    send(b"\x1b[B\r")
    ok = wait_for(b"Press ESC When Ready")
if ok:
    send(handle)
    pump(0.5)
    send(b"\x1b")
    ok = wait_for(b"Did You Fill Out")
if ok:
    send(b"y")
    ok = wait_for(b"S T U F F")
pump(0.3)
ssh.kill()
ssh.wait()
with open(out_path, "wb") as f:
    f.write(got)
with open(out_path + ".after", "wb") as f:
    f.write(got[answered_at or len(got):])
sys.exit(0 if ok else 1)
