#!/usr/bin/env python3
"""Makes the auto-tag benchmark's documents with running content known by construction.

    bench_autotag_running.py OUT_DIR

writes untagged PDFs into three set folders of OUT_DIR, each document beside its label file
(NAME.pdf, NAME.json; the format is LabelledSets's, engine/src/test/java/tarvik/engine/tag/):

  repeated    content that repeats from page to page and is no pagination: a form printed in two
              copies ("VOLET 1" / "VOLET 2") and an information page under the same title, number,
              data-protection notice and fraud warning; sections that each open a page with a numbered
              head (ReportLab, groff -ms, LaTeX); a five-page form whose pages end with
              "Signed: ______ Date: ______" above the footer; a form whose pages end with the same
              attestation and "(signature)" / "(date)" lines; tide tables with a note under each page's
              heading and a boxed warning above the footer; a code printout with "return result" right
              under the header on two of six pages.
  printouts   text printouts of a2ps and enscript (-G), whose header holds the file name set larger
              than the text; a Calc sheet printed with the default page style (header: the sheet's
              name, footer: "Page N"); WeasyPrint pages with 6.5-7 cm margins and the header and footer
              in the margin boxes (in their middle, or at their edge by the page's text).
  typeset     ordinary documents with headers and footers: groff -ms (through gropdf and through
              ps2pdf), -mm, -me, -mom, -man, texinfo, ReportLab canvas and platypus, an Impress
              presentation, beamer slides, a WeasyPrint page.

Each maker needs its tool; when a tool is missing its documents are left out with a line saying so.
The header and footer lines of each document are those the maker set there (its label file's
"running" rules, by text and band), its headings those it set as headings.
"""
import csv
import json
import os
import shutil
import subprocess
import sys
import tempfile

OUT = None
MADE = []

PROSE = [
    "The survey covered every bridge of the district, from the stone arches of the old town to the steel spans of the ring road.",
    "Each structure was inspected twice, once in the dry months and once after the autumn floods, by two engineers working apart.",
    "Where the two reports disagreed, a third inspection settled the matter and its findings were entered in the register.",
    "Most of the defects found were small: cracked render, loose railings, drains blocked by leaves and silt.",
    "A few were not, and the closure of the Mill Lane footbridge in March followed directly from the second inspection.",
    "The loads measured on the harbour bridge during the summer fair were well within the limits set when it was built.",
    "Traffic counts rose by a tenth over the year, most of the rise falling on the two bridges that carry the bypass.",
    "The budget for repairs was spent in full, and the work postponed from the previous year has now been completed.",
    "Residents raised the noise of the expansion joints at night, and the joints of the east viaduct were replaced in June.",
    "The coming year will bring the repainting of the swing bridge, which has not been painted since it was refurbished.",
    "Records of earlier repairs were incomplete for the oldest structures, and the archive of the county was searched for them.",
    "The inspection of the culverts, which the register had never listed, found two that need relining within five years.",
]


def prose(n, start=0):
    return " ".join(PROSE[(start + i) % len(PROSE)] for i in range(n))


def have(*tools):
    return all(shutil.which(t) for t in tools)


def skip(what, why):
    print("  %s: %s not installed, skipped" % (what, why))


def run(cmd, cwd=None, **kw):
    subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600, **kw)


def label(set_name, name, tool, about, running, headings, **extra):
    """Writes NAME.json beside NAME.pdf of the set's folder."""
    doc = {"pdf": name + ".pdf", "tool": tool, "about": about, "running": running, "headings": headings}
    doc.update(extra)
    with open(os.path.join(OUT, set_name, name + ".json"), "w") as f:
        json.dump(doc, f, indent=1, ensure_ascii=False)
    MADE.append((set_name, name))


def path(set_name, name, ext=".pdf"):
    return os.path.join(OUT, set_name, name + ext)


def band(side, n, text=None, pages=None):
    """A "running" rule: lines within n points of the page's top or bottom, with that text, on those pages."""
    r = {side: n}
    if text:
        r["text"] = text
    if pages:
        r["pages"] = pages
    return r


def top(n, text=None, pages=None):
    return band("top", n, text, pages)


def bottom(n, text=None, pages=None):
    return band("bottom", n, text, pages)


# ------------------------------------------------------------------ ReportLab

def reportlab_docs():
    try:
        from reportlab.lib.pagesizes import A4, LETTER
        from reportlab.pdfgen import canvas
        from reportlab.lib.utils import simpleSplit
    except ImportError:
        skip("ReportLab documents", "python3-reportlab")
        return

    def footer(c, width, margin, left, right):
        """Ends the page with a footer line: a text at the left margin, another at the right one."""
        c.setFont("Helvetica", 8)
        c.drawString(margin, 40, left)
        c.drawRightString(width - margin, 40, right)
        c.showPage()

    def flow(c, text, x, y, width, font="Helvetica", size=10, leading=13):
        c.setFont(font, size)
        for line in simpleSplit(text, font, size, width):
            c.drawString(x, y, line)
            y -= leading
        return y

    # A form printed in two copies and an information page, under the same title, number, notices.
    W, H = A4
    c = canvas.Canvas(path("repeated", "form-two-copies"), pagesize=A4, invariant=1)
    notice = ("La loi n° 78-17 du 6 janvier 1978 relative à l'informatique, aux fichiers et aux libertés s'applique aux "
              "réponses faites sur ce formulaire. Elle garantit un droit d'accès et de rectification pour les données vous "
              "concernant auprès de votre caisse d'assurance maladie.")
    fraud = ("La loi rend passible d'amende et/ou d'emprisonnement quiconque se rend coupable de fraudes ou de fausses "
             "déclarations (articles 313-1 à 313-3, 433-19, 441-1 et suivants du Code pénal).")
    for page in (1, 2, 3):
        c.setFont("Helvetica-Bold", 9)
        c.drawString(40, H - 40, "N° 14411*01")
        c.setFont("Helvetica-Bold", 16)
        c.drawCentredString(W / 2, H - 62, "ASSURANCES MALADIE ET MATERNITE")
        c.setFont("Helvetica", 11)
        c.drawCentredString(W / 2, H - 80, "DEMANDE DE REMBOURSEMENT DE SOINS")
        if page < 3:
            c.rect(W - 120, H - 52, 80, 22)
            c.setFont("Helvetica-Bold", 12)
            c.drawCentredString(W - 80, H - 45, "VOLET %d" % page)
            c.setFont("Helvetica", 9)
            c.drawString(40, H - 100, "à conserver par l'assuré" if page == 2 else "à adresser à votre caisse")
            y = H - 130
            for field in ("Nom : ______________________________", "Prénom : ___________________________",
                          "Numéro d'immatriculation : _____________________", "Adresse : ______________________________________",
                          "Date des soins : ____ / ____ / ______", "Montant payé : __________ euros",
                          "Nom du praticien : ____________________________", "Signature de l'assuré : __________________"):
                c.setFont("Helvetica", 10)
                c.drawString(60, y, field)
                y -= 26
            c.setFont("Helvetica-Bold", 10)
            c.drawString(60, y - 10, "Détail des actes")
            y -= 30
            for row in ("Consultation", "Visite", "Actes techniques", "Pharmacie", "Analyses"):
                c.setFont("Helvetica", 10)
                c.drawString(60, y, row)
                c.drawString(300, y, "__________ €")
                y -= 18
        else:
            c.setFont("Helvetica-Bold", 13)
            c.drawString(40, H - 120, "NOTICE D'INFORMATION")
            y = H - 145
            for k in range(4):
                y = flow(c, "Ce formulaire vous permet de demander le remboursement des soins que vous avez payés. " + prose(2, k), 40, y, W - 80) - 8
        c.setFont("Helvetica-Oblique", 7.5)
        y = flow(c, notice, 40, 130, W - 80, "Helvetica-Oblique", 7.5, 9.5)
        c.setFont("Helvetica-Bold", 7.5)
        flow(c, fraud, 40, y - 8, W - 80, "Helvetica-Bold", 7.5, 9.5)
        c.setFont("Helvetica", 8)
        c.drawRightString(W - 40, 30, "%d/3" % page)
        c.showPage()
    c.save()
    label("repeated", "form-two-copies", "reportlab canvas",
          "A form in two copies (VOLET 1, VOLET 2) and an information page: the same title, number, data-protection "
          "notice and fraud warning at the same place on every page; only the page counter runs.",
          [bottom(45, r"^\d/3$")],
          [{"text": "^ASSURANCES MALADIE ET MATERNITE$"}, {"text": "^NOTICE D'INFORMATION$"}])

    # Sections that each open a page with a numbered head, number and title drawn apart.
    c = canvas.Canvas(path("repeated", "numbered-sections"), pagesize=LETTER, invariant=1)
    W, H = LETTER
    heads = [("5.1", "Land Use and Recreation"), ("5.2", "Unavoidable Adverse Impacts"),
             ("5.3", "Irreversible and Irretrievable Commitment of Resources"),
             ("5.4", "Relationship between Short-term Uses and Long-term Productivity"), ("5.5", "Cumulative Effects")]
    for i, (num, title) in enumerate(heads):
        c.setFont("Helvetica", 8)
        c.drawString(72, H - 40, "Draft Environmental Impact Statement")
        c.drawRightString(W - 72, H - 40, "Harbour Bridge Replacement")
        c.setFont("Helvetica-Bold", 14)
        c.drawString(72, H - 90, num)
        c.drawString(112, H - 90, title)
        y = H - 120
        for k in range(5):
            y = flow(c, prose(3, i + k), 72, y, W - 144, size=11, leading=14.5) - 10
        c.setFont("Helvetica", 9)
        c.drawCentredString(W / 2, 40, "5-%d" % (i + 1))
        c.showPage()
    c.save()
    label("repeated", "numbered-sections", "reportlab canvas",
          "Each section opens a page with its numbered head (the number and the title drawn apart), under a running head and "
          "above a chapter-page number.",
          [top(50, "^Draft Environmental Impact Statement Harbour Bridge Replacement$"), bottom(50, r"^5-\d$")],
          [{"text": r"^5\.\d [A-Z]"}])

    # The same sections with no running head: each numbered head stands at the very top of its page.
    c = canvas.Canvas(path("repeated", "numbered-sections-top"), pagesize=LETTER, invariant=1)
    for i, (num, title) in enumerate(heads):
        c.setFont("Helvetica-Bold", 12)
        c.drawString(72, H - 40, num)
        c.drawString(108, H - 40, title)
        y = H - 64
        for k in range(5):
            y = flow(c, prose(3, 2 * i + k), 72, y, W - 144, size=11, leading=14.5) - 10
        c.setFont("Helvetica", 9)
        c.drawRightString(W - 72, 36, "5-%d" % (i + 1))
        c.showPage()
    c.save()
    label("repeated", "numbered-sections-top", "reportlab canvas",
          "Each section opens a page with its numbered head at the very top (number and title drawn apart, no running head); "
          "a chapter-page number below.",
          [bottom(50, r"^5-\d$")], [{"text": r"^5\.\d [A-Z]"}])

    # A five-page form whose every page ends with "Signed: ______ Date: ______" above the footer.
    c = canvas.Canvas(path("repeated", "signed-form"), pagesize=LETTER, invariant=1)
    parts = ["Computers and Screens", "Telephones", "Keys and Cards", "Tools", "Vehicles"]
    for i, part in enumerate(parts):
        c.setFont("Helvetica-Bold", 14)
        c.drawString(72, H - 80, "Equipment Inventory, Part %d: %s" % (i + 1, part))
        c.setFont("Helvetica", 10)
        c.drawString(72, H - 100, "List each item held by the employee on the last day of the quarter.")
        y = H - 130
        c.setFont("Helvetica-Bold", 10)
        for x, h in ((72, "Item"), (260, "Serial number"), (420, "Condition")):
            c.drawString(x, y, h)
        c.setFont("Helvetica", 10)
        for r in range(14):
            y -= 24
            c.drawString(72, y, "%s item %d" % (part.split()[0], r + 1))
            c.drawString(260, y, "SN-%04d-%02d" % (1000 + 37 * i + r, r))
            c.drawString(420, y, ("good", "worn", "damaged", "new")[(r + i) % 4])
        c.drawString(72, 96, "Signed: ______________________________   Date: ______________")
        footer(c, W, 72, "Form HR-7 (rev. 03/2026)", "Page %d of 5" % (i + 1))
    c.save()
    label("repeated", "signed-form", "reportlab canvas",
          "A five-page form whose every page ends with a signature line above the real footer.",
          [bottom(50, r"^Form HR-7 \(rev\. 03/2026\) Page \d of 5$")],
          [{"text": "^Equipment Inventory, Part"}])

    # A form whose pages each end with the same attestation and "(signature)" / "(date)" lines.
    c = canvas.Canvas(path("repeated", "attestation-form"), pagesize=A4, invariant=1)
    W, H = A4
    parts = ["Applicant", "Vessel", "Fishing Area", "Declarations"]
    for i, part in enumerate(parts):
        c.setFont("Helvetica-Bold", 14)
        c.drawString(56, H - 70, "Part %d. %s" % (i + 1, part))
        y = H - 100
        for k in range(10):
            c.setFont("Helvetica", 10)
            c.drawString(56, y, "%d.%d  %s" % (i + 1, k + 1, ["Full name", "Address", "Registration", "Length", "Home port",
                                                            "Gear", "Season", "Licence held before", "Reference", "Remarks"][k]))
            c.drawString(260, y, "______________________________________")
            y -= 28
        y = flow(c, prose(2, i), 56, y - 10, W - 112, size=10, leading=13)
        c.setFont("Helvetica", 10)
        c.drawString(56, 150, "I certify that the information given on this page is true and complete to the best of my knowledge.")
        c.drawString(56, 112, "______________________________")
        c.drawString(330, 112, "____________________")
        c.setFont("Helvetica", 8)
        c.drawString(56, 100, "(signature)")
        c.drawString(330, 100, "(date)")
        c.drawCentredString(W / 2, 36, "Application for a fishing licence - page %d" % (i + 1))
        c.showPage()
    c.save()
    label("repeated", "attestation-form", "reportlab canvas",
          "Each page ends with the same attestation sentence and the (signature) and (date) lines, above the footer.",
          [bottom(45, r"^Application for a fishing licence - page \d$")],
          [{"text": r"^Part \d\. "}])

    # Tide tables: a note under each page's heading and a boxed warning above the footer.
    c = canvas.Canvas(path("repeated", "tide-tables"), pagesize=A4, invariant=1)
    months = ["January", "February", "March", "April"]
    for i, month in enumerate(months):
        c.setFont("Helvetica-Bold", 16)
        c.drawString(56, H - 64, "Porthaven - %s 2027" % month)
        c.setFont("Helvetica-Oblique", 9)
        c.drawString(56, H - 80, "All times are local (UTC+1) and heights are in metres above chart datum.")
        y = H - 110
        c.setFont("Helvetica-Bold", 9)
        for x, h in ((56, "Day"), (110, "High water"), (190, "Height"), (260, "Low water"), (340, "Height"),
                     (410, "High water"), (490, "Height")):
            c.drawString(x, y, h)
        c.setFont("Helvetica", 9)
        for d in range(28):
            y -= 19
            m = (d * 50 + i * 37) % 720
            row = ["%2d" % (d + 1), "%02d:%02d" % (m // 60, m % 60), "%.1f" % (4.2 + (d % 5) / 10),
                   "%02d:%02d" % ((m + 372) // 60 % 24, (m + 372) % 60), "%.1f" % (0.8 + (d % 3) / 10),
                   "%02d:%02d" % ((m + 745) // 60 % 24, (m + 745) % 60), "%.1f" % (4.0 + (d % 4) / 10)]
            for x, v in zip((56, 110, 190, 260, 340, 410, 490), row):
                c.drawString(x, y, v)
        c.rect(56, 70, W - 112, 34)
        c.setFont("Helvetica-Bold", 9)
        c.drawString(64, 90, "WARNING: Predictions do not allow for surge or unusual weather.")
        c.setFont("Helvetica", 9)
        c.drawString(64, 78, "Check the harbour master's notices before sailing.")
        footer(c, W, 56, "Porthaven Harbour Authority - Tide Tables 2027", "%d" % (i + 3))
    c.save()
    label("repeated", "tide-tables", "reportlab canvas",
          "Tide tables: a note under each page's heading and a boxed warning above the footer, repeated on purpose.",
          [bottom(50, r"^Porthaven Harbour Authority - Tide Tables 2027 \d+$")],
          [{"text": r"^Porthaven - \w+ 2027$"}])

    # A report on the canvas: a header and footer drawn on every page.
    W, H = LETTER
    c = canvas.Canvas(path("typeset", "reportlab-canvas"), pagesize=LETTER, invariant=1)
    for i in range(4):
        c.setFont("Helvetica", 9)
        c.drawString(72, H - 42, "District Bridge Survey 2026")
        c.drawRightString(W - 72, H - 42, "Annual report")
        c.line(72, H - 48, W - 72, H - 48)
        y = H - 90
        if i % 2 == 0:
            c.setFont("Helvetica-Bold", 15)
            c.drawString(72, y, ["Summary", "Inspections", "Repairs", "Outlook"][i])
            y -= 26
        for k in range(6):
            y = flow(c, prose(3, i * 2 + k), 72, y, W - 144, size=10.5, leading=14) - 8
            if y < 130:
                break
        c.setFont("Helvetica", 9)
        c.drawCentredString(W / 2, 40, "- %d -" % (i + 1))
        c.showPage()
    c.save()
    label("typeset", "reportlab-canvas", "reportlab canvas", "A report with a header (title and a rule) and a page number drawn on every page.",
          [top(50, "^District Bridge Survey 2026 Annual report$"), bottom(50, r"^- \d -$")],
          [{"text": "^(Summary|Inspections|Repairs|Outlook)$"}])

    # Platypus with onPage callbacks.
    from reportlab.platypus import SimpleDocTemplate, Paragraph, Spacer, Table
    from reportlab.lib.styles import getSampleStyleSheet

    def on_page(cv, doc):
        cv.saveState()
        cv.setFont("Helvetica", 8)
        cv.drawString(72, LETTER[1] - 40, "Northwind Trading Company")
        cv.drawRightString(LETTER[0] - 72, LETTER[1] - 40, "Quarterly review, third quarter")
        cv.drawString(72, 36, "Confidential: for the board only")
        cv.drawRightString(LETTER[0] - 72, 36, "Page %d" % doc.page)
        cv.restoreState()

    styles = getSampleStyleSheet()
    story = []
    for k, head in enumerate(["Overview", "Sales by Region", "Costs", "Staff", "Plans for the Next Quarter"]):
        story.append(Paragraph(head, styles["Heading1"]))
        for j in range(3):
            story.append(Paragraph(prose(4, k + j), styles["BodyText"]))
        if k == 1:
            story.append(Table([["Region", "Sales", "Change"], ["North", "1,204", "+4%"], ["South", "987", "-2%"],
                                ["East", "1,530", "+9%"], ["West", "642", "+1%"]]))
        story.append(Spacer(1, 12))
    doc = SimpleDocTemplate(path("typeset", "reportlab-platypus"), pagesize=LETTER, invariant=1)
    doc.build(story, onFirstPage=on_page, onLaterPages=on_page)
    label("typeset", "reportlab-platypus", "reportlab platypus", "A flowing report whose header and footer an onPage callback draws.",
          [top(50, "^Northwind Trading Company Quarterly review, third quarter$"),
           bottom(45, r"^Confidential: for the board only Page \d+$")],
          [{"text": "^(Overview|Sales by Region|Costs|Staff|Plans for the Next Quarter)$"}])


# ------------------------------------------------------------------ groff

def groff_docs():
    if not have("groff"):
        skip("groff documents", "groff")
        return
    gropdf = subprocess.run(["groff", "-Tpdf", "-ms"], input=b".LP\nx\n", stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL).stdout.startswith(b"%PDF")
    body = "\n".join(".PP\n" + prose(4, k) for k in range(14))

    def make(set_name, name, macros, text, tool, about, running, headings, via_ps=False):
        src = path(set_name, name, ".roff")
        with open(src, "w") as f:
            f.write(text)
        out = path(set_name, name)
        if via_ps or not gropdf:
            if not have("ps2pdf"):
                skip(name, "ps2pdf (ghostscript)")
                return
            with open(path(set_name, name, ".ps"), "wb") as ps:
                subprocess.run(["groff", "-Tps", macros, src], stdout=ps, stderr=subprocess.DEVNULL, check=True, timeout=300)
            run(["ps2pdf", path(set_name, name, ".ps"), out])
            os.remove(path(set_name, name, ".ps"))
            tool += " -Tps, ps2pdf"
        else:
            with open(out, "wb") as pdf:
                subprocess.run(["groff", "-Tpdf", macros, src], stdout=pdf, stderr=subprocess.DEVNULL, check=True, timeout=300)
            tool += " -Tpdf"
        os.remove(src)
        label(set_name, name, tool, about, running, headings)

    ms = (".ds LH Bridge Survey\n.ds CH\n.ds RH Page %\n.ds LF District Council\n.ds CF\n.ds RF Draft\n"
          ".TL\nThe State of the District's Bridges\n.AU\nA. Writer\n.NH\nIntroduction\n" + body +
          "\n.NH\nMethod\n" + body + "\n.NH 2\nDetails\n" + body + "\n")
    for name, ps in (("groff-ms", False), ("groff-ms-ps2pdf", True)):
        make("typeset", name, "-ms", ms, "groff -ms", "groff -ms: left header, right page number from page 2, left and right footer.",
             [top(110, r"^Bridge Survey Page \d+$"), bottom(110, "^District Council Draft$")],
             [{"text": r"^\d+\.( \d+\.)? (Introduction|Method|Details)$"}, {"text": "^The State of the District.s Bridges$"}],
             via_ps=ps)

    # groff -ms: numbered sections that each open a page
    nh = ".ds LH Draft Environmental Impact Statement\n.ds CH\n.ds RH 5-%\n.ds CF\n"
    for k, title in enumerate(["Land Use and Recreation", "Unavoidable Adverse Impacts",
                               "Irreversible and Irretrievable Commitment of Resources", "Cumulative Effects"]):
        nh += (".bp\n.NH 2\n" if k else ".NH S 5 1\n") + title + "\n" + "\n".join(".PP\n" + prose(3, k + j) for j in range(4)) + "\n"
    make("repeated", "numbered-sections-ms", "-ms", nh, "groff -ms",
         "groff -ms: each numbered head (.NH 2, 5.1 to 5.4) opens a page; header and page number run.",
         [top(110, r"^Draft Environmental Impact Statement( 5-\d)?$")],
         [{"text": r"^5\.\d\. [A-Z]"}])

    mm = (".PH \"'Harbour Authority''Minutes'\"\n.PF \"''- \\\\\\\\nP -''\"\n.H 1 \"Present\"\n" + body[:1500] +
          "\n.H 1 \"Matters Arising\"\n" + body + "\n.H 2 \"Moorings\"\n" + body[:3000] + "\n")
    make("typeset", "groff-mm", "-mm", mm, "groff -mm", "groff -mm: page header (.PH) and footer (.PF) with the page number.",
         [top(110, "^Harbour Authority Minutes$"), bottom(110, r"^- ?\d+ ?-$")],
         [{"text": r"^\d+\.(\d+)? +(Present|Matters Arising|Moorings)$"}])

    me = (".he 'Field Notes''%'\n.fo ''Porthaven Naturalists'''\n.sh 1 \"Birds of the Estuary\"\n" +
          body.replace(".PP", ".pp") + "\n.sh 1 \"Plants of the Dunes\"\n" + body.replace(".PP", ".pp")[:4000] + "\n")
    make("typeset", "groff-me", "-me", me, "groff -me", "groff -me: header (.he) with the page number, footer (.fo).",
         [top(110, r"^Field Notes \d+$"), bottom(110, "^Porthaven Naturalists$")],
         [{"text": r"^\d+\. +(Birds of the Estuary|Plants of the Dunes)$"}])

    mom = (".TITLE \"A Walk along the Coast\"\n.AUTHOR \"A. Writer\"\n.DOCTYPE DEFAULT\n.PRINTSTYLE TYPESET\n"
           ".HEADER_LEFT \"A. Writer\"\n.HEADER_CENTER \"A Walk along the Coast\"\n.START\n"
           ".HEADING 1 \"The Harbour\"\n" + body.replace(".PP", ".PP") + "\n.HEADING 1 \"The Cliffs\"\n" + body[:5000] + "\n")
    make("typeset", "groff-mom", "-mom", mom, "groff -mom", "groff -mom: header with author, title and page number, page number at the foot of page 1.",
         [top(110, r"^A\. Writer A Walk along the Coast A WALK ALONG THE COAST$"), bottom(110, r"^-\d+-$")],
         [{"text": "^(The Harbour|The Cliffs)$"}, {"text": "^A Walk along the Coast$", "pages": "1"}])

    man = (".TH HARBOUR 1 \"March 2026\" \"harbour 2.4\" \"User Commands\"\n.SH NAME\nharbour \\- list the tides of a port\n"
           ".SH SYNOPSIS\n.B harbour\n[\\fIOPTION\\fR]... \\fIPORT\\fR\n.SH DESCRIPTION\n" +
           "\n".join(".PP\n" + prose(3, k) for k in range(8)) + "\n.SH OPTIONS\n" +
           "\n".join(".TP\n.B \\-%s\n%s" % (o, prose(1, i)) for i, o in enumerate("abcdefghijklmnopqrstu")) +
           "\n.SH \"SEE ALSO\"\ntide(5)\n")
    make("typeset", "groff-man", "-man", man, "groff -man", "A manual page: header HARBOUR(1) User Commands HARBOUR(1), footer with version, date and page number.",
         [top(110, r"^HARBOUR\(1\) User Commands HARBOUR\(1\)$"), bottom(110, r"^harbour 2\.4 March 2026 \d+$")],
         [{"text": "^(NAME|SYNOPSIS|DESCRIPTION|OPTIONS|SEE ALSO)$"}])


# ------------------------------------------------------------------ text printouts

CODE_FUNC = '''def {name}(values, limit={n}):
    """Returns the values of {name} under the limit."""
    result = []
    for value in values:
        if value < limit:
            result.append(value * {n})
'''


def code_file(lines_per_page, pages, returns_at_top):
    """Python code of pages * lines_per_page lines; the first line of each page listed is '    return result'."""
    out = ["# tides.py: sums of the tides", ""]
    k = 0
    while len(out) < lines_per_page * pages:
        page_end = (len(out) // lines_per_page + 1) * lines_per_page
        func = CODE_FUNC.format(name="level_%d" % k, n=k + 2).splitlines()
        k += 1
        room = page_end - len(out)
        if page_end // lines_per_page + 1 in returns_at_top and room < len(func) + 8:
            # this function's body runs to the foot of the page, and its return opens the next page
            func += ["            count += 1"] * (room - len(func))
        elif room == len(func):
            # elsewhere no return stands at the head of a page
            out.append("")
        out += func + ["    return result", ""]
    return "\n".join(out[:lines_per_page * pages]) + "\n"


def printout_docs(tmp):
    if not have("ps2pdf"):
        skip("a2ps and enscript printouts", "ps2pdf (ghostscript)")
        return
    text = os.path.join(tmp, "harbour-notes.txt")
    with open(text, "w") as f:
        for k in range(90):
            f.write("%3d. %s\n" % (k + 1, PROSE[k % len(PROSE)][:70]))
            f.write("     " + PROSE[(k + 3) % len(PROSE)][:70] + "\n\n")
    code = os.path.join(tmp, "tides.py")
    if have("enscript"):
        # the code printout: 60 lines a page, "return result" the first line of pages 2 and 5
        with open(code, "w") as f:
            f.write(code_file(60, 6, (2, 5)))
        ps = os.path.join(tmp, "code.ps")
        run(["enscript", "-q", "-L", "60", "-o", ps, "tides.py"], cwd=tmp)
        run(["ps2pdf", ps, path("repeated", "code-printout")])
        label("repeated", "code-printout", "enscript (plain header), ps2pdf",
              "A code printout whose header is the file name, date and page; the code line 'return result' stands right under "
              "the header on pages 2 and 5.",
              [top(52)], [])
        for name, src in (("enscript-gaudy-code", code), ("enscript-gaudy-text", text)):
            ps = os.path.join(tmp, name + ".ps")
            run(["enscript", "-q", "-G", "-o", ps, os.path.basename(src)], cwd=tmp)
            run(["ps2pdf", ps, path("printouts", name)])
            label("printouts", name, "enscript -G, ps2pdf",
                  "An enscript -G printout: the header holds the date and time, the file name set larger than the text and the page number.",
                  [top(75)], [])
    else:
        skip("enscript printouts", "enscript")
    if have("a2ps"):
        if not os.path.exists(code):
            with open(code, "w") as f:
                f.write(code_file(60, 6, (2, 5)))
        for name, src, opts in (("a2ps-code", code, []), ("a2ps-text", text, []), ("a2ps-text-1up", text, ["-1"])):
            ps = os.path.join(tmp, name + ".ps")
            run(["a2ps", "-q", "-o", ps] + opts + [os.path.basename(src)], cwd=tmp)
            run(["ps2pdf", ps, path("printouts", name)])
            label("printouts", name, "a2ps %s, ps2pdf" % " ".join(opts),
                  "An a2ps printout: each page's header holds the date, the file name set larger than the text and Page N/M; "
                  "the sheet's footer the date, file name and page count.",
                  [top(58.5), bottom(40)], [])
    else:
        skip("a2ps printouts", "a2ps")


# ------------------------------------------------------------------ LibreOffice

def office_docs(tmp):
    soffice = shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        skip("Calc and Impress documents", "LibreOffice (libreoffice-calc, libreoffice-impress)")
        return
    profile = "file://" + os.path.join(tmp, "lo-profile")

    def convert(src, set_name, name):
        run([soffice, "-env:UserInstallation=" + profile, "--headless", "--convert-to", "pdf", "--outdir", tmp, src])
        shutil.move(os.path.splitext(src)[0] + ".pdf", path(set_name, name))

    calc = os.path.join(tmp, "readings.csv")
    with open(calc, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["Date", "Station", "High water", "Low water", "Range", "Wind", "Observer"])
        for d in range(160):
            w.writerow(["2026-%02d-%02d" % (d // 28 + 1, d % 28 + 1), ["Porthaven", "Mill Quay", "North Pier"][d % 3],
                        "%.2f" % (4.1 + (d % 7) / 10), "%.2f" % (0.7 + (d % 5) / 10), "%.2f" % (3.4 + (d % 3) / 10),
                        ["N", "NE", "E", "SE", "S", "SW", "W", "NW"][d % 8], ["J. Tamsin", "R. Penrose", "M. Hale"][d % 3]])
    crew = os.path.join(tmp, "Sheet1.csv")
    with open(crew, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["Name", "Role"])
        for i in range(150):
            w.writerow(["Member %d" % (i + 1), ["Skipper", "Crew", "Harbour master", "Pilot"][i % 4]])
    if os.path.exists("/usr/lib/libreoffice/program/libsclo.so"):
        for src, name, sheet in ((calc, "calc-default-style", "readings"), (crew, "calc-sheet1", "Sheet1")):
            convert(src, "printouts", name)
            label("printouts", name, "LibreOffice Calc (CSV, headless --convert-to pdf)",
                  "A sheet over several pages with the default page style: the sheet's name (%s) as header, Page N as footer." % sheet,
                  [top(90, "^%s$" % sheet), bottom(90, r"^Page \d+$")], [])
    else:
        skip("Calc printout", "libreoffice-calc")
    if os.path.exists("/usr/lib/libreoffice/program/libsdlo.so"):
        src = os.path.join(tmp, "review.fodp")
        with open(src, "w") as f:
            f.write(impress_document())
        convert(src, "typeset", "impress-slides")
        label("typeset", "impress-slides", "LibreOffice Impress (flat ODP, headless --convert-to pdf)",
              "Slides whose master shows a footer text, the date and the slide number.",
              [bottom(60, r"^(Northwind quarterly review|16 December 2026|\d+)( |$)")],
              [{"text": "^(Quarterly Review|Sales|Costs|Staff|Next Steps)$"}])
    else:
        skip("Impress slides", "libreoffice-impress")


def impress_document():
    slides = [("Quarterly Review", ["Third quarter of 2026", "Prepared for the board"]),
              ("Sales", ["North up four per cent", "South down two per cent", "East up nine per cent"]),
              ("Costs", ["Fuel costs fell in the quarter", "Wages rose with the new agreement"]),
              ("Staff", ["Two new engineers joined", "The harbour office moved to Mill Quay"]),
              ("Next Steps", ["Repaint the swing bridge", "Reline two culverts", "Review the budget in January"])]
    pages = []
    for i, (title, points) in enumerate(slides):
        items = "".join("<text:list-item><text:p>%s</text:p></text:list-item>" % p for p in points)
        pages.append(
            '<draw:page draw:name="page%d" draw:style-name="dp1" draw:master-page-name="Default" presentation:use-footer-name="ftr1" '
            'presentation:use-date-time-name="dtd1">'
            '<draw:frame presentation:style-name="pr1" draw:layer="layout" svg:width="25cm" svg:height="3cm" svg:x="1.5cm" svg:y="1cm" '
            'presentation:class="title"><draw:text-box><text:p>%s</text:p></draw:text-box></draw:frame>'
            '<draw:frame presentation:style-name="pr2" draw:layer="layout" svg:width="25cm" svg:height="9cm" svg:x="1.5cm" svg:y="4.5cm" '
            'presentation:class="outline"><draw:text-box><text:list>%s</text:list></draw:text-box></draw:frame></draw:page>'
            % (i + 1, title, items))
    return """<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:styles>
 <style:style style:name="Default-title" style:family="presentation"><style:text-properties fo:font-size="32pt" fo:font-weight="bold"/></style:style>
 <style:style style:name="Default-outline1" style:family="presentation"><style:text-properties fo:font-size="24pt"/></style:style>
</office:styles>
<office:automatic-styles>
 <style:page-layout style:name="PM1"><style:page-layout-properties fo:margin-top="0cm" fo:margin-bottom="0cm" fo:margin-left="0cm" fo:margin-right="0cm" fo:page-width="28cm" fo:page-height="15.75cm" style:print-orientation="landscape"/></style:page-layout>
 <style:style style:name="dp1" style:family="drawing-page"><style:drawing-page-properties presentation:display-footer="true" presentation:display-page-number="true" presentation:display-date-time="true"/></style:style>
 <style:style style:name="pr1" style:family="presentation" style:parent-style-name="Default-title"/>
 <style:style style:name="pr2" style:family="presentation" style:parent-style-name="Default-outline1"/>
 <style:style style:name="pr3" style:family="presentation"><style:text-properties fo:font-size="12pt"/></style:style>
</office:automatic-styles>
<office:master-styles>
 <style:master-page style:name="Default" style:page-layout-name="PM1">
  <draw:frame presentation:style-name="pr3" draw:layer="backgroundobjects" svg:width="8cm" svg:height="1cm" svg:x="1.5cm" svg:y="14.2cm" presentation:class="date-time"><draw:text-box><text:p><presentation:date-time/></text:p></draw:text-box></draw:frame>
  <draw:frame presentation:style-name="pr3" draw:layer="backgroundobjects" svg:width="9cm" svg:height="1cm" svg:x="9.5cm" svg:y="14.2cm" presentation:class="footer"><draw:text-box><text:p><presentation:footer/></text:p></draw:text-box></draw:frame>
  <draw:frame presentation:style-name="pr3" draw:layer="backgroundobjects" svg:width="8cm" svg:height="1cm" svg:x="18.5cm" svg:y="14.2cm" presentation:class="page-number"><draw:text-box><text:p><text:page-number>&lt;number&gt;</text:page-number></text:p></draw:text-box></draw:frame>
 </style:master-page>
</office:master-styles>
<office:body><office:presentation>
<presentation:footer-decl presentation:name="ftr1">Northwind quarterly review</presentation:footer-decl>
<presentation:date-time-decl presentation:name="dtd1" presentation:source="fixed">16 December 2026</presentation:date-time-decl>
%s
</office:presentation></office:body></office:document>
""" % "\n".join(pages)


# ------------------------------------------------------------------ WeasyPrint

def weasy_docs(tmp):
    try:
        import weasyprint
    except ImportError:
        weasyprint = None
    if weasyprint is None and not have("weasyprint"):
        skip("WeasyPrint pages", "weasyprint (python3-weasyprint)")
        return

    def html(margins, head, foot, by_text=False):
        body = "".join("<h2>%s</h2>%s" % (h, "".join("<p>%s</p>" % prose(3, k + j) for j in range(4)))
                       for k, h in enumerate(["Arrival", "The Town", "The Harbour", "Leaving"]))
        # by_text: the margin boxes' text stands at their edge by the page's text, not in their middle
        top_align, foot_align = ("; vertical-align: bottom", "; vertical-align: top") if by_text else ("", "")
        return ("<html><head><style>@page { size: A4; margin: %s; @top-center { content: \"%s\"; font-size: 9pt%s }"
                " @bottom-right { content: \"%s \" counter(page) \" of \" counter(pages); font-size: 9pt%s } }"
                " body { font-family: serif; font-size: 11pt } h1 { font-size: 20pt } h2 { font-size: 14pt }</style></head>"
                "<body><h1>A Week in Porthaven</h1>%s</body></html>" % (margins, head, top_align, foot, foot_align, body))

    for name, set_name, margins, by_text, about in (
            ("weasyprint-wide-margins", "printouts", "6.5cm 7cm", False, "A page with 6.5 cm margins at the head and foot and 7 cm at the sides, its header and footer in the margin boxes."),
            ("weasyprint-7cm-margins", "printouts", "7cm", False, "A page with 7 cm margins all round, its header and footer in the margin boxes."),
            ("weasyprint-7cm-by-text", "printouts", "7cm", True, "A page with 7 cm margins all round, its header and footer in the margin boxes at their edge by the text."),
            ("weasyprint", "typeset", "2cm", False, "A page with 2 cm margins, its header and footer in the margin boxes.")):
        src = os.path.join(tmp, name + ".html")
        with open(src, "w") as f:
            f.write(html(margins, "Porthaven Visitors' Guide", "Page", by_text))
        if weasyprint is not None:
            weasyprint.HTML(filename=src).write_pdf(path(set_name, name))
        else:
            run(["weasyprint", src, path(set_name, name)])
        band = 210 if margins != "2cm" else 60
        label(set_name, name, "WeasyPrint (CSS paged media)", about,
              [top(band, "^Porthaven Visitors' Guide$"), bottom(band, r"^Page \d+ of \d+$")],
              [{"text": "^(A Week in Porthaven|Arrival|The Town|The Harbour|Leaving)$"}])


# ------------------------------------------------------------------ TeX

def tex_docs(tmp):
    if have("texi2pdf") and have("pdftex"):
        src = os.path.join(tmp, "harbour.texi")
        chapters = "".join("@node %s\n@chapter %s\n%s\n@section %s notes\n%s\n" % (c, c, "\n\n".join(prose(4, k + j) for j in range(6)), c,
                                                                               "\n\n".join(prose(3, k + j) for j in range(5)))
                           for k, c in enumerate(["Moorings", "Charges", "Safety"]))
        with open(src, "w") as f:
            f.write("\\input texinfo\n@setfilename harbour.info\n@settitle Harbour Handbook\n@headings double\n"
                    "@titlepage\n@title Harbour Handbook\n@author Porthaven Harbour Authority\n@end titlepage\n@contents\n"
                    "@node Top\n@top Harbour Handbook\n@menu\n* Moorings::\n* Charges::\n* Safety::\n@end menu\n" + chapters + "@bye\n")
        try:
            run(["texi2pdf", "--batch", "-q", "-o", path("typeset", "texinfo"), src], cwd=tmp)
            label("typeset", "texinfo", "texi2pdf", "A texinfo manual with @headings double: chapter name and page number above the text.",
                  [top(80, r"^(\d+ )?(Harbour Handbook|Chapter \d+: \w+)( \d+)?$"), top(80, r"^([ivx]+|\d+)$")],
                  [{"text": r"^\d+(\.\d+)? +(Moorings|Charges|Safety)( notes)?$"}, {"text": "^Harbour Handbook$", "pages": "1"},
                   {"text": "^Table of Contents$"}])
        except subprocess.CalledProcessError:
            print("  texinfo manual: texi2pdf failed, skipped")
    else:
        skip("texinfo manual", "texinfo with TeX (texinfo, texlive-base)")
    if not have("pdflatex"):
        skip("beamer slides and LaTeX sections", "pdflatex (texlive-latex-recommended, texlive-latex-extra)")
        return

    def latex(name, set_name, text):
        with open(os.path.join(tmp, name + ".tex"), "w") as f:
            f.write(text)
        for _ in range(2):
            subprocess.run(["pdflatex", "-interaction=batchmode", name + ".tex"], cwd=tmp, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300)
        if not os.path.exists(os.path.join(tmp, name + ".pdf")):
            return False
        shutil.move(os.path.join(tmp, name + ".pdf"), path(set_name, name))
        return True

    frames = "".join("\\begin{frame}{%s}\\begin{itemize}\\item %s\\item %s\\item %s\\end{itemize}\\end{frame}\n"
                     % (t, PROSE[k][:60], PROSE[k + 1][:60], PROSE[k + 2][:60]) for k, t in enumerate(["Where We Stand", "Inspections", "Repairs", "Budget", "Next Year"]))
    if latex("beamer", "typeset", "\\documentclass{beamer}\\usetheme{Madrid}\\title{District Bridge Survey}\\author{A. Writer}"
             "\\institute{District Council}\\date{16 December 2026}\\begin{document}\\frame{\\titlepage}\n" + frames + "\\end{document}\n"):
        label("typeset", "beamer", "pdflatex, beamer (Madrid theme)",
              "Slides whose footline holds author, institute, title, date and slide number.",
              [bottom(14)], [{"text": "^(Where We Stand|Inspections|Repairs|Budget|Next Year)$"}, {"text": "^District Bridge Survey$", "pages": "1"}])
    else:
        print("  beamer slides: pdflatex failed, skipped")
    secs = "".join("%s\\subsection{%s}\\lipsum[%d-%d]\n" % ("\\clearpage" if k else "", t, 3 * k + 1, 3 * k + 4)
                   for k, t in enumerate(["Land Use and Recreation", "Unavoidable Adverse Impacts",
                                          "Irreversible and Irretrievable Commitment of Resources", "Cumulative Effects"]))
    if have("kpsewhich") and subprocess.run(["kpsewhich", "lipsum.sty", "fancyhdr.sty"], stdout=subprocess.PIPE).stdout.count(b"\n") == 2:
        ok = latex("numbered-sections-latex", "repeated",
                   "\\documentclass{article}\\usepackage{lipsum,fancyhdr}\\pagestyle{fancy}\\fancyhf{}\\lhead{Draft Environmental Impact Statement}"
                   "\\rhead{Chapter 5}\\cfoot{5-\\thepage}\\setcounter{section}{5}\\renewcommand{\\thesubsection}{5.\\arabic{subsection}}"
                   "\\begin{document}\n" + secs + "\\end{document}\n")
        if ok:
            label("repeated", "numbered-sections-latex", "pdflatex, fancyhdr",
                  "Each numbered subsection (5.1 to 5.4) opens a page under a running head, above a chapter-page number.",
                  [top(110, "^Draft Environmental Impact Statement Chapter 5$"), bottom(160, r"^5-\d$")],
                  [{"text": r"^5\.\d [A-Z]"}])
    else:
        skip("LaTeX numbered sections", "lipsum and fancyhdr (texlive-latex-extra)")


def main():
    global OUT
    # Debian's python3-reportlab and python3-weasyprint live in the system's Python, which another python3 on the path may not see
    try:
        import reportlab  # noqa: F401
    except ImportError:
        if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3") \
                and not os.environ.get("BENCH_RUNNING_REEXEC"):
            os.environ["BENCH_RUNNING_REEXEC"] = "1"
            os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    OUT = os.path.abspath(sys.argv[1])
    titles = {"repeated": "Made for the purpose: content that repeats (form copies, numbered section heads, signature and attestation lines, tide tables, a code printout)",
              "printouts": "Made for the purpose: text printouts (a2ps, enscript -G), a Calc sheet, headers and footers in wide margins",
              "typeset": "Made for the purpose: documents with headers and footers (groff, texinfo, ReportLab, Impress, beamer, WeasyPrint)"}
    for s, t in titles.items():
        os.makedirs(os.path.join(OUT, s), exist_ok=True)
        with open(os.path.join(OUT, s, "_set.json"), "w") as f:
            json.dump({"title": t}, f)
    tmp = tempfile.mkdtemp(prefix="bench-running-")
    try:
        for maker in (reportlab_docs, groff_docs, lambda: printout_docs(tmp), lambda: office_docs(tmp), lambda: weasy_docs(tmp),
                      lambda: tex_docs(tmp)):
            try:
                maker()
            except Exception as e:  # one tool failing leaves the others' documents
                print("  a maker failed: %s" % e)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("  %d documents made" % len(MADE))


if __name__ == "__main__":
    main()
