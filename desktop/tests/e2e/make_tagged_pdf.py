"""Writes a tagged one-page PDF whose page holds many small paragraphs, each
its own P element with its own marked content, like a page of a dense
article: its reading order has one block (and one overlay box) per paragraph.

    python3 make_tagged_pdf.py OUT.pdf BLOCKS
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "render"))
from make_fixtures import LETTER, build, stream  # noqa: E402  (the fixtures' PDF writer)

LINES_PER_COLUMN = 64


def write_tagged_pdf(path: str, blocks: int) -> str:
    if not 1 <= blocks <= 2 * LINES_PER_COLUMN:
        raise ValueError(f"1 to {2 * LINES_PER_COLUMN} blocks fit on the page")
    first_p = 8  # objects 1-7: catalog, pages, font, page, content, tree root, Document
    content = []
    for i in range(blocks):
        x = 56 + (i // LINES_PER_COLUMN) * 270
        y = 740 - (i % LINES_PER_COLUMN) * 11
        content.append(f"/P <</MCID {i}>> BDC BT /F1 8 Tf {x} {y} Td (Paragraph {i + 1} of the article.) Tj ET EMC")
    refs = " ".join(f"{first_p + i} 0 R" for i in range(blocks))
    objects = [
        "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 6 0 R /MarkInfo << /Marked true >> /Lang (en-US) >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        f"<< /Type /Page /Parent 2 0 R {LETTER} /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R /StructParents 0 >>",
        stream("\n".join(content)),
        "<< /Type /StructTreeRoot /K 7 0 R /ParentTree << /Nums [0 [%s]] >> /ParentTreeNextKey 1 >>" % refs,
        "<< /Type /StructElem /S /Document /P 6 0 R /K [%s] >>" % refs,
    ]
    objects += [f"<< /Type /StructElem /S /P /P 7 0 R /Pg 4 0 R /K {i} >>" for i in range(blocks)]
    with open(path, "wb") as f:
        f.write(build(objects))
    return path


if __name__ == "__main__":
    if len(sys.argv) != 3 or not sys.argv[2].isdigit():
        sys.exit("usage: make_tagged_pdf.py OUT.pdf BLOCKS")
    write_tagged_pdf(sys.argv[1], int(sys.argv[2]))
