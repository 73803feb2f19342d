package tarvik.engine.pdf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.geom.Point2D;
import java.io.File;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.contentstream.PDFGraphicsStreamEngine;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDResources;
import org.apache.pdfbox.pdmodel.common.PDStream;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.pdmodel.font.PDType0Font;
import org.apache.pdfbox.pdmodel.font.PDType1Font;
import org.apache.pdfbox.pdmodel.graphics.image.PDImage;
import org.apache.pdfbox.util.Matrix;
import org.apache.pdfbox.util.Vector;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import tarvik.engine.fixtures.PdfBuilder;

/**
 * The scanner shows strings glyph by glyph itself, with each code's displacement looked up
 * once per document: every glyph must sit exactly where PDFBox's own string showing puts it,
 * for fonts that share codes with different widths, composite fonts with two-byte codes,
 * vertical writing, spacing, scaling, rise and TJ adjustments.
 */
class GlyphPositionsTest {
    @TempDir
    File dir;

    private static final String FONTS = "/usr/share/fonts/truetype/dejavu/";

    /** Each glyph as "font code: the six values of its text rendering matrix". */
    private static String describe(PDFont font, int code, Matrix m) {
        return font.getCOSObject().getCOSName(COSName.BASE_FONT) + " " + code + ": " + m.getScaleX() + " " + m.getShearY() + " "
                + m.getShearX() + " " + m.getScaleY() + " " + m.getTranslateX() + " " + m.getTranslateY();
    }

    /** PDFBox's own showing of strings, as the reference. */
    private static final class Reference extends PDFGraphicsStreamEngine {
        final List<String> glyphs = new ArrayList<>();

        Reference(PDPage page) {
            super(page);
        }

        @Override
        protected void showGlyph(Matrix trm, PDFont font, int code, Vector displacement) {
            glyphs.add(describe(font, code, trm));
        }

        @Override public void appendRectangle(Point2D a, Point2D b, Point2D c, Point2D d) { }
        @Override public void drawImage(PDImage image) { }
        @Override public void clip(int rule) { }
        @Override public void moveTo(float x, float y) { }
        @Override public void lineTo(float x, float y) { }
        @Override public void curveTo(float a, float b, float c, float d, float e, float f) { }
        @Override public Point2D getCurrentPoint() { return new Point2D.Float(); }
        @Override public void closePath() { }
        @Override public void endPath() { }
        @Override public void strokePath() { }
        @Override public void fillPath(int rule) { }
        @Override public void fillAndStrokePath(int rule) { }
        @Override public void shadingFill(COSName name) { }
    }

    /** What the scanner tells a listener about each glyph. */
    private static final class Glyphs implements ContentScanner.Listener {
        final List<String> glyphs = new ArrayList<>();

        @Override public void glyph(ContentScanner s, PDFont font, int code) { glyphs.add(describe(font, code, s.glyphMatrix())); }
        @Override public void beginMarked(ContentScanner s, String tag, COSDictionary properties) { }
        @Override public void endMarked(ContentScanner s) { }
        @Override public void beginForm(ContentScanner s, COSStream form) { }
        @Override public void endForm(ContentScanner s, COSStream form) { }
        @Override public void beginString(ContentScanner s, PDFont font) { }
        @Override public void endString(ContentScanner s) { }
        @Override public void image(ContentScanner s) { }
        @Override public void path(ContentScanner s, boolean fill, List<double[]> points) { }
        @Override public void shading(ContentScanner s) { }
    }

    private static String hex(PDType0Font f, String s) throws IOException {
        StringBuilder b = new StringBuilder("<");
        for (byte x : f.encode(s)) b.append(String.format("%02X", x & 255));
        return b.append('>').toString();
    }

    @Test
    void glyphsSitWherePdfBoxPutsThem() throws Exception {
        File f = new File(dir, "glyphs.pdf");
        try (PdfBuilder b = new PdfBuilder()) {
            PDType0Font sans = PDType0Font.load(b.doc, new File(FONTS + "DejaVuSans.ttf"));
            PDType0Font vertical = PDType0Font.loadVertical(b.doc, new File(FONTS + "DejaVuSans.ttf"));
            PDResources res = new PDResources();
            res.put(COSName.getPDFName("F1"), PDType1Font.HELVETICA);
            res.put(COSName.getPDFName("F2"), PDType1Font.COURIER_BOLD);
            res.put(COSName.getPDFName("F3"), sans);
            res.put(COSName.getPDFName("F4"), vertical);
            String content = "q\n"
                    // the same codes in two fonts of different widths, alternating within one text object
                    + "BT /F1 12 Tf 72 700 Td (Wide word) Tj /F2 12 Tf (Wide word) Tj /F1 12 Tf (iii) Tj ET\n"
                    + "BT /F2 10 Tf 2 Tc 5 Tw 80 Tz 3 Ts 72 650 Td [(A B) -120 (C) 300.5 (D  E)] TJ ET\n"
                    + "q 0.7 0.7 -0.7 0.7 200 300 cm BT /F1 9 Tf 1.5 0 0 1.5 10 20 Tm (rotated) Tj T* (next) Tj ET Q\n"
                    + "BT /F3 11 Tf 72 600 Td " + hex(sans, "Größe 12") + " Tj -1 Tc [" + hex(sans, "ab") + " 50 " + hex(sans, "ba") + "] TJ ET\n"
                    // two-byte codes with an odd last byte, which PDFBox reads as a code of its own
                    + "BT /F3 11 Tf 72 580 Td <0024002541> Tj [<00260027> 80 <0028>] TJ ET\n"
                    + "BT /F4 14 Tf 400 700 Td " + hex(vertical, "Vert") + " Tj <0039003A41> Tj ET\n"
                    + "Q\n"
                    // no font set: PDFBox shows the string in Helvetica
                    + "BT 72 500 Td (none) Tj ET\n";
            for (int i = 0; i < 2; i++) { // a second page with the same fonts reads the per-document table
                PDPage p = b.page();
                p.setResources(res);
                PDStream s = new PDStream(b.doc);
                try (OutputStream o = s.createOutputStream()) {
                    o.write(content.getBytes(StandardCharsets.ISO_8859_1));
                }
                p.setContents(s);
            }
            b.save(f);
        }
        try (PDDocument d = PDDocument.load(f)) {
            ContentBudget budget = new ContentBudget(ContentBudget.PER_DOCUMENT);
            for (PDPage p : d.getPages()) {
                Reference ref = new Reference(p);
                ref.processPage(p);
                Glyphs ours = new Glyphs();
                ContentScanner.Result r = ContentScanner.scan(p, budget, ours);
                assertTrue(r.problem == null, r.problem);
                assertTrue(ref.glyphs.size() > 50, "the page shows its glyphs");
                assertEquals(String.join("\n", ref.glyphs), String.join("\n", ours.glyphs));
            }
        }
    }
}
