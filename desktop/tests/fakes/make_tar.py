#!/usr/bin/env python3
"""Writes a tar.gz with exactly the members described, hostile ones included.

    make_tar.py OUT.tar.gz '[{"name": "a", "type": "file", "data": "x", "mode": 493}, ...]'

type: file (data), dir, symlink (target), hardlink (target), fifo, chardev.
"""
import io
import json
import sys
import tarfile

TYPES = {"file": tarfile.REGTYPE, "dir": tarfile.DIRTYPE, "symlink": tarfile.SYMTYPE,
         "hardlink": tarfile.LNKTYPE, "fifo": tarfile.FIFOTYPE, "chardev": tarfile.CHRTYPE}


def main() -> int:
    out, members = sys.argv[1], json.loads(sys.argv[2])
    with tarfile.open(out, "w:gz", format=tarfile.PAX_FORMAT) as tar:
        for m in members:
            info = tarfile.TarInfo(m["name"])
            info.type = TYPES[m.get("type", "file")]
            info.mode = m.get("mode", 0o755 if m.get("type") == "dir" else 0o644)
            info.linkname = m.get("target", "")
            data = m.get("data", "").encode()
            info.size = len(data) if info.type == tarfile.REGTYPE else 0
            tar.addfile(info, io.BytesIO(data) if info.size else None)
    return 0


if __name__ == "__main__":
    sys.exit(main())
