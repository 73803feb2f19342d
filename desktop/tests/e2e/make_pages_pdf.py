"""Writes a plain many-page PDF for the long-document tests and benchmarks.

Every page is US Letter with a heading "Page N of M", a few lines of body
text and a bar whose place changes from page to page, so that each page
renders differently and has a text layer (no page counts as scanned).

    python3 make_pages_pdf.py OUT.pdf PAGES
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "render"))
from make_fixtures import LETTER, simple_doc  # noqa: E402  (the fixtures' PDF writer)


def page_content(n: int, pages: int) -> str:
    lines = [f"BT /F1 28 Tf 72 700 Td (Page {n} of {pages}) Tj ET"]
    for k in range(6):
        lines.append(f"BT /F1 12 Tf 72 {640 - 22 * k} Td (Line {k + 1} of the body text on page {n}.) Tj ET")
    lines.append(f"0.2 0.4 0.8 rg 72 {120 + (n % 40) * 10} 200 12 re f")
    return "\n".join(lines)


def write_pages_pdf(path: str, pages: int) -> str:
    with open(path, "wb") as f:
        f.write(simple_doc([(LETTER, page_content(n, pages)) for n in range(1, pages + 1)]))
    return path


if __name__ == "__main__":
    if len(sys.argv) != 3 or not sys.argv[2].isdigit() or int(sys.argv[2]) < 1:
        sys.exit("usage: make_pages_pdf.py OUT.pdf PAGES")
    write_pages_pdf(sys.argv[1], int(sys.argv[2]))
