# Shared by run.sh, test.sh and the web build: installs the Debian packages
# that are missing, saying first what and why, with apt's and dpkg's output in
# build/setup.log. Where they cannot be installed (no sudo rights, no terminal
# for sudo's password, no network), it says what an administrator can type,
# and the script ends with exit code 1.
# Usage: source tools/setup.sh; qph_need_for "the terminal program" pkg...

# The program's build for the terminal, the door, headless runs and the
# receiver of the web page's records (libmicrohttpd).
QPH_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libncurses-dev libpng-dev libmicrohttpd-dev)
# The window, qphapply-window.
QPH_WINDOW_PACKAGES=(libsdl2-dev)
# What ./run.sh --package needs besides the build: dpkg-shlibdeps for the
# dependencies, and file, through which CPack finds the executables.
QPH_PACKAGE_PACKAGES=(dpkg-dev file)
QPH_TEST_PACKAGES=(libgtest-dev libbenchmark-dev ncurses-term tmux xvfb xauth xdotool x11-xserver-utils x11-apps imagemagick libvterm-dev
                   xterm fonts-dejavu-core curl jq systemd xfonts-base
                   kitty gnome-terminal dbus-daemon xfce4-terminal lxterminal konsole qterminal alacritty
                   rxvt-unicode stterm screen
                   clang libclang-rt-dev socat procps strace qemu-system-x86 nasm
                   libfreetype-dev xfonts-terminus-dos man-db openssh-server openssh-client ckermit python3
                   "${QPH_PACKAGE_PACKAGES[@]}" lintian debootstrap)
# Terminals of the matrix that not every release packages (Debian 13 has no
# mlterm): installed where there is one, the matrix skips them elsewhere.
QPH_TEST_WHERE_PACKAGED=(mlterm)
# The web page: its compiler and brotli, which keeps each of its files
# compressed beside it for hosts that send those; and the browser and
# JavaScript its tests run on.
QPH_WEB_PACKAGES=(emscripten brotli)
QPH_BROWSER_PACKAGES=(chromium firefox-esr nodejs)

qph_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Messages go under the name of the script that was typed.
qph_me="${0##*/}"

# The arguments that this system's package lists have, one a line.
qph_packaged() {
    local p
    for p in "$@"; do
        apt-cache policy "$p" 2>/dev/null | grep '^  Candidate: [^(]' >/dev/null && echo "$p"
    done
    return 0
}

# The packages of the arguments that are not installed, one a line.
qph_missing() {
    local p
    for p in "$@"; do
        [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" = "install ok installed" ] || echo "$p"
    done
}

# What apt would fetch for the packages, with what they pull in: "N in all,
# M MB" (to download); nothing when apt cannot tell (no package lists yet).
qph_download_size() {
    apt-get install --print-uris -qq --no-install-recommends "$@" 2>/dev/null |
        awk '/^'\''/ { n++; bytes += $3 } END { if (n) printf "%d in all, %d MB", n, (bytes + 500000) / 1000000 }'
}

# The plain paragraph for whoever can install the packages: why it cannot be
# done from here ($1), and the command to type, broken into lines that paste.
qph_tell_admin() {
    local why="$1"
    shift
    qph_failed="$why"
    {
        local sudo=sudo who="An administrator (or you, where you may use sudo)"
        if [ "$(id -u)" -eq 0 ]; then
            sudo="" who="Once that is mended, root"
        elif ! command -v sudo >/dev/null; then
            sudo="" who="Root (su -)"
        fi
        echo "$qph_me needs Debian packages that are not installed, and cannot install them: $why." \
             "$who can install them with" | fold -s -w 79 | sed "s/ *$//"
        echo
        echo "    ${sudo:+$sudo }apt-get install --no-install-recommends \\"
        echo "$*" | fold -s -w 66 | sed -e 's/ *$//' -e 's/^/        /' -e '$!s/$/ \\/'
        echo
        echo "and then $qph_me runs as it is."
    } >&2
}

# This system's name for messages: "Debian 12", "Debian 13".
qph_release() {
    local NAME="" VERSION_ID=""
    [ -r /etc/os-release ] && . /etc/os-release
    echo "${NAME%% *}${VERSION_ID:+ $VERSION_ID}"
}

# The names of the arguments that this system's package lists do not have.
qph_unknown() {
    local p
    for p in "$@"; do
        # Not grep -q: apt-cache cut short is a failure under pipefail.
        apt-cache policy "$p" 2>/dev/null | grep '^  Candidate: [^(]' >/dev/null || echo "$p"
    done
}

# The log of apt's and dpkg's output, each install's added after the last.
qph_setup_log() {
    local log="$qph_root/build/setup.log"
    if mkdir -p "$qph_root/build" 2>/dev/null && : >>"$log" 2>/dev/null; then
        echo "$log"
    else
        mktemp "${TMPDIR:-/tmp}/qph-setup.XXXXXX"
    fi
}

# Installs the packages of the arguments that are missing; $1 says what for.
# Where they cannot be installed it says why and what to do, and the script
# ends with exit code 1.
qph_need_for() {
    qph_install "$@" || exit 1
}

# The same, but where they cannot be installed it says so and returns 1, for
# a caller that can go on without them (test.sh: the tests that need them
# are then skipped).
qph_want_for() {
    qph_install "$@"
}

qph_apt_updated=no
qph_failed=""   # why the last install failed, in a few words
qph_install() {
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
            return 1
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
                return 1
            fi
            if ! [ -t 0 ]; then
                qph_tell_admin "sudo needs a password and there is no terminal to ask for it" "${missing[@]}"
                return 1
            fi
        fi
    fi
    local size names="${missing[*]}"
    # From the lists as they are: none yet, or a name they lack, gives none.
    size="$(qph_download_size "${missing[@]}" || true)"
    # One line: the names where they fit in it, else how many.
    local line="$qph_me: installing $names for $what${size:+ ($size)}${sudo:+, through sudo}"
    [ ${#line} -le 79 ] || line="$qph_me: installing ${#missing[@]} packages for $what${size:+ ($size)}${sudo:+, through sudo}"
    echo "$line" | fold -s -w 79 | sed "s/ *$//" >&2
    if [ "${sudo[*]}" = sudo ] && ! sudo -v; then
        qph_tell_admin "sudo refused" "${missing[@]}"
        return 1
    fi
    local log out
    log="$(qph_setup_log)"
    out="$(mktemp "${TMPDIR:-/tmp}/qph-apt.XXXXXX")"
    echo "== $(date '+%F %T') $qph_me: ${missing[*]}" >>"$log"
    if [ $qph_apt_updated = no ]; then
        # apt-get update ends with 0 also when it fetched nothing.
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update >"$out" 2>&1 &&
            ! grep -qE "^(W|E): (Failed to fetch|Some index files failed)" "$out"
        local status=$?
        cat "$out" >>"$log"
        if [ $status -ne 0 ]; then
            qph_apt_failed "$out" "$log" "${missing[@]}"
            rm -f "$out"
            return 1
        fi
        qph_apt_updated=yes
    fi
    # A name this release does not have (a package renamed from one release
    # to the next) is said, and the others are installed all the same.
    local unknown known=()
    mapfile -t unknown < <(qph_unknown "${missing[@]}")
    local p
    for p in "${missing[@]}"; do
        printf '%s\n' "${unknown[@]}" | grep -qxF -- "$p" || known+=("$p")
    done
    if [ ${#unknown[@]} -gt 0 ]; then
        qph_failed="$(qph_release) has no package ${unknown[*]}"
        echo "$qph_me: $(qph_release)'s packages have no ${unknown[*]} (tools/setup.sh asks for it, for $what):" \
             "this release names it otherwise; 'apt-cache search' finds the name, which goes into tools/setup.sh's lists" |
            fold -s -w 79 | sed "s/ *$//" >&2
    fi
    if [ ${#known[@]} -gt 0 ]; then
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${known[@]}" \
            >"$out" 2>&1 && [ -z "$(qph_missing "${known[@]}")" ]
        local status=$?
        cat "$out" >>"$log"
        if [ $status -ne 0 ]; then
            qph_apt_failed "$out" "$log" "${known[@]}"
            rm -f "$out"
            return 1
        fi
    fi
    rm -f "$out"
    [ ${#unknown[@]} -eq 0 ]
}

# What apt said when it could not fetch or install, and what to do.
# Usage: qph_apt_failed OUTPUT LOG PACKAGE...
qph_apt_failed() {
    local out="$1" log="$2"
    shift 2
    if grep -qE "Temporary failure resolving|Could not resolve|Network is unreachable|Unable to connect|Connection timed out|Failed to fetch" "$out"; then
        if grep -qE "Certificate verification failed|certificate" "$out"; then
            qph_failed="apt does not trust the mirror's certificate"
            echo "$qph_me: apt does not trust the certificate of the mirror's https (a proxy's?): put the proxy's CA" \
                 "certificate, as a .crt file, into /usr/local/share/ca-certificates/ and run" \
                 "'sudo update-ca-certificates'; apt's output is in $log" | fold -s -w 79 | sed "s/ *$//" >&2
        else
            qph_tell_admin "apt cannot reach Debian's mirror (no network?), which installing them needs; its output is in $log" "$@"
        fi
    else
        qph_failed="apt-get install failed (its output is in $log)"
        echo "$qph_me: installing the packages failed; apt's output is in $log, ending:" >&2
        tail -n 12 "$out" | sed 's/^/    /' >&2
    fi
}

# The same for the program's build and whatever else is named, for scripts
# that have no better word for it.
qph_need() {
    qph_need_for "qphapply" "$@"
}

# npm, unless the node on this machine brought its own; 1 where it cannot
# be installed (said).
qph_need_npm() {
    command -v npm >/dev/null 2>&1 || qph_want_for "the web page's tests" npm
}

# The JavaScript packages of a folder, exactly as its package-lock.json
# names them, installed again only when the lock file has changed. Where npm
# fails it says in one line what failed and what to do, and returns 1 with
# that line in QPH_NPM_FAILED (exported, for the tests that need them).
qph_npm_ci() {
    local dir="$1"
    [ -f "$dir/node_modules/.package-lock.json" ] && ! [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ] &&
        return 0
    local log="$qph_root/build/npm.log"
    mkdir -p "$qph_root/build" 2>/dev/null && : >"$log" 2>/dev/null || log="$(mktemp "${TMPDIR:-/tmp}/qph-npm.XXXXXX")"
    # A registry out of reach fails within a minute, not npm's five. npm
    # trusts the certificates this system trusts (a proxy's too, once put
    # there), as apt does, not only node's own.
    local cas=/etc/ssl/certs/ca-certificates.crt
    [ -r "$cas" ] || cas=""
    (cd "$dir" && NODE_EXTRA_CA_CERTS="${NODE_EXTRA_CA_CERTS:-$cas}" \
        npm ci --no-audit --no-fund --loglevel=error --fetch-timeout=30000 --fetch-retries=1) >"$log" 2>&1 &&
        return 0
    local why
    if grep -qE "SELF_SIGNED_CERT|UNABLE_TO_GET_ISSUER_CERT|UNABLE_TO_VERIFY_LEAF|CERT_|certificate" "$log"; then
        why="npm does not trust the registry's certificate (a proxy's?): put the proxy's CA certificate, as a .crt file, into /usr/local/share/ca-certificates/ and run 'sudo update-ca-certificates'"
    elif grep -qE "ENOTFOUND|EAI_AGAIN|ECONNREFUSED|ECONNRESET|ETIMEDOUT|ENETUNREACH|EHOSTUNREACH|network" "$log"; then
        why="npm cannot reach its registry (no network? a proxy: 'npm config set proxy URL'), which the web page's tests need"
    else
        why="npm ci failed: $({ grep -E 'npm (ERR!|error) .' "$log" || cat "$log"; } | head -1 | sed 's/^npm \(ERR!\|error\) *//')"
    fi
    export QPH_NPM_FAILED="the JavaScript packages of ${dir#"$qph_root"/} are not installed: $why (npm's output is in $log)"
    echo "$qph_me: $QPH_NPM_FAILED" | fold -s -w 79 | sed "s/ *$//" >&2
    return 1
}
