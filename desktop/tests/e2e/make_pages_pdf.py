"""Writes a plain many-page PDF for the long-document tests and benchmarks.

Every page is US Letter with a heading "Page N of M" and a few lines of body
text in Helvetica, so that each page renders differently and has a text
layer (no page counts as scanned).

    python3 make_pages_pdf.py OUT.pdf PAGES
"""

import sys


def pages_pdf(pages: int) -> bytes:
    objects = []  # object n is objects[n - 1]

    def add(body: bytes) -> int:
        objects.append(body)
        return len(objects)

    catalog = add(b"")  # filled in below
    tree = add(b"")
    font = add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")
    kids = []
    for n in range(1, pages + 1):
        lines = [f"BT /F1 28 Tf 72 700 Td (Page {n} of {pages}) Tj ET"]
        for k in range(6):
            y = 640 - 22 * k
            lines.append(f"BT /F1 12 Tf 72 {y} Td (Line {k + 1} of the body text on page {n}.) Tj ET")
        lines.append(f"0.2 0.4 0.8 rg 72 {120 + (n % 40) * 10} 200 12 re f")
        stream = "\n".join(lines).encode("ascii")
        content = add(b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream")
        kids.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] "
                        b"/Resources << /Font << /F1 %d 0 R >> >> /Contents %d 0 R >>" % (tree, font, content)))
    objects[catalog - 1] = b"<< /Type /Catalog /Pages %d 0 R >>" % tree
    objects[tree - 1] = (b"<< /Type /Pages /Count %d /Kids [" % pages
                         + b" ".join(b"%d 0 R" % k for k in kids) + b"] >>")

    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, catalog, xref)
    return bytes(out)


def write_pages_pdf(path: str, pages: int) -> str:
    with open(path, "wb") as f:
        f.write(pages_pdf(pages))
    return path


if __name__ == "__main__":
    if len(sys.argv) != 3 or not sys.argv[2].isdigit() or int(sys.argv[2]) < 1:
        sys.exit("usage: make_pages_pdf.py OUT.pdf PAGES")
    write_pages_pdf(sys.argv[1], int(sys.argv[2]))
