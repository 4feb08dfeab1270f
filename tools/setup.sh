# Shared by run.sh and test.sh: installs the Debian packages that are missing.
# Usage: source tools/setup.sh; qph_need pkg...
qph_need() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}" >&2
    "${sudo[@]}" apt-get update -qq >&2 || true
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

QPH_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libncurses-dev libpng-dev libsdl2-dev)
# What ./run.sh --package needs besides the build: dpkg-shlibdeps for the
# dependencies, and file, through which CPack finds the executables.
QPH_PACKAGE_PACKAGES=(dpkg-dev file)
QPH_TEST_PACKAGES=(libgtest-dev libbenchmark-dev ncurses-term tmux xvfb xauth xdotool x11-xserver-utils x11-apps imagemagick libvterm-dev
                   clang libclang-rt-14-dev socat procps qemu-system-x86 nasm
                   libfreetype-dev xfonts-terminus-dos man-db openssh-server openssh-client
                   "${QPH_PACKAGE_PACKAGES[@]}" lintian debootstrap)
# The web page: its compiler, and the browser and JavaScript its tests run on.
QPH_WEB_PACKAGES=(emscripten)
QPH_BROWSER_PACKAGES=(chromium firefox-esr nodejs)

# npm, unless the node on this machine brought its own.
qph_need_npm() {
    command -v npm >/dev/null 2>&1 || qph_need npm
}

# The JavaScript packages of a folder, exactly as its package-lock.json
# names them, installed again only when the lock file has changed.
qph_npm_ci() {
    local dir="$1"
    [ -f "$dir/node_modules/.package-lock.json" ] && ! [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ] &&
        return 0
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >&2)
}
