"""Writes a tagged PDF whose pages hold many small paragraphs, each its own
P element with its own marked content, like the pages of a dense article:
its reading order has one block (and one overlay box) per paragraph, besides
the Document element that holds them all, directly or in SECTIONS Sect
elements of consecutive paragraphs (each Sect a section of the reading-order
editor).

    python3 make_tagged_pdf.py OUT.pdf BLOCKS [PAGES [SECTIONS]]
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "render"))
from make_fixtures import LETTER, build, stream  # noqa: E402  (the fixtures' PDF writer)

LINES_PER_COLUMN = 64


def sect_ids(blocks: int, pages: int, sections: int) -> list:
    """The element ids ("s" and the object number) of the Sect elements."""
    first = 6 + 2 * pages + pages * blocks
    return [f"s{first + k}" for k in range(sections)]


def write_tagged_pdf(path: str, blocks: int, pages: int = 1, sections: int = 0) -> str:
    """`blocks` paragraphs on each of `pages` pages, in `sections` Sect elements (0: none)."""
    if not 1 <= blocks <= 2 * LINES_PER_COLUMN or pages < 1:
        raise ValueError(f"1 to {2 * LINES_PER_COLUMN} blocks fit on a page")
    if not 0 <= sections <= blocks * pages:
        raise ValueError("each section needs a paragraph")
    # objects: 1 catalog, 2 pages, 3 font, 4 tree root, 5 Document, then per
    # page its page and content objects, then the paragraphs page by page,
    # then the sections
    page_obj = [6 + 2 * p for p in range(pages)]
    first_p = 6 + 2 * pages
    para = [[first_p + p * blocks + i for i in range(blocks)] for p in range(pages)]
    every = [n for ps in para for n in ps]
    sect = [first_p + pages * blocks + k for k in range(sections)]
    # section k holds paragraphs [cut[k], cut[k + 1]) in document order
    cut = [len(every) * k // max(sections, 1) for k in range(sections + 1)]
    parent = {n: 5 for n in every}
    for k, obj in enumerate(sect):
        for n in every[cut[k]:cut[k + 1]]:
            parent[n] = obj
    document_kids = sect if sections else every
    objects = [
        "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 4 0 R /MarkInfo << /Marked true >> /Lang (en-US) >>",
        "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(f"{n} 0 R" for n in page_obj), pages),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /StructTreeRoot /K 5 0 R /ParentTree << /Nums [%s] >> /ParentTreeNextKey %d >>" % (
            " ".join(f"{p} [{' '.join(f'{n} 0 R' for n in para[p])}]" for p in range(pages)), pages),
        "<< /Type /StructElem /S /Document /P 4 0 R /K [%s] >>" % " ".join(f"{n} 0 R" for n in document_kids),
    ]
    for p in range(pages):
        content = []
        for i in range(blocks):
            x = 56 + (i // LINES_PER_COLUMN) * 270
            y = 740 - (i % LINES_PER_COLUMN) * 11
            content.append(f"/P <</MCID {i}>> BDC BT /F1 8 Tf {x} {y} Td "
                           f"(Paragraph {i + 1} of page {p + 1} of the article.) Tj ET EMC")
        objects.append(f"<< /Type /Page /Parent 2 0 R {LETTER} /Resources << /Font << /F1 3 0 R >> >> "
                       f"/Contents {page_obj[p] + 1} 0 R /StructParents {p} >>")
        objects.append(stream("\n".join(content)))
    for p in range(pages):
        objects += [f"<< /Type /StructElem /S /P /P {parent[para[p][i]]} 0 R /Pg {page_obj[p]} 0 R /K {i} >>"
                    for i in range(blocks)]
    for k in range(sections):
        objects.append("<< /Type /StructElem /S /Sect /P 5 0 R /K [%s] >>" % " ".join(
            f"{n} 0 R" for n in every[cut[k]:cut[k + 1]]))
    with open(path, "wb") as f:
        f.write(build(objects))
    return path


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4, 5) or not all(a.isdigit() for a in sys.argv[2:]):
        sys.exit("usage: make_tagged_pdf.py OUT.pdf BLOCKS [PAGES [SECTIONS]]")
    write_tagged_pdf(sys.argv[1], *map(int, sys.argv[2:]))
