package tarvik.engine.tag;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvik.engine.edit.EditTestSupport.analyze;
import static tarvik.engine.edit.EditTestSupport.succeed;

import com.fasterxml.jackson.databind.JsonNode;
import java.awt.geom.Point2D;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.graphics.form.PDFormXObject;
import org.apache.pdfbox.util.Matrix;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import tarvik.engine.edit.ContentTokens;
import tarvik.engine.edit.Contents;
import tarvik.engine.fixtures.LayoutDoc.FormContent;
import tarvik.engine.fixtures.LayoutDocs;
import tarvik.engine.pdf.ContentScanner;

/**
 * "vectorAutoTag" on pages whose figures are Form XObjects included whole,
 * as typesetters include figures from other PDFs: one {@code q cm /Fx Do Q}
 * drawing a form with its own /BBox and /Matrix.
 */
class IncludedFormsTest {
    @TempDir
    Path dir;

    /**
     * The same form on two pages ({@link LayoutDocs#includedForm}). A form
     * whose content is a drawing or a picture is one Figure on each page,
     * holding the form's labels, with a box and no alternative text (so the
     * audit asks for it); a typeset paragraph in a frame with rounded corners
     * stays paragraphs; a tiny flourish is decoration. {@code box}: the form's
     * painting fills its /BBox, so the figure's box is the /BBox placed by the
     * /Matrix and the cm (the bar beyond its edge clipped away).
     */
    @ParameterizedTest
    @CsvSource(delimiter = ';', value = {
        "DRAWING;        true;  0|50|100|Time (s)|measured",
        "NESTED_DRAWING; true;  0|50|100|Time (s)|measured|A",
        "MARKED_DRAWING; false; 0|50|100|Time (s)|measured",
        "LINE_ART;       false; ''",
        "PICTURE;        true;  Harbour, 1931|North",
        "PARAGRAPH;      false; ",
        "ORNAMENT;       false; "})
    void anIncludedFormIsTaggedByWhatItHolds(FormContent what, boolean box, String labels) throws Exception {
        Path in = LayoutDocs.includedForm(dir.toFile(), false, what).toPath(), out = dir.resolve("out.pdf");
        succeed("vectorAutoTag", VectorAutoTagTest.params(in, out, null));
        JsonNode after = analyze(out);
        boolean figure = labels != null;
        List<String> want = new ArrayList<>(List.of("H1 | Included Form", "P | Accessible documents"));
        if (figure) want.add("Figure");
        if (what == FormContent.PARAGRAPH) want.add("P | Accessible documents");
        want.addAll(List.of("P | Figure 1:", "P | Every page"));
        if (figure) want.add("Figure");
        if (what == FormContent.PARAGRAPH) want.add("P | Accessible documents");
        assertEquals(want, withoutFigureText(VectorAutoTagTest.spoken(after)), what.toString());

        JsonNode insp = after.path("inspection");
        assertEquals(0, insp.path("untaggedItems").size(), what + ": " + insp.path("untaggedItems"));
        JsonNode figures = insp.path("figures");
        assertEquals(figure ? 2 : 0, figures.size(), what + ": " + figures);
        List<double[]> expected = shownBoxes(in);
        for (int i = 0; i < figures.size(); i++) {
            JsonNode f = figures.get(i);
            assertEquals(i + 1, f.path("page").asInt(), what.toString());
            assertFalse(f.path("hasAlt").asBoolean(), what + ": no alternative text is made up");
            assertTrue(f.path("hasBBox").asBoolean(), what.toString());
            JsonNode nb = f.path("normBox");
            assertEquals(4, nb.size(), what.toString());
            double[] e = expected.get(i);
            for (int k = 0; k < 4; k++) {
                if (box) {
                    assertEquals(e[k], nb.get(k).asDouble(), 1e-3, what + " page " + (i + 1) + " box " + nb + " is the form's /BBox as shown");
                } else {
                    // inside the form's box, and more than a sliver of it
                    assertTrue(k < 2 ? nb.get(k).asDouble() >= e[k] - 1e-3 : nb.get(k - 2).asDouble() + nb.get(k).asDouble() <= e[k - 2] + e[k] + 1e-3,
                            what + " page " + (i + 1) + " box " + nb);
                    if (k >= 2) assertTrue(nb.get(k).asDouble() > e[k] / 2, what + " box " + nb);
                }
            }
        }
        for (JsonNode it : insp.path("screenReaderItems")) {
            if (!it.path("tag").asText().equals("Figure")) continue;
            for (String l : labels.split("\\|", -1)) assertTrue(it.path("text").asText().contains(l), what + ": " + it.path("text").asText());
        }
        boolean asked = false;
        for (JsonNode i : after.path("validation").path("issues")) asked |= i.toString().contains("lternat");
        assertEquals(figure, asked, what + ": the audit asks for the figures' alternative text");
        TagTestSupport.assertParentTreeMatchesContent(out);
        TagTestSupport.assertRendersAlike(in, out);
    }

    /**
     * A paper of included figures: the plot (twice, the same form on both
     * pages), the plot inside another form, a photograph with labels over it
     * and the plot with marked content inside its form are five Figures in
     * their places; the typeset paragraph included as a form is a paragraph,
     * the ornament decoration.
     */
    @Test
    void aPaperOfIncludedFiguresGetsItsFigures() throws Exception {
        Path in = LayoutDocs.includedPaper(dir.toFile(), false).toPath(), out = dir.resolve("out.pdf");
        succeed("vectorAutoTag", VectorAutoTagTest.params(in, out, null));
        JsonNode after = analyze(out);
        assertEquals(List.of("H1 | Measured Load", "P | Accessible documents", "Figure", "P | Figure 1:", "P | Accessible documents", "Figure",
                "P | Every page", "Figure", "Figure", "Figure", "P | Closing words."), withoutFigureText(VectorAutoTagTest.spoken(after)));
        assertEquals(0, after.path("inspection").path("untaggedItems").size());
        TagTestSupport.assertParentTreeMatchesContent(out);
        TagTestSupport.assertRendersAlike(in, out);
    }

    /**
     * The plot drawn small at the same place at the top of both pages is a
     * logo: pagination, no figure, its text no heading or paragraph.
     */
    @Test
    void aDrawingIncludedAtTheTopOfEveryPageIsPagination() throws Exception {
        Path in = LayoutDocs.includedLogo(dir.toFile(), false).toPath(), out = dir.resolve("out.pdf");
        succeed("vectorAutoTag", VectorAutoTagTest.params(in, out, null));
        JsonNode after = analyze(out);
        assertEquals(List.of("H1 | Logo Pages", "P | Accessible documents", "P | Every page"), VectorAutoTagTest.spoken(after));
        assertEquals(0, after.path("inspection").path("untaggedItems").size());
        try (PDDocument d = PDDocument.load(out.toFile())) {
            for (PDPage p : d.getPages()) {
                for (ContentScanner.Paint paint : ContentScanner.scan(p).paints) {
                    if (paint.kind != ContentScanner.Kind.TEXT || !paint.text.toString().equals("measured")) continue;
                    assertTrue(paint.mark.artifact, "the logo is an artifact");
                }
            }
        }
    }

    /**
     * The plot drawn under paragraphs of running text is no figure (as a
     * drawing of the page itself would not be): its text is read with the
     * page's, nothing is left untagged.
     */
    @Test
    void aDrawingUnderRunningTextIsNoFigure() throws Exception {
        Path in = LayoutDocs.includedUnderText(dir.toFile(), false).toPath(), out = dir.resolve("out.pdf");
        succeed("vectorAutoTag", VectorAutoTagTest.params(in, out, null));
        JsonNode after = analyze(out);
        JsonNode insp = after.path("inspection");
        assertEquals(0, insp.path("figures").size(), insp.path("figures").toString());
        assertEquals(0, insp.path("untaggedItems").size());
        String text = "";
        for (JsonNode it : insp.path("screenReaderItems")) text += it.path("text").asText() + " ";
        for (String l : List.of("Time (s)", "measured", "Under Text", "Closing words.")) assertTrue(text.contains(l), text);
        TagTestSupport.assertParentTreeMatchesContent(out);
    }

    /**
     * A form drawn twice on a page, the first time inside an artifact: the
     * second {@code Do} is the figure, placed where that one draws it (each
     * {@code Do} is matched with the form it drew, in order).
     */
    @Test
    void aFormDrawnAgainAfterAnArtifactGetsItsOwnPlace() throws Exception {
        Path in = LayoutDocs.includedForm(dir.toFile(), false, FormContent.DRAWING).toPath();
        Path twice = dir.resolve("twice.pdf"), out = dir.resolve("out.pdf");
        try (PDDocument d = PDDocument.load(in.toFile())) {
            PDPage p = d.getPage(0);
            String name = null;
            for (COSName n : p.getResources().getXObjectNames()) name = n.getName();
            // the form once more, small, near the top, as an artifact: ahead of the figure in the content
            byte[] old = Contents.pageBytes(p.getCOSObject());
            String head = "/Artifact BMC q 0.1 0 0 0.1 500 700 cm /" + name + " Do Q EMC\n";
            byte[] all = new byte[head.length() + old.length];
            System.arraycopy(head.getBytes(java.nio.charset.StandardCharsets.US_ASCII), 0, all, 0, head.length());
            System.arraycopy(old, 0, all, head.length(), old.length);
            COSStream s = d.getDocument().createCOSStream();
            try (java.io.OutputStream o = s.createOutputStream()) {
                o.write(all);
            }
            p.getCOSObject().setItem(COSName.CONTENTS, s);
            d.save(twice.toFile());
        }
        succeed("vectorAutoTag", VectorAutoTagTest.params(twice, out, null));
        JsonNode figures = analyze(out).path("inspection").path("figures");
        assertEquals(2, figures.size(), figures.toString());
        double[] e = shownBoxes(in).get(0);
        for (int k = 0; k < 4; k++) assertEquals(e[k], figures.get(0).path("normBox").get(k).asDouble(), 1e-3, figures.toString());
    }

    private static List<String> withoutFigureText(List<String> spoken) {
        List<String> out = new ArrayList<>();
        for (String s : spoken) out.add(s.startsWith("Figure") ? "Figure" : s);
        return out;
    }

    /**
     * Per page, the normalised box [x, y, w, h] where the first form the page
     * draws shows its /BBox: the corners through the form's /Matrix and the cm
     * just before its {@code Do} (Letter pages, no rotation).
     */
    static List<double[]> shownBoxes(Path pdf) throws Exception {
        List<double[]> out = new ArrayList<>();
        try (PDDocument d = PDDocument.load(pdf.toFile())) {
            for (PDPage p : d.getPages()) {
                List<ContentTokens.Op> ops = ContentTokens.parse(Contents.pageBytes(p.getCOSObject()));
                for (int i = 1; i < ops.size(); i++) {
                    if (!ops.get(i).op.equals("Do") || !ops.get(i - 1).op.equals("cm")) continue;
                    COSName name = COSName.getPDFName(((ContentTokens.Name) ops.get(i).operand(0)).value);
                    if (!(p.getResources().getXObject(name) instanceof PDFormXObject)) continue;
                    PDFormXObject form = (PDFormXObject) p.getResources().getXObject(name);
                    float[] v = new float[6];
                    for (int k = 0; k < 6; k++) v[k] = ((Number) ops.get(i - 1).operand(k)).floatValue();
                    Matrix m = form.getMatrix().multiply(new Matrix(v[0], v[1], v[2], v[3], v[4], v[5]));
                    COSArray b = (COSArray) form.getCOSObject().getDictionaryObject(COSName.BBOX);
                    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
                    for (int[] c : new int[][] {{0, 1}, {2, 1}, {0, 3}, {2, 3}}) {
                        Point2D.Float q = m.transformPoint(((COSNumber) b.getObject(c[0])).floatValue(), ((COSNumber) b.getObject(c[1])).floatValue());
                        x0 = Math.min(x0, q.x);
                        x1 = Math.max(x1, q.x);
                        y0 = Math.min(y0, q.y);
                        y1 = Math.max(y1, q.y);
                    }
                    out.add(new double[] {x0 / 612, (792 - y1) / 792, (x1 - x0) / 612, (y1 - y0) / 792});
                    break;
                }
            }
        }
        return out;
    }
}
