#!/bin/bash
# Release check, run by hand (needs root, network and mmdebstrap; not part of
# CTest): installs a .deb with apt into a fresh minimal Debian 12 root and
# runs the strict packaged self-test there, without a display or a locale.
#   clean_install.sh TARVIK_DEB
set -euo pipefail
deb="$(realpath "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$deb" "$work/tarvik.deb"
mmdebstrap --variant=apt --mode=root --include=ca-certificates \
  --customize-hook="copy-in $work/tarvik.deb /tmp" \
  --customize-hook='chroot "$1" env DEBIAN_FRONTEND=noninteractive apt-get install -y /tmp/tarvik.deb' \
  --customize-hook='chroot "$1" sh -c "mkdir /tmp/st && TMPDIR=/tmp/st timeout 300 tarvik --self-test --strict-packaged --self-test-report /tmp/st/report.json && test \"\$(ls -A /tmp/st)\" = report.json"' \
  bookworm "$work/root.tar"
echo "clean install: apt installed $(basename "$deb") into a fresh Debian 12 root; strict self-test passed"
