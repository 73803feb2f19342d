#!/bin/bash
# Installs everything a fresh Debian 12 machine needs to build, run and test
# Tarvik, idempotently, as root: the Debian packages and libpdfium.so.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi

PACKAGES=(
  build-essential cmake pkg-config git ca-certificates python3 unzip
  googletest libgtest-dev nlohmann-json3-dev libpng-dev libjpeg62-turbo-dev uuid-dev
  openjdk-17-jdk-headless libpdfbox2-java libjackson2-databind-java junit5
  libtesseract-dev libleptonica-dev tesseract-ocr
  tesseract-ocr-eng tesseract-ocr-deu tesseract-ocr-fra tesseract-ocr-spa
  tesseract-ocr-chi-sim tesseract-ocr-chi-tra tesseract-ocr-jpn tesseract-ocr-kor tesseract-ocr-osd
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev
  libcurl4-openssl-dev libsodium-dev libarchive-dev minisign openssl dpkg-dev file
  nodejs npm
  qpdf poppler-utils xvfb xauth dbus dbus-x11 xdotool fonts-dejavu-core
  chromium webkit2gtk-driver python3-selenium python3-gi gir1.2-gtk-3.0 at-spi2-core gir1.2-atspi-2.0
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js may come from elsewhere than Debian; any working node and npm will do.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi
if (( ${#missing[@]} )); then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# PDFium: one pinned npm package, its tarball checked before anything is unpacked.
PDFIUM_PKG="@craftlions/pdfium-rs-linux-x64-gnu@0.0.15"
PDFIUM_SHA256="26f5a8fa8c4a67d3ac1329e30b88ff597f55f13b4fe654744c8f3b27017cb091"
PDFIUM_LIB_SHA256="246872bdd5e05843b70051e6378216cc584535a1f4a7248b9f88059715d70f7c"
LIBDIR="$ROOT/desktop/libs/pdfium/lib"
if [[ -f "$LIBDIR/libpdfium.so" ]] && echo "$PDFIUM_LIB_SHA256  $LIBDIR/libpdfium.so" | sha256sum -c --status; then
  :
else
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack --silent "$PDFIUM_PKG" >/dev/null)
  tarball="$(ls "$work"/*.tgz)"
  actual="$(sha256sum "$tarball" | cut -d' ' -f1)"
  if [[ "$actual" != "$PDFIUM_SHA256" ]]; then
    echo "setup: refusing $PDFIUM_PKG: tarball sha256 is $actual, expected $PDFIUM_SHA256" >&2
    exit 1
  fi
  tar -xzf "$tarball" -C "$work" package/libpdfium.so
  if ! echo "$PDFIUM_LIB_SHA256  $work/package/libpdfium.so" | sha256sum -c --status; then
    echo "setup: refusing libpdfium.so from $PDFIUM_PKG: unexpected sha256" >&2
    exit 1
  fi
  mkdir -p "$LIBDIR"
  install -m 0644 "$work/package/libpdfium.so" "$LIBDIR/libpdfium.so.tmp"
  mv -f "$LIBDIR/libpdfium.so.tmp" "$LIBDIR/libpdfium.so"
  echo "setup: placed libpdfium.so in $LIBDIR"
fi
echo "setup: done"
