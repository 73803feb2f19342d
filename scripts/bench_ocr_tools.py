#!/usr/bin/env python3
"""Helpers of bench-ocr.sh (no dependencies beyond poppler-utils).

  generate OUTDIR            text pages with known text: OUTDIR/gen.pdf and
                             OUTDIR/gen-NN.txt (the text of page NN in reading order)
  corpus CORPUS N OUTDIR     the first pages of up to N corpus PDFs with at least
                             400 characters of distinct text: OUTDIR/corpus-NN.pdf
                             (a one-page copy is not made: page 1 is used) and
                             OUTDIR/corpus-NN.txt (pdftotext of that page)
  scan DPI OUT.pdf IN.pdf... every first page (corpus) or every page (gen) of
                             the inputs rendered at DPI in grey into one
                             image-only PDF; "IN.pdf:1" takes page 1 only
  words REF.txt HYP.txt      word counts of a recognised text against its
                             source: "source_words found in_order", found =
                             words of the source that the text has (as a
                             multiset), in_order = the longest run of source
                             words that the text has in the source's order
                             (longest common subsequence); words are runs of
                             letters and digits, a hyphen at a line end joins
"""
import hashlib
import importlib.util
import os
import random
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES = os.path.join(ROOT, "desktop", "tests", "fixtures")


def _load(name, path):
    source = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(source)
    source.loader.exec_module(module)
    return module


# The PDF writer of the rendering fixtures and the netpbm reader of the OCR fixtures.
render_fixtures = _load("render_fixtures", os.path.join(FIXTURES, "render", "make_fixtures.py"))
ocr_fixtures = _load("ocr_fixtures", os.path.join(FIXTURES, "ocr", "make_fixtures.py"))

WORDS = """the of and to in is that for it as was with be by on not he this are or his from at
which but have an they you were her she there been one all we their has would when if so no
will more can who out about up into them than only other time new some could these two may
first then do any like my now over such our man me even most made after also did many off before
must well back through years much where your way down should because each just those people how
too little state good very make world still own see men work long get here between both life being
under never day same another know while last might us great old year come since against go came
right used take three himself few house use during without again place around however home small
found thought went say part once general high upon school every does got united left number course
war until always away something fact though water less public put think almost hand enough far took
head yet government system better set told nothing night end why called didn eyes find going look
asked later knew point next program city business give group toward young days let room president
side social given present several order national possible rather second face per among form
important often things looking early""".split()


def sentence(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(6, 14))]
    if rng.random() < 0.3:
        words.insert(rng.randrange(len(words)), str(rng.randint(2, 2099)))
    text = " ".join(words)
    return text[0].upper() + text[1:] + rng.choice([".", ".", ".", ",", ";", "?"])


def wrap(text, width):
    lines, line = [], ""
    for word in text.split():
        if line and len(line) + 1 + len(word) > width:
            lines.append(line)
            line = word
        else:
            line = (line + " " + word) if line else word
    if line:
        lines.append(line)
    return lines


def pdf_string(s):
    return s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def text_ops(font, size, x, y, lines, leading):
    out = "BT /%s %d Tf %.1f TL %d %d Td\n" % (font, size, leading, x, y)
    for line in lines:
        out += "(%s) Tj T*\n" % pdf_string(line)
    return out + "ET\n"


FONTS = "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> " \
        "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> " \
        "/F3 << /Type /Font /Subtype /Type1 /BaseFont /Courier >>"


def generated_pages(rng):
    """(content stream, text in reading order) per page."""
    pages = []
    # One column in each font at body sizes.
    for font, size, width in (("F1", 11, 82), ("F2", 12, 88), ("F3", 10, 72), ("F1", 10, 90), ("F2", 11, 95)):
        lines = []
        while len(lines) < int(600 / (size * 1.35)):
            lines += wrap(" ".join(sentence(rng) for _ in range(4)), width)
        heading = " ".join(rng.choice(WORDS) for _ in range(4)).title()
        content = text_ops(font, 18, 72, 730, [heading], 22) + text_ops(font, size, 72, 700, lines, size * 1.35)
        pages.append((content, "\n".join([heading] + lines)))
    # Two columns whose baselines line up.
    left, right = [], []
    while len(left) < 40:
        left += wrap(sentence(rng), 40)
    while len(right) < 40:
        right += wrap(sentence(rng), 40)
    left, right = left[:40], right[:40]
    content = text_ops("F1", 9, 54, 730, left, 14) + text_ops("F1", 9, 318, 730, right, 14)
    pages.append((content, "\n".join(left + right)))
    return pages


def generate(outdir):
    os.makedirs(outdir, exist_ok=True)
    rng = random.Random(2026)
    pages = generated_pages(rng)
    objs = [None, None]
    kids = []
    for content, text in pages:
        data = content.encode("latin-1")
        objs.append(b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream")
        objs.append(("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R "
                     "/Resources << /Font << %s >> >> >>" % (len(objs), FONTS)).encode("latin-1"))
        kids.append(len(objs))
    objs[0] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objs[1] = ("<< /Type /Pages /Kids [%s] /Count %d >>" % (
        " ".join("%d 0 R" % k for k in kids), len(kids))).encode("latin-1")
    with open(os.path.join(outdir, "gen.pdf"), "wb") as f:
        f.write(render_fixtures.build(objs))
    for i, (_, text) in enumerate(pages, start=1):
        with open(os.path.join(outdir, "gen-%02d.txt" % i), "w") as f:
            f.write(text + "\n")


def page_text(pdf, page):
    out = subprocess.run(["pdftotext", "-q", "-f", str(page), "-l", str(page), pdf, "-"],
                         capture_output=True, timeout=60)
    return out.stdout.decode("utf-8", "replace")


def corpus(folder, count, outdir):
    os.makedirs(outdir, exist_ok=True)
    found, seen = [], set()
    for base, _, files in sorted(os.walk(folder)):
        for name in sorted(files):
            if not name.lower().endswith(".pdf"):
                continue
            path = os.path.join(base, name)
            text = page_text(path, 1)
            flat = " ".join(text.split())
            digest = hashlib.sha256(flat.encode()).hexdigest()
            if len(flat) >= 400 and digest not in seen:
                seen.add(digest)
                found.append((path, text))
    for i, (path, text) in enumerate(found[:count], start=1):
        with open(os.path.join(outdir, "corpus-%02d.txt" % i), "w") as f:
            f.write(text)
        with open(os.path.join(outdir, "corpus-%02d.src" % i), "w") as f:
            f.write(path + "\n")
        print(path)


def scan(dpi, out, inputs):
    """Renders the pages in grey at dpi and writes them as one image-only PDF."""
    images = []
    with tempfile.TemporaryDirectory() as tmp:
        for n, item in enumerate(inputs):
            path, _, only = item.partition(":")
            args = ["pdftoppm", "-gray", "-r", str(dpi)]
            if only:
                args += ["-f", only, "-l", only]
            prefix = "s%03d" % n
            subprocess.run(args + [path, os.path.join(tmp, prefix)], check=True, timeout=600)
            for image in sorted(f for f in os.listdir(tmp) if f.startswith(prefix)):
                magic, width, height, pixels = ocr_fixtures.read_netpbm(os.path.join(tmp, image))
                assert magic == b"P5", "pdftoppm -gray writes PGM"
                images.append((width, height, 8, pixels[:width * height]))
    with open(out, "wb") as f:
        f.write(ocr_fixtures.image_only_pdf(images, dpi))


def words_of(text):
    import re
    return re.findall(r"\w+", text.replace("-\n", ""))


def word_counts(ref_text, hyp_text):
    import collections
    ref, hyp = words_of(ref_text), words_of(hyp_text)
    found = sum((collections.Counter(ref) & collections.Counter(hyp)).values())
    prev = [0] * (len(hyp) + 1)
    for w in ref:
        cur = [0]
        for j, h in enumerate(hyp):
            cur.append(prev[j] + 1 if w == h else max(prev[j + 1], cur[j]))
        prev = cur
    return len(ref), found, prev[-1]


def main(argv):
    if len(argv) == 2 and argv[0] == "generate":
        generate(argv[1])
    elif len(argv) == 4 and argv[0] == "corpus":
        corpus(argv[1], int(argv[2]), argv[3])
    elif len(argv) == 3 and argv[0] == "words":
        with open(argv[1], encoding="utf-8", errors="replace") as r, open(argv[2], encoding="utf-8", errors="replace") as h:
            print("%d %d %d" % word_counts(r.read(), h.read()))
    elif len(argv) >= 4 and argv[0] == "scan":
        scan(int(argv[1]), argv[2], argv[3:])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
