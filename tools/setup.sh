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
QPH_TEST_PACKAGES=(libgtest-dev libbenchmark-dev tmux xvfb xauth xdotool x11-apps imagemagick libvterm-dev
                   clang libclang-rt-14-dev socat procps qemu-system-x86 nasm
                   libfreetype-dev xfonts-terminus-dos man-db
                   "${QPH_PACKAGE_PACKAGES[@]}" lintian debootstrap)
