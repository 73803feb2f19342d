package tarvik.engine.tag;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvik.engine.edit.EditTestSupport.analyze;
import static tarvik.engine.edit.EditTestSupport.call;
import static tarvik.engine.edit.EditTestSupport.io;
import static tarvik.engine.edit.EditTestSupport.succeed;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import tarvik.engine.Json;
import tarvik.engine.fixtures.Fixtures;

/** "ocrTag" and the text layer of the hybrid course: searchable, tagged, in place, one layer per page. */
class OcrTagTest {
    @TempDir
    Path dir;

    /** A line object of the payload: text and box {x, y, w, h} (a null entry is written as null). */
    static ObjectNode line(String text, Double... box) {
        ObjectNode l = Json.object();
        ArrayNode b = l.putArray("box");
        for (Double v : box) {
            if (v == null) b.addNull();
            else b.add(v);
        }
        l.put("confidence", 0.95);
        l.put("text", text);
        return l;
    }

    static ObjectNode page(int n, ObjectNode... lines) {
        ObjectNode p = Json.object();
        ArrayNode a = p.putArray("lines");
        for (ObjectNode l : lines) a.add(l);
        p.put("page", n);
        return p;
    }

    /** The recognised lines of a scanned page: a heading and a paragraph of three lines. */
    static ObjectNode scan(int n) {
        return page(n, line("Scanned Report", 0.1, 0.08, 0.5, 0.04),
                line("The quick brown fox jumps over the lazy dog.", 0.1, 0.16, 0.7, 0.02),
                line("Recognised text is searchable after tagging.", 0.1, 0.19, 0.7, 0.02),
                line("Numbers like 2026 stay numbers.", 0.1, 0.22, 0.5, 0.02));
    }

    static ObjectNode ocrParams(Path in, Path out, boolean rebuild, ObjectNode... pages) {
        ObjectNode p = io(in, out);
        p.put("flavour", "ua1");
        p.put("language", "en-US");
        ArrayNode a = p.putArray("pages");
        for (ObjectNode pg : pages) a.add(pg);
        p.put("rebuildAll", rebuild);
        return p;
    }

    static List<String> found(Path pdf, String query) throws Exception {
        ObjectNode p = Json.object();
        p.put("path", pdf.toString());
        p.put("query", query);
        List<String> pages = new ArrayList<>();
        for (JsonNode m : call("searchText", p).path("matches")) pages.add(m.path("page").asText());
        return pages;
    }

    static List<String> tags(JsonNode analysis) {
        List<String> out = new ArrayList<>();
        for (JsonNode it : analysis.path("inspection").path("screenReaderItems")) out.add(it.path("tag").asText() + " | " + it.path("text").asText());
        return out;
    }

    @Test
    void aScannedPageBecomesSearchableTaggedText() throws Exception {
        Path in = Fixtures.imageOnlyPage(dir.toFile()).toPath(), out = dir.resolve("out.pdf");
        assertEquals("[1]", analyze(in).path("inspection").path("scannedPages").toString());
        JsonNode r = succeed("ocrTag", ocrParams(in, out, false, scan(1)));
        assertEquals(1, r.path("pagesTagged").asInt());
        assertEquals(LayerFont.LABEL, r.path("fontUsed").asText());
        JsonNode after = analyze(out);
        JsonNode insp = after.path("inspection");
        assertEquals("[]", insp.path("scannedPages").toString());
        assertEquals(2, insp.path("pageCount").asInt());
        assertTrue(insp.path("hasStructTree").asBoolean());
        assertEquals(List.of("H1 | Scanned Report", "P | The quick brown fox jumps over the lazy dog. Recognised text is searchable after tagging. Numbers like 2026 stay numbers."),
                tags(after));
        for (JsonNode u : insp.path("untaggedItems")) assertEquals(2, u.path("page").asInt(), "the scan itself is an artifact; page 2 was not listed");
        assertEquals(List.of("1"), found(out, "quick brown"));
        assertEquals(List.of("1"), found(out, "2026"));
        assertNoFontIssueOnPage1(after);
        try (PDDocument d = PDDocument.load(out.toFile())) {
            assertEquals(2, d.getNumberOfPages());
        }
    }

    /** The layer's font (page 1 has no other) passes every font rule: embedded, widths, Unicode mapping, no .notdef. */
    static void assertNoFontIssueOnPage1(JsonNode analysis) {
        for (JsonNode i : analysis.path("validation").path("issues")) {
            if (!i.path("clause").asText().startsWith("7.21")) continue;
            for (JsonNode p : i.path("affectedPages")) assertTrue(p.asInt() != 1, i.toString());
        }
    }

    /**
     * Two columns whose lines share their baselines, recognised column by
     * column: each column is one paragraph in the recognised order, not rows
     * read across the gutter.
     */
    @Test
    void twoColumnsKeepTheRecognisedOrder() throws Exception {
        Path in = Fixtures.imageOnlyPage(dir.toFile()).toPath(), out = dir.resolve("out.pdf");
        String[] left = {"Recognition reads the left column", "from its first line down to", "the end of the column before", "it turns to the right one."};
        String[] right = {"The right column follows on", "from the foot of the left", "and runs down to the last", "line of the recognised page."};
        List<ObjectNode> lines = new ArrayList<>();
        lines.add(line("Reading Order", 0.1, 0.06, 0.3, 0.03));
        for (int i = 0; i < 4; i++) lines.add(line(left[i], 0.08, 0.12 + 0.015 * i, 0.38, 0.011));
        for (int i = 0; i < 4; i++) lines.add(line(right[i], 0.54, 0.12 + 0.015 * i, 0.38, 0.011));
        succeed("ocrTag", ocrParams(in, out, false, page(1, lines.toArray(new ObjectNode[0]))));
        assertEquals(List.of("H1 | Reading Order", "P | " + String.join(" ", left), "P | " + String.join(" ", right)), tags(analyze(out)));
    }

    /**
     * Two recognised columns of prose whose lines share their baselines, a
     * heading at the top of the left one beside the right one's first line,
     * the paragraphs of the two columns ending at different rows: the columns
     * are paragraphs in the recognised order, not a table of line pairs.
     */
    @Test
    void twoRecognisedColumnsOfProseAreNoTable() throws Exception {
        Path in = Fixtures.imageOnlyPage(dir.toFile()).toPath(), out = dir.resolve("out.pdf");
        String[] left = {"Recognition reads the left column", "from its first line down to the", "end of the column before it turns", "to the right one.",
            "A new paragraph starts here and", "goes on for a while in the left", "column of the scanned page too."};
        String[] right = {"The right column follows on from", "the foot of the left one and runs", "down to the last line of the page", "where a paragraph ends",
            "in the middle of the column.", "Then another paragraph starts", "and carries on to the bottom."};
        double[] leftWidths = {0.38, 0.37, 0.38, 0.16, 0.37, 0.38, 0.36}, rightWidths = {0.38, 0.38, 0.37, 0.38, 0.24, 0.37, 0.33};
        List<ObjectNode> lines = new ArrayList<>();
        lines.add(line("Introduction", 0.08, 0.10, 0.2, 0.02));
        for (int i = 0; i < left.length; i++) lines.add(line(left[i], 0.08, 0.135 + 0.015 * i, leftWidths[i], 0.011));
        for (int i = 0; i < right.length; i++) lines.add(line(right[i], 0.54, 0.105 + 0.015 * i, rightWidths[i], 0.011));
        succeed("ocrTag", ocrParams(in, out, false, page(1, lines.toArray(new ObjectNode[0]))));
        JsonNode after = analyze(out);
        assertEquals(List.of("H1 | Introduction", "P | " + String.join(" ", List.of(left).subList(0, 4)), "P | " + String.join(" ", List.of(left).subList(4, 7)),
                "P | " + String.join(" ", List.of(right).subList(0, 5)), "P | " + String.join(" ", List.of(right).subList(5, 7))), tags(after));
        assertEquals(0, after.path("inspection").path("tables").size());
    }

    /**
     * Short lines that line up in columns over several rows are a table, not
     * headings or paragraphs; a cell border read as "|" stays in the text
     * layer as an artifact; every recognised line is in the output's text.
     */
    @Test
    void recognisedCellsInRowsAreATableAndEveryLineStaysInTheText() throws Exception {
        Path in = Fixtures.imageOnlyPage(dir.toFile()).toPath(), out = dir.resolve("out.pdf");
        String[][] grid = {{"Country", "Indonesia", "Germany", "Vatican City"}, {"Capital", "Jakarta", "Berlin", "Vatican City"},
                {"Continent", "Asia", "Europe", "Europe"}, {"Currency", "Rupiah", "Euro", "Euro"}};
        List<ObjectNode> lines = new ArrayList<>();
        lines.add(line("Countries of the Survey", 0.1, 0.06, 0.4, 0.03));
        lines.add(line("The survey covered four countries in two continents.", 0.1, 0.11, 0.6, 0.015));
        for (int r = 0; r < grid.length; r++) {
            for (int c = 0; c < grid[r].length; c++) lines.add(line(grid[r][c], 0.1 + 0.2 * c, 0.15 + 0.03 * r, 0.12, 0.016));
            lines.add(line("|", 0.27, 0.145 + 0.03 * r, 0.004, 0.026));
        }
        lines.add(line("All four kept their capital during the survey.", 0.1, 0.3, 0.55, 0.015));
        succeed("ocrTag", ocrParams(in, out, false, page(1, lines.toArray(new ObjectNode[0]))));
        List<String> tags = tags(analyze(out));
        assertEquals(List.of("H1 | Countries of the Survey", "P | The survey covered four countries in two continents.", "Table | ", "TR | "),
                tags.subList(0, 4), tags.toString());
        assertTrue(tags.contains("TD | Jakarta") || tags.contains("TH | Jakarta"), tags.toString());
        for (String t : tags) assertTrue(!t.startsWith("H2") && !t.startsWith("H3") && !t.contains("| |"), tags.toString());
        assertEquals("P | All four kept their capital during the survey.", tags.get(tags.size() - 1));
        String text = pageText(out);
        for (ObjectNode l : lines) assertTrue(text.contains(l.path("text").asText()), l.path("text").asText() + " in " + text);
    }

    /** The text of the document as PDFBox extracts it, white space runs made single blanks. */
    static String pageText(Path pdf) throws Exception {
        try (PDDocument d = PDDocument.load(pdf.toFile())) {
            return new org.apache.pdfbox.text.PDFTextStripper().getText(d).replaceAll("\\s+", " ");
        }
    }

    @Test
    void rebuildingTagsThePagesWithTextFromTheirOwnText() throws Exception {
        Path in = Fixtures.imageOnlyPage(dir.toFile()).toPath(), out = dir.resolve("out.pdf");
        // page 2 is listed too, but it has text of its own: no second layer
        JsonNode r = succeed("ocrTag", ocrParams(in, out, true, scan(1), page(2, line("Typed page", 0.1, 0.1, 0.3, 0.03))));
        assertEquals(1, r.path("pagesTagged").asInt());
        JsonNode after = analyze(out);
        assertEquals(0, after.path("inspection").path("untaggedItems").size());
        assertEquals("P | Typed page", tags(after).get(tags(after).size() - 1));
        assertEquals(List.of("2"), found(out, "Typed page"), "page 2's text once");
    }

    /** The hybrid course: the whole document tagged from its content, the scanned page through its text layer. */
    @Test
    void theHybridCourseTagsTheScanFromItsTextLayerAndTheRestFromItsText() throws Exception {
        Path in = Fixtures.imageOnlyPage(dir.toFile()).toPath(), out = dir.resolve("out.pdf");
        ObjectNode p = io(in, out);
        p.put("flavour", "ua1");
        p.put("language", "en-US");
        p.put("layoutMode", "auto");
        p.putArray("ocrPages").add(scan(1)).add(page(2, line("Typed page", 0.1, 0.1, 0.3, 0.03)));
        JsonNode r = succeed("vectorAutoTag", p);
        assertEquals(2, r.path("pagesTagged").asInt());
        assertEquals(LayerFont.LABEL, r.path("fontUsed").asText());
        JsonNode after = analyze(out);
        assertEquals(List.of("H1 | Scanned Report",
                "P | The quick brown fox jumps over the lazy dog. Recognised text is searchable after tagging. Numbers like 2026 stay numbers.",
                "P | Typed page"), tags(after));
        assertEquals(0, after.path("inspection").path("untaggedItems").size());
        assertEquals("[]", after.path("inspection").path("scannedPages").toString());
        assertEquals(List.of("1"), found(out, "lazy dog"));
        assertEquals(List.of("2"), found(out, "Typed page"), "no second text layer on a page with text");

        // without recognised lines the hybrid course is the vector course (the scan is a figure), and names the document's fonts
        Path out2 = dir.resolve("out2.pdf");
        p.put("outputPath", out2.toString());
        p.putArray("ocrPages");
        JsonNode r2 = succeed("vectorAutoTag", p);
        assertTrue(r2.path("fontUsed").asText().contains("Helvetica"), r2.toString());
        assertEquals(List.of("Figure | ", "P | Typed page"), tags(analyze(out2)));
    }

    @Test
    void withoutRebuildTheTreeStaysAndTheScannedPageJoinsItInPageOrder() throws Exception {
        Path in = Fixtures.taggedWithScan(dir.toFile()).toPath(), out = dir.resolve("out.pdf");
        JsonNode before = analyze(in);
        String keptId = before.path("inspection").path("screenReaderItems").get(0).path("nodeId").asText();
        succeed("ocrTag", ocrParams(in, out, false, scan(2)));
        JsonNode after = analyze(out);
        assertEquals(List.of("H1 | Kept heading", "H1 | Scanned Report",
                "P | The quick brown fox jumps over the lazy dog. Recognised text is searchable after tagging. Numbers like 2026 stay numbers.",
                "P | Last page"), tags(after));
        assertEquals(keptId, after.path("inspection").path("screenReaderItems").get(0).path("nodeId").asText(), "existing elements keep their ids");
        TagTestSupport.assertParentTreeMatchesContent(out);
        assertEquals(0, after.path("inspection").path("untaggedItems").size());
        try (PDDocument d = PDDocument.load(out.toFile())) {
            COSDictionary root = d.getDocumentCatalog().getCOSObject().getCOSDictionary(org.apache.pdfbox.cos.COSName.STRUCT_TREE_ROOT);
            assertEquals(3, root.getInt(org.apache.pdfbox.cos.COSName.getPDFName("ParentTreeNextKey")));
        }
    }

    @Test
    void aRepeatedPageUsesItsFirstEntryAndNullBoxesAreSkipped() throws Exception {
        Path in = Fixtures.imageOnlyPage(dir.toFile()).toPath(), out = dir.resolve("out.pdf");
        ObjectNode first = page(1, line("First entry wins", 0.1, 0.1, 0.5, 0.03), line("No box here", (Double) null),
                line("Half a box", 0.1, null, 0.4, 0.03), line("Kept after the gaps", 0.1, 0.2, 0.5, 0.03));
        ObjectNode second = page(1, line("Second entry loses", 0.1, 0.1, 0.5, 0.03));
        ObjectNode p = ocrParams(in, out, false, first, second);
        ((ObjectNode) p.get("pages").get(0).get("lines").get(1)).putNull("box");
        succeed("ocrTag", p);
        assertEquals(List.of("1"), found(out, "First entry wins"));
        assertEquals(List.of("1"), found(out, "Kept after the gaps"));
        assertEquals(List.of(), found(out, "Second entry"));
        assertEquals(List.of(), found(out, "No box"));
        assertEquals(List.of(), found(out, "Half a box"));
    }

    @Test
    void textInAnyScriptComesBackAsRecognised() throws Exception {
        Path in = Fixtures.imageOnlyPage(dir.toFile()).toPath(), out = dir.resolve("out.pdf");
        ObjectNode p = ocrParams(in, out, false, page(1, line("中文文本 und Übergrößen — ☃", 0.1, 0.1, 0.6, 0.03)));
        p.put("language", "zh-CN");
        succeed("ocrTag", p);
        assertEquals(List.of("1"), found(out, "中文文本 und Übergrößen — ☃"));
        assertNoFontIssueOnPage1(analyze(out));
    }

    /** Each line sits on its box as the page is shown, whatever the page's rotation and crop box. */
    @ParameterizedTest
    @ValueSource(ints = {0, 90, 180, 270})
    void linesLandOnTheirBoxesOnRotatedCroppedPages(int rotate) throws Exception {
        Path in = Fixtures.rotatedCropped(dir.toFile(), rotate).toPath(), out = dir.resolve("out.pdf");
        // the fixture's page has no text: a layer is added without rebuilding
        succeed("ocrTag", ocrParams(in, out, false, page(1, line("Rotated line of text", 0.2, 0.3, 0.5, 0.05))));
        JsonNode block = null;
        for (JsonNode b : analyze(out).path("inspection").path("readingOrder")) if (b.path("tag").asText().equals("H1") || b.path("tag").asText().equals("P")) block = b;
        JsonNode box = block.path("normBox");
        double[] want = {0.2, 0.3, 0.5, 0.05};
        for (int i = 0; i < 4; i++) assertEquals(want[i], box.get(i).asDouble(), 0.02, "rotate " + rotate + " box " + box);
        // the page's tagged figure keeps MCID 0; the layer's MCIDs follow it in the same ParentTree entry
        TagTestSupport.assertParentTreeMatchesContent(out);
    }
}
