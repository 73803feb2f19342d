#!/bin/bash
# Makes a release from this source tree: a release build that trusts the
# given public key, the Debian package, and the signed update package with
# its release manifest (latest.json), all in OUT_DIR. Upload OUT_DIR's files
# to the update service's /download/ folder.
#
#   scripts/release.sh SECRET_KEY PUBLIC_KEY BASE_URL OUT_DIR
#   e.g. scripts/release.sh ~/keys/tarvik.key ~/keys/tarvik.pub \
#          https://updates.morvane.com/tarvik/download out/
#
# The signing key pair is made once, offline, by the release manager and is
# never stored in this repository:   minisign -G -p tarvik.pub -s tarvik.key
# minisign asks for the key's password while signing.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
[[ $# -eq 4 ]] || { sed -n '6,8p' "$0" >&2; exit 2; }
SECRET="$1"; PUBLIC="$2"; BASE_URL="${3%/}"; OUT="$4"
[[ "$BASE_URL" == https://* ]] || { echo "release: BASE_URL must be https://" >&2; exit 2; }
case "$ROOT" in *' '*) echo "release: the source path must not contain blanks" >&2; exit 2;; esac

version="$(sed -n 's/.*kAppVersion = "\([0-9.]*\)".*/\1/p' "$ROOT/desktop/src/common/build_info.h")"
platform="linux-$(uname -m)"
build="$ROOT/build-release"
mkdir -p "$OUT"

cmake -S "$ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DTARVIK_UPDATE_PUBKEY="$(base64 -w0 "$PUBLIC")" -DTARVIK_UPDATE_TEST_CA_BUNDLE= >/dev/null
cmake --build "$build" -j"$(nproc)"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/tarvik" --strip >/dev/null
package="tarvik-$version-$platform.tar.gz"
tar --owner=0 --group=0 --numeric-owner -czf "$OUT/$package" -C "$stage/tarvik" .
# The trusted comment binds the signature to this version and platform.
minisign -S -s "$SECRET" -m "$OUT/$package" -x "$OUT/$package.minisig" \
  -t "version=$version platform=$platform"
minisign -V -q -p "$PUBLIC" -m "$OUT/$package" -x "$OUT/$package.minisig"

python3 - "$OUT/latest.json" "$version" "$platform" "$BASE_URL/$package" "$OUT/$package.minisig" <<'PY'
import datetime, json, sys
out, version, platform, url, sig = sys.argv[1:]
manifest = {
    "version": version,
    "notes": "",
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {platform: {"url": url, "signature": open(sig, encoding="utf-8").read()}},
}
with open(out, "w", encoding="utf-8") as f:
    json.dump(manifest, f, indent=2)
PY
(cd "$build" && cpack -G DEB -B "$OUT" >/dev/null)
rm -rf "$OUT/_CPack_Packages"
ls -l "$OUT"
