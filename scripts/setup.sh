#!/usr/bin/env bash
# Installs every Debian package that building, running and testing freightdesk needs.
# Safe to run again: packages already present are left alone.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql qt6-qpa-plugins qt6-translations-l10n
  qt6-charts-dev libqt6charts6 libqt6opengl6-dev
  libxlsxwriter-dev libsqlite3-dev libzint-dev libzip-dev libssl-dev libpq-dev
  zbar-tools
  fonts-noto-cjk
  postgresql openssl
  pgbouncer
  xvfb xauth
  python3-openpyxl poppler-utils
  golang-github-mozillazg-go-pinyin-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
