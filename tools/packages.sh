# The Debian packages of the set-up commands, and their installation when missing.
# Sourced by tools/run.sh (the first list) and tools/test.sh (both).

# Building the program and running it; without a display, the private X server, the key presses and
# the screenshot tools (xwd, xwdtopnm, pnmtopng).
lumo_run_packages=(cmake ninja-build g++ freeglut3-dev libglew-dev libglu1-mesa-dev libx11-dev
                   libxi-dev libxtst-dev libgl1-mesa-dri xvfb xdotool x11-apps netpbm)
# What the tests add: GoogleTest, Google Benchmark, the reference libraries, zlib for the recorded
# vectors, pkg-config for the installed runtime, clang for the fuzzers, xprop and xclip.
lumo_test_packages=(pkg-config libgtest-dev libgmock-dev libbenchmark-dev libpixman-1-dev zlib1g-dev
                    libx86emu-dev clang libclang-rt-14-dev x11-utils xclip)

missing_packages() {  # packages...; prints those not installed
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
    done
}

# Installs the missing packages, saying first which and why: as root, or with sudo (saying so before
# sudo asks for a password). Without sudo, or when installing fails, says how to install them as
# root and fails.
ensure_packages() {  # what they are for, packages...
    local purpose=$1 missing as_root=""
    shift
    mapfile -t missing < <(missing_packages "$@")
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "$purpose needs these Debian packages, which are not installed: ${missing[*]}" >&2
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || { tell_how_to_install "There is no sudo here" "${missing[@]}"; return 1; }
        as_root=sudo
        sudo -n true 2>/dev/null || echo "Installing them with sudo, which asks for your password." >&2
    fi
    $as_root apt-get update -q && $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" \
        || { tell_how_to_install "Installing them failed" "${missing[@]}"; return 1; }
}

tell_how_to_install() {  # what stopped the installation, packages...
    local reason=$1
    shift
    echo "$reason: install them as root (or ask the machine's administrator to), then run this again:" >&2
    echo "    apt-get update && apt-get install -y $*" >&2
}

# A private X server for the window tests; sets DISPLAY and stops the server when the shell exits.
start_xvfb() {
    local n
    for n in $(seq 90 120); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
    done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    lumo_xvfb_pid=$!
    trap 'kill $lumo_xvfb_pid 2>/dev/null || true' EXIT
    export DISPLAY=":$n"
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$n" ] && return 0
        sleep 0.1
    done
    echo "Xvfb did not start" >&2
    return 1
}
