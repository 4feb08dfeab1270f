#!/usr/bin/env bash
# Makes a bootable 1.44 MB floppy image that shows a VGA state file
# (qphapply --headless --dump-state) on the adapter of the PC that boots it.
# Usage: tools/vga_boot_image.sh STATE IMAGE
set -euo pipefail
(( $# == 2 )) || { echo "usage: $0 STATE IMAGE" >&2; exit 2; }
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
state=$1 image=$2
size=$(stat -c %s -- "$state")
(( size == 0xA600 )) && cmp -s -n 8 -- "$state" <(printf 'QPHVGA1\n') ||
    { echo "$0: $state is not a VGA state" >&2; exit 1; }
# nasm reads the name inside a string: keep it to plain path characters.
[[ $state =~ ^[A-Za-z0-9_./+-]+$ ]] || { echo "$0: $state: unusual characters in the name" >&2; exit 1; }
nasm -f bin -D"STATE=\"$state\"" -o "$image" "$here/vga_boot.asm"
