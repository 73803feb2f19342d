package tarvik.engine.pdf;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;

import java.io.File;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDResources;
import org.apache.pdfbox.pdmodel.graphics.form.PDFormXObject;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import tarvik.engine.fixtures.PdfBuilder;

/**
 * What the scanner tells of content drawn through forms and turned: the words
 * of text set along a turned baseline, and, in a scan with forms, each
 * painting's form, its operator there and the clipping region it shows through.
 */
class ContentScannerFormsTest {
    @TempDir
    File dir;

    /**
     * Words set with a gap in a TJ array are read with a space between them
     * whichever way the baseline runs (a page turned by its content and shown
     * by /Rotate, text upside down, text set right to left by a mirrored matrix),
     * and letters kerned close together are not split.
     */
    @ParameterizedTest
    @CsvSource({"1 0 0 1, upright", "0 1 -1 0, a quarter turn", "-1 0 0 -1, a half turn", "0 -1 1 0, three quarters", "-1 0 0 1, mirrored"})
    void wordsAlongATurnedBaselineKeepTheirSpaces(String matrix, String what) throws Exception {
        File f;
        try (PdfBuilder b = new PdfBuilder()) {
            b.tagged = false;
            PDPage p = b.page();
            PDResources res = new PDResources();
            res.put(COSName.getPDFName("F1"), b.font);
            p.setResources(res);
            write(b.doc, p, "BT /F1 12 Tf " + matrix + " 300 400 Tm [(Measured) -300 (Lo) 20 (ad) -250 (today)] TJ ET");
            f = b.save(new File(dir, "turned.pdf"));
        }
        try (PDDocument d = PDDocument.load(f)) {
            List<ContentScanner.Paint> paints = ContentScanner.scan(d.getPage(0)).paints;
            assertEquals(1, paints.size(), what);
            assertEquals("Measured Load today", paints.get(0).text.toString(), what);
        }
    }

    /**
     * In a scan with forms, a painting inside a form drawn inside another form
     * names its form's drawing and its operator there, each drawing the one
     * that draws it and the operator of its {@code Do}; its clip is the page's
     * box cut by the clipping path in force at the outer {@code Do} and by both
     * forms' boxes placed by their matrices. A plain scan tells none of it.
     */
    @Test
    void aScanWithFormsTellsEachPaintingsFormOperatorAndClip() throws Exception {
        File f;
        try (PdfBuilder b = new PdfBuilder()) {
            b.tagged = false;
            PDPage p = b.page();
            PDFormXObject inner = b.form(100, 50, "q 0 0 200 200 re f Q BT /F1 10 Tf 5 5 Td (inside) Tj ET");
            PDFormXObject outer = b.form(400, 400, "0 0 1 rg 10 10 m 20 20 l S q 1 0 0 1 30 40 cm /Fi Do Q");
            outer.setMatrix(new java.awt.geom.AffineTransform(2, 0, 0, 2, 0, 0));
            outer.getResources().put(COSName.getPDFName("Fi"), inner);
            PDResources res = new PDResources();
            res.put(COSName.getPDFName("Fo"), outer);
            p.setResources(res);
            write(b.doc, p, "0 0 m 5 5 l S q 0 0 300 130 re W n /Fo Do Q");
            f = b.save(new File(dir, "nested.pdf"));
        }
        try (PDDocument d = PDDocument.load(f)) {
            ContentScanner.Result r = ContentScanner.scanWithForms(d.getPage(0), new ContentBudget(ContentScanner.MAX_OPERATORS), null);
            assertEquals(List.of("m", "l", "S", "q", "re", "W", "n", "Do", "Q"), names(r.ops));
            ContentScanner.Paint page = r.paints.get(0), line = r.paints.get(1), fill = r.paints.get(2), text = r.paints.get(3);
            assertNull(page.visit);
            assertEquals(0, page.clip.getMinX(), 1e-6);
            assertEquals(792, page.clip.getMaxY(), 1e-6);

            ContentScanner.Visit o = line.visit, i = fill.visit;
            assertNull(o.parent);
            assertEquals(7, o.doIndex, "the outer form is drawn by the page's Do");
            assertEquals(List.of("rg", "m", "l", "S", "q", "cm", "Do", "Q"), names(o.ops));
            assertEquals(3, line.visitOp);
            assertSame(o, i.parent);
            assertEquals(6, i.doIndex, "the inner form is drawn by the outer form's Do");
            assertSame(i, text.visit);
            assertEquals(List.of("q", "re", "f", "Q", "BT", "Tf", "Td", "Tj", "ET"), names(i.ops));
            assertEquals(2, fill.visitOp);
            assertEquals(7, text.visitOp);
            assertEquals(7, text.opIndex);
            assertEquals(7, text.opIn(null));
            assertEquals(6, text.opIn(o));
            assertEquals(7, text.opIn(i));
            assertEquals(-1, line.opIn(i), "a painting of the outer form lies outside the inner one");

            // the inner box [0 0 100 50] at 30, 40 in the outer form's space, doubled: 60..260 × 80..180, cut at 130 by the page's clip
            double[] want = {60, 80, 260, 130};
            double[] got = {fill.clip.getMinX(), fill.clip.getMinY(), fill.clip.getMaxX(), fill.clip.getMaxY()};
            for (int k = 0; k < 4; k++) assertEquals(want[k], got[k], 1e-3, "clip " + java.util.Arrays.toString(got));
            assertEquals(0, line.clip.getMinX(), 1e-6);
            assertEquals(130, line.clip.getMaxY(), 1e-3);

            for (ContentScanner.Paint plain : ContentScanner.scan(d.getPage(0)).paints) {
                assertNull(plain.visit);
                assertNull(plain.clip);
            }
            assertNotNull(text.clip);
        }
    }

    private static List<String> names(List<ContentScanner.Op> ops) {
        List<String> out = new ArrayList<>();
        for (ContentScanner.Op op : ops) out.add(op.name);
        return out;
    }

    private static void write(PDDocument doc, PDPage p, String content) throws Exception {
        org.apache.pdfbox.cos.COSStream s = doc.getDocument().createCOSStream();
        try (OutputStream o = s.createOutputStream()) {
            o.write(content.getBytes(StandardCharsets.US_ASCII));
        }
        p.getCOSObject().setItem(COSName.CONTENTS, s);
    }
}
