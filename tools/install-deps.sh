#!/usr/bin/env bash
# Installs what building, running and testing need: Debian packages (only those missing) and the
# front end's locked npm packages (only when the lock file changed since the last install).
set -euo pipefail
cd "$(dirname "$0")/.."

DEBIAN_PACKAGES=(
  # native build
  g++ cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libbrotli-dev libsodium-dev
  libcurl4-openssl-dev libsecret-1-dev libgtest-dev libegl-dev
  # fuzz targets of the native parsers
  clang libfuzzer-14-dev
  # front end
  nodejs npm
  # tests: browser, display, web-view driver, keyring, dialogs and shortcuts, clipboard, signing, certificates
  chromium xvfb xauth webkit2gtk-driver dbus dbus-x11 gnome-keyring libsecret-tools xdotool xclip minisign openssl
  fonts-noto-cjk
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "${DEBIAN_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    # node and npm may come from elsewhere; a working command is enough.
    case "$package" in nodejs) command -v node >/dev/null && continue ;; npm) command -v npm >/dev/null && continue ;; esac
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing Debian packages: ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

stamp=node_modules/.installed-lock.sha256
wanted=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$wanted" ]; then
  echo "Installing npm packages (npm ci)"
  npm ci
  echo "$wanted" > "$stamp"
fi
