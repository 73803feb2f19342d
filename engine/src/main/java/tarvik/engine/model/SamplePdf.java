package tarvik.engine.model;

import java.io.IOException;
import java.io.InputStream;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDPageContentStream;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.common.PDStream;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.pdmodel.font.PDType0Font;
import tarvik.engine.EngineException;
import tarvik.engine.pdf.PdfFiles;
import tarvik.engine.pdf.TextStrings;

/**
 * The sample document: a two-page Fall 2026 course syllabus on US Letter,
 * tagged, with embedded DejaVu fonts (bundled with the engine), and with a few
 * faults left in on purpose so that every editor of the studio has work:
 * schedule-table header cells without /Scope, a figure without /Alt, a text
 * field without a tooltip that no Form element tags, an untagged running
 * header and page numbers, no XMP metadata and no DisplayDocTitle.
 * The bytes are the same on every call.
 */
final class SamplePdf {
    private static final float LEFT = 72;
    private static final float RIGHT = 540;
    private static final float BODY = 11;

    private SamplePdf() {}

    static void write(String outputPath) throws EngineException {
        byte[] bytes;
        try {
            bytes = build();
        } catch (IOException e) {
            throw new EngineException("Could not build the sample document: " + e.getMessage());
        }
        PdfFiles.writeAtomically(outputPath, out -> out.write(bytes));
    }

    /** Builds the whole document in memory. */
    static byte[] build() throws IOException {
        try (PDDocument doc = new PDDocument()) {
            doc.setVersion(1.7f);
            Builder b = new Builder(doc);
            b.pageOne();
            b.pageTwo();
            b.finish();
            java.io.ByteArrayOutputStream out = new java.io.ByteArrayOutputStream();
            doc.save(out);
            return withoutCidSets(out.toByteArray());
        }
    }

    /**
     * The subset fonts' /CIDSet streams are optional and PDFBox does not list
     * every CID in them; a second pass drops them so that the sample's only
     * faults are the ones it is meant to have.
     */
    private static byte[] withoutCidSets(byte[] pdf) throws IOException {
        try (PDDocument doc = PDDocument.load(pdf)) {
            for (PDPage page : doc.getPages()) {
                COSDictionary fonts = page.getResources() == null ? null
                        : (COSDictionary) page.getResources().getCOSObject().getDictionaryObject(COSName.FONT);
                if (fonts == null) continue;
                for (COSName name : fonts.keySet()) {
                    COSBase font = fonts.getDictionaryObject(name);
                    if (!(font instanceof COSDictionary)) continue;
                    COSBase desc = ((COSDictionary) font).getDictionaryObject(COSName.DESCENDANT_FONTS);
                    if (!(desc instanceof COSArray) || ((COSArray) desc).size() == 0) continue;
                    COSBase cid = ((COSArray) desc).getObject(0);
                    if (!(cid instanceof COSDictionary)) continue;
                    COSBase fd = ((COSDictionary) cid).getDictionaryObject(COSName.FONT_DESC);
                    if (fd instanceof COSDictionary) ((COSDictionary) fd).removeItem(COSName.CID_SET);
                }
            }
            java.io.ByteArrayOutputStream out = new java.io.ByteArrayOutputStream();
            doc.save(out);
            return out.toByteArray();
        }
    }

    private static final class Builder {
        final PDDocument doc;
        final PDFont regular;
        final PDFont bold;
        final COSDictionary root = new COSDictionary();
        final COSDictionary document;
        final COSArray parentTreeNums = new COSArray();
        PDPage page;
        PDPageContentStream cs;
        COSArray pageElems;
        int mcid;
        float y;

        Builder(PDDocument doc) throws IOException {
            this.doc = doc;
            regular = load("DejaVuSans.ttf");
            bold = load("DejaVuSans-Bold.ttf");
            root.setItem(COSName.TYPE, COSName.STRUCT_TREE_ROOT);
            root.setItem(COSName.K, new COSArray());
            document = element("Document", root);
        }

        private PDFont load(String name) throws IOException {
            try (InputStream in = SamplePdf.class.getResourceAsStream("fonts/" + name)) {
                if (in == null) throw new IOException("font " + name + " is missing from the engine");
                return PDType0Font.load(doc, in, true);
            }
        }

        COSDictionary element(String type, COSDictionary parent) {
            COSDictionary d = new COSDictionary();
            d.setItem(COSName.TYPE, COSName.getPDFName("StructElem"));
            d.setItem(COSName.S, COSName.getPDFName(type));
            d.setItem(COSName.P, parent);
            if (page != null) d.setItem(COSName.PG, page.getCOSObject());
            d.setItem(COSName.K, new COSArray());
            ((COSArray) parent.getDictionaryObject(COSName.K)).add(d);
            return d;
        }

        /** Opens marked content for a new MCID of {@code elem}. */
        void begin(COSDictionary elem) throws IOException {
            int id = mcid++;
            ((COSArray) elem.getDictionaryObject(COSName.K)).add(COSInteger.get(id));
            pageElems.add(elem);
            String tag = ((COSName) elem.getDictionaryObject(COSName.S)).getName();
            cs.appendRawCommands("/" + tag + " <</MCID " + id + ">> BDC\n");
        }

        void end() throws IOException {
            cs.appendRawCommands("EMC\n");
        }

        void newPage(int number) throws IOException {
            closePage();
            page = new PDPage(PDRectangle.LETTER);
            doc.addPage(page);
            page.getCOSObject().setInt(COSName.STRUCT_PARENTS, number - 1);
            pageElems = new COSArray();
            parentTreeNums.add(COSInteger.get(number - 1));
            parentTreeNums.add(pageElems);
            mcid = 0;
            cs = new PDPageContentStream(doc, page);
            pageNumber = number;
            // Running header: left untagged on purpose.
            text(regular, 9, LEFT, 760, "CS 101 · Introduction to Computer Science · Fall 2026", 0.35f);
            y = 720;
        }

        int pageNumber;

        void closePage() throws IOException {
            if (cs == null) return;
            // Page number: left untagged on purpose.
            text(regular, 9, 480, 40, "Page " + pageNumber + " of 2", 0.35f);
            cs.close();
            cs = null;
        }

        void text(PDFont font, float size, float x, float yy, String s, float gray) throws IOException {
            cs.beginText();
            cs.setNonStrokingColor(gray, gray, gray);
            cs.setFont(font, size);
            cs.newLineAtOffset(x, yy);
            cs.showText(s);
            cs.endText();
        }

        List<String> wrap(PDFont font, float size, String s, float width) throws IOException {
            List<String> lines = new ArrayList<>();
            StringBuilder line = new StringBuilder();
            for (String word : s.split(" ")) {
                String cand = line.length() == 0 ? word : line + " " + word;
                if (font.getStringWidth(cand) / 1000 * size > width && line.length() > 0) {
                    lines.add(line.toString());
                    line = new StringBuilder(word);
                } else {
                    line = new StringBuilder(cand);
                }
            }
            if (line.length() > 0) lines.add(line.toString());
            return lines;
        }

        void heading(String type, String s) throws IOException {
            float size = type.equals("H1") ? 20 : 14;
            y -= type.equals("H1") ? 4 : 10;
            COSDictionary h = element(type, document);
            begin(h);
            text(bold, size, LEFT, y, s, 0.05f);
            end();
            y -= size + 8;
        }

        void paragraph(String s) throws IOException {
            COSDictionary p = element("P", document);
            begin(p);
            for (String line : wrap(regular, BODY, s, RIGHT - LEFT)) {
                text(regular, BODY, LEFT, y, line, 0.1f);
                y -= BODY + 4;
            }
            end();
            y -= 6;
        }

        void list(String... items) throws IOException {
            COSDictionary l = element("L", document);
            for (String item : items) {
                COSDictionary li = element("LI", l);
                COSDictionary lbl = element("Lbl", li);
                begin(lbl);
                text(regular, BODY, LEFT + 8, y, "•", 0.1f);
                end();
                COSDictionary body = element("LBody", li);
                begin(body);
                for (String line : wrap(regular, BODY, item, RIGHT - LEFT - 24)) {
                    text(regular, BODY, LEFT + 24, y, line, 0.1f);
                    y -= BODY + 4;
                }
                end();
            }
            y -= 6;
        }

        void pageOne() throws IOException {
            newPage(1);
            heading("H1", "Course Syllabus — Fall 2026");
            paragraph("CS 101: Introduction to Computer Science. Mondays and Wednesdays, 10:00 to 11:15, Room 204 of the Science Hall. Instructor: Dr. Maria Lopez. Office hours on Tuesdays from 2:00 to 4:00 in Room 318.");
            heading("H2", "Course Description");
            paragraph("This course introduces the basic ideas of programming and problem solving. Students write small programs every week, learn how data is stored and searched, and finish the term with a team project that solves a real problem for a local organisation.");
            heading("H2", "Learning Outcomes");
            list("Write, test and debug short programs in Python.",
                 "Choose suitable data structures for simple tasks.",
                 "Explain how a computer stores text, numbers and images.",
                 "Work in a small team using version control.");
            heading("H2", "Weekly Schedule");
            table();
            figure();
        }

        void table() throws IOException {
            String[][] rows = {
                {"Week", "Topic", "Reading", "Due"},
                {"1", "Welcome and set-up", "Chapter 1", "Survey"},
                {"2", "Variables and types", "Chapter 2", "Lab 1"},
                {"3", "Decisions and loops", "Chapter 3", "Lab 2"},
                {"4", "Functions", "Chapter 4", "Quiz 1"},
            };
            float[] cols = {LEFT, LEFT + 60, LEFT + 250, LEFT + 380};
            // Header background and rules: decoration, marked as artifacts.
            cs.appendRawCommands("/Artifact BMC\n");
            cs.setNonStrokingColor(0.9f, 0.92f, 0.96f);
            cs.addRect(LEFT - 4, y - 5, RIGHT - LEFT + 8, 18);
            cs.fill();
            cs.appendRawCommands("EMC\n");
            COSDictionary table = element("Table", document);
            COSDictionary thead = element("THead", table);
            COSDictionary tbody = element("TBody", table);
            for (int r = 0; r < rows.length; r++) {
                COSDictionary tr = element("TR", r == 0 ? thead : tbody);
                for (int c = 0; c < rows[r].length; c++) {
                    COSDictionary cell = element(r == 0 ? "TH" : "TD", tr);
                    begin(cell);
                    text(r == 0 ? bold : regular, BODY, cols[c], y, rows[r][c], 0.1f);
                    end();
                }
                y -= BODY + 9;
            }
            y -= 6;
        }

        void figure() throws IOException {
            COSDictionary fig = element("Figure", document);
            begin(fig);
            float base = y - 70;
            float[] heights = {30, 45, 60, 40, 55};
            float[][] colours = {{0.2f, 0.4f, 0.8f}, {0.2f, 0.6f, 0.4f}, {0.9f, 0.6f, 0.1f}, {0.7f, 0.2f, 0.3f}, {0.4f, 0.3f, 0.7f}};
            for (int i = 0; i < heights.length; i++) {
                cs.setNonStrokingColor(colours[i][0], colours[i][1], colours[i][2]);
                cs.addRect(LEFT + 20 + i * 40, base, 28, heights[i]);
                cs.fill();
            }
            cs.setStrokingColor(0.2f, 0.2f, 0.2f);
            cs.setLineWidth(1);
            cs.moveTo(LEFT + 10, base);
            cs.lineTo(LEFT + 230, base);
            cs.stroke();
            end();
            COSDictionary caption = element("Caption", document);
            begin(caption);
            text(regular, 10, LEFT + 250, base + 30, "Figure 1. Hours of weekly work by unit.", 0.1f);
            end();
            y = base - 20;
        }

        void pageTwo() throws IOException {
            newPage(2);
            heading("H2", "Grading");
            list("Weekly labs: 30 percent of the final grade.",
                 "Two quizzes: 20 percent.",
                 "Team project: 35 percent.",
                 "Participation: 15 percent.");
            heading("H2", "Course Policies");
            paragraph("Late work loses ten percent for each day it is late, up to three days. Contact the instructor before a deadline if you need more time for a documented reason.");
            paragraph("Students who need accommodations should contact the Accessibility Resource Center in the first two weeks of the term.");
            heading("H2", "Acknowledgement");
            COSDictionary label = element("P", document);
            begin(label);
            text(regular, BODY, LEFT, y, "Student name:", 0.1f);
            end();
            textField(LEFT + 90, y - 5, 250, 18);
            y -= 30;
        }

        /** A text field without /TU and without a Form element. */
        void textField(float x, float yy, float w, float h) throws IOException {
            COSDictionary widget = new COSDictionary();
            widget.setItem(COSName.TYPE, COSName.ANNOT);
            widget.setItem(COSName.SUBTYPE, COSName.WIDGET);
            widget.setItem(COSName.FT, COSName.getPDFName("Tx"));
            widget.setItem(COSName.T, TextStrings.encode("student_name"));
            widget.setItem(COSName.DA, new COSString("/Helv 10 Tf 0 g"));
            widget.setInt(COSName.F, 4);
            widget.setItem(COSName.P, page.getCOSObject());
            COSArray rect = new COSArray();
            for (float v : new float[] {x, yy, x + w, yy + h}) rect.add(new org.apache.pdfbox.cos.COSFloat(v));
            widget.setItem(COSName.RECT, rect);
            PDStream ap = new PDStream(doc);
            try (java.io.OutputStream o = ap.createOutputStream()) {
                o.write(("0.4 G 1 w 0.5 0.5 " + (w - 1) + " " + (h - 1) + " re S\n").getBytes(java.nio.charset.StandardCharsets.US_ASCII));
            }
            COSDictionary apStream = ap.getCOSObject();
            apStream.setItem(COSName.TYPE, COSName.XOBJECT);
            apStream.setItem(COSName.SUBTYPE, COSName.FORM);
            COSArray bbox = new COSArray();
            for (float v : new float[] {0, 0, w, h}) bbox.add(new org.apache.pdfbox.cos.COSFloat(v));
            apStream.setItem(COSName.BBOX, bbox);
            COSDictionary apDict = new COSDictionary();
            apDict.setItem(COSName.N, apStream);
            widget.setItem(COSName.AP, apDict);
            COSArray annots = new COSArray();
            annots.add(widget);
            page.getCOSObject().setItem(COSName.ANNOTS, annots);

            COSDictionary acro = new COSDictionary();
            COSArray fields = new COSArray();
            fields.add(widget);
            acro.setItem(COSName.FIELDS, fields);
            acro.setItem(COSName.DA, new COSString("/Helv 10 Tf 0 g"));
            COSDictionary helv = new COSDictionary();
            helv.setItem(COSName.TYPE, COSName.FONT);
            helv.setItem(COSName.SUBTYPE, COSName.TYPE1);
            helv.setItem(COSName.BASE_FONT, COSName.getPDFName("Helvetica"));
            helv.setItem(COSName.ENCODING, COSName.WIN_ANSI_ENCODING);
            COSDictionary fonts = new COSDictionary();
            fonts.setItem(COSName.getPDFName("Helv"), helv);
            COSDictionary dr = new COSDictionary();
            dr.setItem(COSName.FONT, fonts);
            acro.setItem(COSName.DR, dr);
            doc.getDocumentCatalog().getCOSObject().setItem(COSName.ACRO_FORM, acro);
        }

        void finish() throws IOException {
            closePage();
            COSDictionary parentTree = new COSDictionary();
            parentTree.setItem(COSName.NUMS, parentTreeNums);
            root.setItem(COSName.PARENT_TREE, parentTree);
            root.setInt(COSName.PARENT_TREE_NEXT_KEY, doc.getNumberOfPages());
            COSDictionary catalog = doc.getDocumentCatalog().getCOSObject();
            catalog.setItem(COSName.STRUCT_TREE_ROOT, root);
            catalog.setItem(COSName.LANG, TextStrings.encode("en-US"));
            COSDictionary markInfo = new COSDictionary();
            markInfo.setBoolean(COSName.getPDFName("Marked"), true);
            catalog.setItem(COSName.MARK_INFO, markInfo);
            doc.getDocumentInformation().getCOSObject().setItem(COSName.TITLE, TextStrings.encode("CS 101 Syllabus — Fall 2026"));
            // A fixed file identifier: PDFBox would otherwise derive one from the clock.
            byte[] id;
            try {
                id = java.security.MessageDigest.getInstance("MD5").digest(
                        "tarvik sample syllabus fall 2026".getBytes(java.nio.charset.StandardCharsets.US_ASCII));
            } catch (java.security.NoSuchAlgorithmException e) {
                throw new IOException(e);
            }
            COSArray ids = new COSArray();
            ids.add(new COSString(id));
            ids.add(new COSString(id));
            doc.getDocument().getTrailer().setItem(COSName.ID, ids);
        }
    }
}
