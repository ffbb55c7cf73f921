#!/usr/bin/env bash
# Installs every Debian 12 package needed to build Vantra CFD, run it, run the demo
# and run all tests. Safe to run again: it installs only what is missing and says
# nothing when everything is already there. Only installing needs root (or sudo): with
# every package there it runs as any user.
set -euo pipefail

packages=(
    # build
    build-essential cmake ninja-build
    qt6-base-dev qt6-base-dev-tools qt6-httpserver-dev
    qcoro-qt6-dev qcoro-doc
    libgl-dev
    # JPEGs are decoded through libjpeg-turbo, scaled by eighths
    libjpeg62-turbo-dev
    # a test reads the virtual monitor's pixels through xcb
    libxcb1-dev
    # the X11 screen saver, and the pointer image the tests read
    libx11-dev libxss-dev libxfixes-dev
    # Wayland's idle inhibitor: the protocol, its client library, Qt's native interface
    libwayland-dev wayland-protocols pkgconf qt6-base-private-dev
    # sd_notify for the systemd user unit's readiness and watchdog; systemd-analyze checks the unit
    libsystemd-dev systemd
    # run: the xcb platform plugin, JPEG/WebP/... readers, the SVG reader, a font for text
    qt6-qpa-plugins qt6-wayland qt6-image-formats-plugins libqt6svg6 fonts-dejavu-core
    # virtual display with two monitors, window manager and system tray
    xvfb x11-xserver-utils x11-utils openbox trayer xdotool
    # a private session bus for the screen saver's D-Bus test
    dbus-daemon
    # the metrics and alert rules' checks (promtool) and the scrape test's Prometheus server
    prometheus
    # the link to the chain's broker (libmosquitto); its tests start Debian's broker with TLS (openssl
    # makes their certificates) and feed the display's status to Prometheus through the MQTT exporter
    libmosquitto-dev mosquitto mosquitto-clients openssl prometheus-mqtt-exporter
    # screenshots, icon conversion, demo checks
    imagemagick icoutils curl
    # the Debian package and its checks (scripts/package.sh, scripts/package-check.sh)
    dpkg-dev file lintian desktop-file-utils appstream
    # the libFuzzer target of the sanitizer run (scripts/test.sh --sanitize)
    clang-14 libclang-rt-14-dev
    # the Windows build (scripts/windows-build.sh): MinGW-w64's g++, python3 for the compile check's commands
    # and the check of the layers (test_layers), NSIS for the installer, Wine for the tests and the
    # installed program's check
    g++-mingw-w64-x86-64-posix python3 nsis wine wine64
)

# The headless Wayland desktops the Wayland tests run on (scripts/virtual-wayland.sh), without
# their recommends, which would bring whole desktops (KWin's alone some 600 MB more): sway with
# grim and XWayland; KWin with kscreen-doctor, which needs Qt 5's Wayland plug-in; GNOME Shell with
# the AppIndicator extension, its tray.
desktop_packages=(
    sway grim xwayland
    kwin-wayland libkf5screen-bin qtwayland5
    gnome-shell gnome-shell-extension-appindicator
)

# Videos: Qt Multimedia and the GStreamer plug-ins its back-end plays MP4/WebM (H.264, VP9) with
# (GLib's headers to bound its decoders' threads); ffmpeg makes the test videos and mpv is the
# bench's yardstick. Wine decodes a Windows program's H.264 through the same GStreamer, which needs
# the bad plug-ins' h264parse there. Without their recommends (mpv's alone would bring a whole media
# stack); together they add about a minute to a fresh install.
media_packages=(
    qt6-multimedia-dev libswscale-dev libglib2.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    gstreamer1.0-libav gstreamer1.0-plugins-bad ffmpeg mpv
)

missing_of() {
    local package status
    for package in "$@"; do
        status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
        if [[ "$status" != "installed" ]]; then
            echo "$package"
        fi
    done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_desktops < <(missing_of "${desktop_packages[@]}")
mapfile -t missing_media < <(missing_of "${media_packages[@]}")

if ((${#missing[@]} + ${#missing_desktops[@]} + ${#missing_media[@]} == 0)); then
    exit 0
fi

sudo=()
if ((EUID != 0)); then
    if ! command -v sudo >/dev/null; then
        echo "install-deps: these packages are missing: ${missing[*]} ${missing_desktops[*]} ${missing_media[*]}" >&2
        echo "install-deps: installing them needs root: run scripts/install-deps.sh as root once (or install sudo)" >&2
        exit 1
    fi
    sudo=(sudo)
fi

echo "install-deps: installing ${missing[*]} ${missing_desktops[*]} ${missing_media[*]}"
"${sudo[@]}" apt-get update -qq
if ((${#missing[@]} > 0)); then
    # Recommends stay on: the xcb platform plugin and GTK theme come that way on a developer's machine too.
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
if ((${#missing_desktops[@]} > 0)); then
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing_desktops[@]}" >/dev/null
fi
if ((${#missing_media[@]} > 0)); then
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        "${missing_media[@]}" >/dev/null
fi
echo "install-deps: done"
