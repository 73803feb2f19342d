package tarvik.engine.tag;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvik.engine.edit.EditTestSupport.analyze;
import static tarvik.engine.edit.EditTestSupport.succeed;

import com.fasterxml.jackson.databind.JsonNode;
import java.awt.geom.AffineTransform;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.graphics.PDXObject;
import org.apache.pdfbox.pdmodel.graphics.form.PDFormXObject;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;
import org.junit.jupiter.params.provider.ValueSource;
import tarvik.engine.edit.Contents;
import tarvik.engine.fixtures.FormPages;
import tarvik.engine.fixtures.FormPages.Layout;
import tarvik.engine.fixtures.LayoutDoc.FormContent;
import tarvik.engine.fixtures.LayoutDocs;
import tarvik.engine.pdf.ContentScanner;
import tarvik.engine.pdf.PageGeometry;
import tarvik.engine.pdf.StructTree;

/**
 * "vectorAutoTag" on pages drawn whole through Form XObjects, as tools that
 * place pages write them ({@link FormPages}): one page per form scaled to
 * other paper, two pages turned on a sheet, a page over a letterhead, a page
 * inside a form inside a form behind a clip. The pages are tagged as the same
 * pages drawn directly are, their content marked inside the forms.
 */
class PagesAsFormsTest {
    @TempDir
    Path dir;

    /**
     * The report of {@link LayoutDocs#report} (headings, a list, an image and a
     * chart, a ruled table, a link, a field, running header and footer) drawn
     * through forms: the same elements in the same order as the report drawn
     * directly; its figures where they show on the sheets; every table cell
     * holds content; every MCID lies in a page's form, which has its
     * /StructParents, and none in the page content; the letterhead (drawn on
     * every page), the form around a form and the note the clip hides hold no
     * tagged content; the output draws no rule failure the direct one does not.
     */
    @ParameterizedTest
    @EnumSource(Layout.class)
    void pagesDrawnAsFormsAreTaggedAsThePagesDrawnDirectly(Layout how) throws Exception {
        Path direct = LayoutDocs.report(dir.toFile(), false).toPath(), drawn = dir.resolve("drawn.pdf");
        FormPages.of(direct.toFile(), drawn.toFile(), how);
        Path directOut = dir.resolve("direct-out.pdf"), drawnOut = dir.resolve("drawn-out.pdf");
        succeed("vectorAutoTag", VectorAutoTagTest.params(direct, directOut, null));
        succeed("vectorAutoTag", VectorAutoTagTest.params(drawn, drawnOut, null));
        JsonNode a = analyze(directOut), b = analyze(drawnOut);

        List<String> want = VectorAutoTagTest.spoken(a);
        assertTrue(want.contains("H1 | Quarterly Review") && want.contains("Table") && want.contains("L"), want.toString());
        assertEquals(want, VectorAutoTagTest.spoken(b), how.toString());
        for (String hidden : List.of(FormPages.COMPANY, FormPages.ADDRESS, FormPages.CLIPPED_NOTE)) {
            assertFalse(b.path("inspection").toString().contains(hidden), how + ": " + hidden + " is read");
        }
        assertEquals(0, b.path("inspection").path("untaggedItems").size(), how + ": " + b.path("inspection").path("untaggedItems"));

        JsonNode fa = a.path("inspection").path("figures"), fb = b.path("inspection").path("figures");
        assertEquals(2, fa.size(), fa.toString());
        assertEquals(fa.size(), fb.size(), how + ": " + fb);
        for (int i = 0; i < fa.size(); i++) {
            int page = fa.get(i).path("page").asInt() - 1;
            assertEquals(FormPages.sheet(how, page) + 1, fb.get(i).path("page").asInt(), how.toString());
            double[] e = placed(how, page, fa.get(i).path("normBox"));
            for (int k = 0; k < 4; k++) assertEquals(e[k], fb.get(i).path("normBox").get(k).asDouble(), 2e-3, how + " figure " + i + ": " + fb.get(i));
        }

        try (PDDocument d = PDDocument.load(drawnOut.toFile()); PDDocument before = PDDocument.load(drawn.toFile())) {
            StructTree tree = StructTree.read(d);
            int cells = 0;
            for (StructTree.Node n : tree.all) {
                if (!n.mappedTag.equals("TD") && !n.mappedTag.equals("TH")) continue;
                cells++;
                boolean content = false;
                for (StructTree.Node s : n.subtree()) content |= !s.markedContent().isEmpty();
                assertTrue(content, how + ": a table cell without content");
            }
            assertEquals(16, cells, how + ": the table's 4 × 4 cells");
            Map<COSStream, Boolean> tagged = new IdentityHashMap<>();
            for (PDPage p : d.getPages()) {
                for (ContentScanner.Paint paint : ContentScanner.scan(p).paints) {
                    if (paint.mark.mcid < 0) continue;
                    assertNotNull(paint.mark.stream, how + ": tagged content of the page's own");
                    tagged.put(paint.mark.stream, Boolean.TRUE);
                }
            }
            int pages = 0;
            for (int i = 0; i < d.getNumberOfPages(); i++) {
                COSDictionary page = d.getPage(i).getCOSObject();
                assertEquals(-1, page.getInt(COSName.STRUCT_PARENTS, -1), how + ": no MCID in the page content");
                for (COSStream form : forms(d.getPage(i))) {
                    String name = form.getDictionaryObject(COSName.BBOX).toString();
                    boolean pageForm = !tagged.isEmpty() && tagged.containsKey(form);
                    if (pageForm) {
                        pages++;
                        assertTrue(form.getInt(COSName.STRUCT_PARENTS, -1) >= 0, how + ": a page's form has no /StructParents " + name);
                    } else {
                        // the letterhead and the form around the page's form: as they were
                        assertEquals(-1, form.getInt(COSName.STRUCT_PARENTS, -1), how + " " + name);
                        assertArrayEquals(Contents.read(same(before, i, form)), Contents.read(form), how + ": " + name + " was rewritten");
                    }
                }
            }
            assertEquals(2, pages, how + ": both pages' forms hold tagged content");
        }
        TagTestSupport.assertParentTreeMatchesContent(drawnOut);
        Set<String> failed = ruleIds(b);
        failed.removeAll(ruleIds(a));
        assertEquals(Set.of(), failed, how + ": rules failed by the pages drawn as forms only");
    }

    /**
     * A catalogue of one product a page (a different picture of the same size at the same
     * place on every page, one picture on two pages; {@link LayoutDocs#catalogue}) drawn
     * through forms: the pictures inside the pages' forms are told apart by their data, as
     * drawn directly, so none is taken for a watermark; the same elements in the same order.
     */
    @ParameterizedTest
    @EnumSource(Layout.class)
    void picturesInsidePagesDrawnAsFormsAreToldApartByTheirData(Layout how) throws Exception {
        Path direct = LayoutDocs.catalogue(dir.toFile(), false).toPath(), drawn = dir.resolve("drawn.pdf");
        FormPages.of(direct.toFile(), drawn.toFile(), how);
        JsonNode a = TagTestSupport.tagged(dir, direct.toFile()), b = TagTestSupport.tagged(dir, drawn.toFile());
        assertEquals(10, a.path("inspection").path("figures").size(), a.path("inspection").path("figures").toString());
        assertEquals(a.path("inspection").path("figures").size(), b.path("inspection").path("figures").size(), how + ": " + b.path("inspection").path("figures"));
        assertEquals(VectorAutoTagTest.spoken(a), VectorAutoTagTest.spoken(b), how.toString());
    }

    /**
     * A form drawn on two pages cannot carry one set of MCIDs for both places: it stays
     * as it was (no MCID, no /StructParents), each of its {@code Do}s marked as a whole,
     * its text in one paragraph: a typeset paragraph ({@link LayoutDocs#includedForm}), and
     * a table ({@link FormPages#tableOnEveryPage}), which is made no table of one cell holding
     * everything and the others empty.
     */
    @ParameterizedTest
    @ValueSource(booleans = {false, true})
    void aFormDrawnOnTwoPagesIsMarkedAroundEachDo(boolean table) throws Exception {
        Path in = table ? FormPages.tableOnEveryPage(dir.resolve("in.pdf").toFile()).toPath()
                : LayoutDocs.includedForm(dir.toFile(), false, FormContent.PARAGRAPH).toPath();
        Path out = dir.resolve("out.pdf");
        succeed("vectorAutoTag", VectorAutoTagTest.params(in, out, null));
        try (PDDocument before = PDDocument.load(in.toFile()); PDDocument d = PDDocument.load(out.toFile())) {
            for (int i = 0; i < 2; i++) {
                List<COSStream> forms = forms(d.getPage(i));
                assertEquals(1, forms.size());
                assertEquals(-1, forms.get(0).getInt(COSName.STRUCT_PARENTS, -1));
                assertArrayEquals(Contents.read(same(before, i, forms.get(0))), Contents.read(forms.get(0)));
                String content = new String(Contents.pageBytes(d.getPage(i).getCOSObject()), java.nio.charset.StandardCharsets.ISO_8859_1);
                assertTrue(content.matches("(?s).*/P <</MCID \\d+>> BDC\\s*/\\w+ Do\\s*EMC.*"), content);
            }
        }
        JsonNode after = analyze(out);
        assertFalse(after.path("validation").toString().contains("is drawn 2 times"));
        if (table) {
            String cells = String.join(" ", FormPages.ORDER[0]) + " " + String.join(" ", FormPages.ORDER[1]) + " " + String.join(" ", FormPages.ORDER[2]);
            List<String> spoken = new ArrayList<>();
            for (JsonNode it : after.path("inspection").path("screenReaderItems")) spoken.add(it.path("tag").asText() + " | " + it.path("text").asText());
            assertEquals(2, spoken.stream().filter(t -> t.startsWith("P | " + cells)).count(), spoken.toString());
            assertTrue(spoken.stream().noneMatch(t -> t.startsWith("Table") || t.startsWith("TD") || t.startsWith("TH")), spoken.toString());
        }
        TagTestSupport.assertParentTreeMatchesContent(out);
    }

    /** The forms a page's content draws, and those they draw, in the order of their names. */
    private static List<COSStream> forms(PDPage p) throws Exception {
        List<COSStream> out = new ArrayList<>();
        forms(p.getResources(), out);
        return out;
    }

    private static void forms(org.apache.pdfbox.pdmodel.PDResources res, List<COSStream> out) throws Exception {
        if (res == null) return;
        for (COSName n : new TreeSet<>(asList(res.getXObjectNames()))) {
            PDXObject x = res.getXObject(n);
            if (!(x instanceof PDFormXObject) || out.contains(x.getCOSObject())) continue;
            out.add((COSStream) x.getCOSObject());
            forms(((PDFormXObject) x).getResources(), out);
        }
    }

    private static List<COSName> asList(Iterable<COSName> names) {
        List<COSName> out = new ArrayList<>();
        for (COSName n : names) out.add(n);
        return out;
    }

    /** The form of page {@code page} of {@code doc} drawn under the same name as {@code form} in another copy of the document. */
    private static COSStream same(PDDocument doc, int page, COSStream form) throws Exception {
        List<COSStream> mine = forms(doc.getPage(page));
        for (COSStream f : mine) if (f.getDictionaryObject(COSName.BBOX).toString().equals(form.getDictionaryObject(COSName.BBOX).toString())) return f;
        throw new AssertionError("no such form");
    }

    /** The normalised box where a box of page {@code page} of the input shows on its sheet. */
    private static double[] placed(Layout how, int page, JsonNode normBox) {
        double x = normBox.get(0).asDouble() * 612, w = normBox.get(2).asDouble() * 612;
        double top = 792 - normBox.get(1).asDouble() * 792, h = normBox.get(3).asDouble() * 792;
        AffineTransform m = FormPages.placement(how, page);
        double[] c = {x, top - h, x + w, top - h, x, top, x + w, top};
        m.transform(c, 0, c, 0, 4);
        double x0 = Math.min(Math.min(c[0], c[2]), Math.min(c[4], c[6])), x1 = Math.max(Math.max(c[0], c[2]), Math.max(c[4], c[6]));
        double y0 = Math.min(Math.min(c[1], c[3]), Math.min(c[5], c[7])), y1 = Math.max(Math.max(c[1], c[3]), Math.max(c[5], c[7]));
        return new PageGeometry(0, 0, 612, 792, how == Layout.TWO_PER_SHEET ? 90 : 0).normBox(x0, y0, x1, y1);
    }

    private static Set<String> ruleIds(JsonNode analysis) {
        Set<String> out = new TreeSet<>();
        for (JsonNode i : analysis.path("validation").path("issues")) out.add(i.path("id").asText());
        return out;
    }
}
