# Shared by run.sh, test.sh and the web build: installs the Debian packages
# that are missing, saying first what and why, with apt's and dpkg's output in
# build/setup.log. Where they cannot be installed (no sudo rights, no terminal
# for sudo's password, no network), it says what an administrator can type,
# and the script ends with exit code 1.
# Usage: source tools/setup.sh; qph_need_for "the terminal program" pkg...

# The program's build for the terminal, the door and headless runs.
QPH_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libncurses-dev libpng-dev)
# The window, qphapply-window.
QPH_WINDOW_PACKAGES=(libsdl2-dev)
# What ./run.sh --package needs besides the build: dpkg-shlibdeps for the
# dependencies, and file, through which CPack finds the executables.
QPH_PACKAGE_PACKAGES=(dpkg-dev file)
QPH_TEST_PACKAGES=(libgtest-dev libbenchmark-dev ncurses-term tmux xvfb xauth xdotool x11-xserver-utils x11-apps imagemagick libvterm-dev
                   xterm fonts-dejavu-core
                   clang libclang-rt-14-dev socat procps strace qemu-system-x86 nasm
                   libfreetype-dev xfonts-terminus-dos man-db openssh-server openssh-client python3
                   "${QPH_PACKAGE_PACKAGES[@]}" lintian debootstrap)
# The web page: its compiler, and the browser and JavaScript its tests run on.
QPH_WEB_PACKAGES=(emscripten)
QPH_BROWSER_PACKAGES=(chromium firefox-esr nodejs)

qph_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Messages go under the name of the script that was typed.
qph_me="${0##*/}"

# The packages of the arguments that are not installed, one a line.
qph_missing() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
    done
}

# What apt would fetch for the packages, with what they pull in: "N packages,
# M MB to download"; nothing when apt cannot tell (no package lists yet).
qph_download_size() {
    apt-get install --print-uris -qq --no-install-recommends "$@" 2>/dev/null |
        awk '/^'\''/ { n++; bytes += $3 } END { if (n) printf "%d packages, %d MB to download", n, (bytes + 500000) / 1000000 }'
}

# The plain paragraph for whoever can install the packages: why it cannot be
# done from here ($1), and the command to type, broken into lines that paste.
qph_tell_admin() {
    local why="$1"
    shift
    {
        echo "$qph_me needs Debian packages that are not installed, and cannot install them: $why." \
             "An administrator (or you, where you may use sudo) can install them with" | fold -s -w 79 | sed "s/ *$//"
        echo
        echo "    sudo apt-get install --no-install-recommends \\"
        echo "$*" | fold -s -w 66 | sed -e 's/ *$//' -e 's/^/        /' -e '$!s/$/ \\/'
        echo
        echo "and then $qph_me runs as it is."
    } >&2
}

# Installs the packages of the arguments that are missing; $1 says what for.
qph_need_for() {
    local what="$1"
    shift
    local missing
    mapfile -t missing < <(qph_missing "$@")
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
        if ! command -v sudo >/dev/null; then
            qph_tell_admin "this is not root and sudo is not installed" "${missing[@]}"
            exit 1
        fi
        # Debian's sudoers gives the rights to the group sudo (admin and wheel
        # elsewhere); others are not asked for a password that cannot help.
        if sudo -n true 2>/dev/null; then
            # No password needed (NOPASSWD, or a grant still fresh). sudo -v
            # would ask for one all the same when any of the user's rules
            # wants one, as a cloud image's user in the group sudo has.
            sudo=(sudo -n)
        else
            if ! id -nG | tr ' ' '\n' | grep -qxE 'sudo|admin|wheel'; then
                qph_tell_admin "$(id -un) may not use sudo (not in the group sudo)" "${missing[@]}"
                exit 1
            fi
            if ! [ -t 0 ]; then
                qph_tell_admin "sudo needs a password and there is no terminal to ask for it" "${missing[@]}"
                exit 1
            fi
        fi
    fi
    local size names="${missing[*]}"
    size="$(qph_download_size "${missing[@]}")"
    [ ${#missing[@]} -le 8 ] || names="${#missing[@]} Debian packages"
    echo "$qph_me: installing $names for $what${size:+ ($size)}${sudo:+, through sudo}" | fold -s -w 79 | sed "s/ *$//" >&2
    if [ "${sudo[*]}" = sudo ] && ! sudo -v; then
        qph_tell_admin "sudo refused" "${missing[@]}"
        exit 1
    fi
    local log="$qph_root/build/setup.log"
    mkdir -p "$qph_root/build" 2>/dev/null && : >"$log" 2>/dev/null || log="$(mktemp)"
    # One sudo for both, so that a long download cannot outlast its grant.
    if "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive sh -c \
        'apt-get update && apt-get install -y --no-install-recommends "$@"' sh "${missing[@]}" >"$log" 2>&1 &&
        [ -z "$(qph_missing "${missing[@]}")" ]; then
        return 0
    fi
    if grep -qE "Temporary failure resolving|Could not resolve|Network is unreachable|Unable to connect|Failed to fetch" "$log"; then
        qph_tell_admin "apt cannot reach Debian's mirror (no network?); its output is in $log" "${missing[@]}"
    else
        echo "$qph_me: installing the packages failed; apt's output is in $log, ending:" >&2
        tail -n 12 "$log" | sed 's/^/    /' >&2
    fi
    exit 1
}

# The same for the program's build and whatever else is named, for scripts
# that have no better word for it.
qph_need() {
    qph_need_for "qphapply" "$@"
}

# npm, unless the node on this machine brought its own.
qph_need_npm() {
    command -v npm >/dev/null 2>&1 || qph_need_for "the web page's tests" npm
}

# The JavaScript packages of a folder, exactly as its package-lock.json
# names them, installed again only when the lock file has changed.
qph_npm_ci() {
    local dir="$1"
    [ -f "$dir/node_modules/.package-lock.json" ] && ! [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ] &&
        return 0
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >&2)
}
