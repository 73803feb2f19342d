package tarvik.engine.model;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.fasterxml.jackson.databind.JsonNode;
import java.io.File;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import tarvik.engine.Json;
import tarvik.engine.fixtures.Fixtures;

/** What the analysis reports for fixtures whose content is known. */
class FixtureAnalysisTest {
    @TempDir
    File dir;

    static List<String> texts(JsonNode arr, String field) {
        List<String> out = new ArrayList<>();
        for (JsonNode n : arr) out.add(n.get(field).asText());
        return out;
    }

    static JsonNode find(JsonNode arr, String field, String value) {
        for (JsonNode n : arr) if (n.get(field).asText().equals(value)) return n;
        throw new AssertionError("no entry with " + field + " = " + value + " in " + arr);
    }

    @Test
    void utf8TextStringsAreDecodedByTheirMarker() throws Exception {
        JsonNode insp = Engine.analyze(Fixtures.utf8TextStrings(dir)).get("inspection");
        assertEquals("Grüße – Übersicht", insp.get("title").asText());
        assertEquals("Kapitel Ä", insp.get("outline").get(0).get("title").asText());
        assertEquals("Diagramm ✓", insp.get("figures").get(0).get("altText").asText());
        assertEquals("2.0", insp.get("pdfVersion").asText());
    }

    @Test
    void readingOrderAndScreenReaderFollowTheStructure() throws Exception {
        JsonNode insp = Engine.analyze(Fixtures.headingsAndLists(dir)).get("inspection");
        JsonNode blocks = insp.get("readingOrder");
        assertEquals(List.of("Document", "H1", "P", "Sect", "H2", "L", "H4", "P"), texts(blocks, "tag"));
        assertEquals("Annual Report", blocks.get(1).get("textPreview").asText());
        assertEquals("This report covers the year.", blocks.get(2).get("textPreview").asText());
        assertEquals("Goals", blocks.get(4).get("textPreview").asText());
        String docId = blocks.get(0).get("nodeId").asText();
        String sectId = blocks.get(3).get("nodeId").asText();
        assertEquals("root", blocks.get(0).get("parentId").asText());
        assertEquals(docId, blocks.get(1).get("parentId").asText());
        assertEquals(sectId, blocks.get(4).get("parentId").asText(), "H2 sits in the Sect");
        assertEquals("Sect", blocks.get(4).get("parentTag").asText());
        JsonNode h1 = blocks.get(1);
        assertTrue(h1.get("isHeading").asBoolean());
        assertEquals(1, h1.get("headingLevel").asInt());
        JsonNode h4 = blocks.get(6);
        assertEquals("[\"Heading level skips from H2 to H4\"]", h4.get("warnings").toString());
        assertEquals(1, h4.get("warnings").size());
        // Text order top to bottom: each block below the previous one.
        assertTrue(blocks.get(2).get("normBox").get(1).asDouble() > h1.get("normBox").get(1).asDouble());

        JsonNode sr = insp.get("screenReaderItems");
        // Grouping elements without text of their own are not spoken; the list's items are.
        assertEquals(List.of("H1", "P", "H2", "L", "LI", "Lbl", "LBody", "LI", "Lbl", "LBody", "H4", "P"), texts(sr, "tag"));
        assertEquals(List.of("Heading level 1", "Paragraph", "Heading level 2", "List", "List item", "List label", "List item text"),
                texts(sr, "roleLabel").subList(0, 7));
        assertEquals("2 items", sr.get(3).get("meta").asText());
        assertEquals(0, sr.get(0).get("depth").asInt());
        assertEquals(1, sr.get(4).get("depth").asInt(), "LI is one below L");
        assertEquals(2, sr.get(6).get("depth").asInt());
        assertEquals("Grow sales", sr.get(6).get("text").asText());
        assertEquals(h1.get("nodeId"), sr.get(0).get("nodeId"), "same element, same id in both lists");
    }

    @Test
    void tablesReportCellsSpansScopesAndRegularity() throws Exception {
        JsonNode tables = Engine.analyze(Fixtures.tables(dir)).get("inspection").get("tables");
        assertEquals(3, tables.size());
        JsonNode t1 = tables.get(0);
        assertEquals(3, t1.get("rowCount").asInt());
        assertEquals(3, t1.get("colCount").asInt());
        assertTrue(t1.get("isRegular").asBoolean());
        assertEquals(1, t1.get("missingHeaderScopeCount").asInt());
        // {tag, scope, rowSpan, colSpan, text, rowIndex, colIndex} per cell in order
        String[][] expected = {
            {"TH", "Column", "2", "1", "Region", "0", "0"}, {"TH", "Column", "1", "2", "Sales", "0", "1"},
            {"TH", "", "1", "1", "2025", "1", "1"}, {"TH", "Column", "1", "1", "2026", "1", "2"},
            {"TD", "", "1", "1", "North", "2", "0"}, {"TD", "", "1", "1", "10", "2", "1"}, {"TD", "", "1", "1", "12", "2", "2"},
        };
        List<JsonNode> cells = new ArrayList<>();
        for (JsonNode row : t1.get("rows")) for (JsonNode c : row) cells.add(c);
        assertEquals(expected.length, cells.size());
        for (int i = 0; i < expected.length; i++) {
            JsonNode c = cells.get(i);
            String[] e = expected[i];
            String got = c.get("tag").asText() + "|" + c.get("scope").asText() + "|" + c.get("rowSpan").asInt() + "|" + c.get("colSpan").asInt()
                    + "|" + c.get("text").asText() + "|" + c.get("rowIndex").asInt() + "|" + c.get("colIndex").asInt();
            assertEquals(String.join("|", e), got, "cell " + i);
            assertTrue(c.get("cellId").asText().matches("s\\d+"));
        }

        JsonNode t2 = tables.get(1);
        assertFalse(t2.get("isRegular").asBoolean(), "rows of 2 and 3 cells");
        assertEquals(3, t2.get("colCount").asInt());

        // Hostile spans are capped to the table's own grid and the scope is not trusted.
        JsonNode t3 = tables.get(2);
        JsonNode huge = t3.get("rows").get(0).get(0);
        assertEquals(1, huge.get("rowSpan").asInt(), "row span capped to the rows present");
        assertEquals(1, huge.get("colSpan").asInt(), "column span capped to the widest row");
        assertEquals("", huge.get("scope").asText());
        assertEquals(1, t3.get("missingHeaderScopeCount").asInt());
    }

    @Test
    void figuresReportAltTextAndBoxes() throws Exception {
        JsonNode insp = Engine.analyze(Fixtures.figures(dir)).get("inspection");
        JsonNode figs = insp.get("figures");
        assertEquals(3, figs.size());
        assertEquals("Bar chart of sales", figs.get(0).get("altText").asText());
        assertTrue(figs.get(0).get("hasAlt").asBoolean());
        assertTrue(figs.get(0).get("hasBBox").asBoolean());
        // BBox [100 500 300 700] on a 612 × 792 page
        double[] want = {100 / 612.0, 92 / 792.0, 200 / 612.0, 200 / 792.0};
        for (int i = 0; i < 4; i++) assertEquals(want[i], figs.get(0).get("normBox").get(i).asDouble(), 1e-5);
        assertTrue(figs.get(1).get("altText").isNull());
        assertFalse(figs.get(1).get("hasAlt").asBoolean());
        assertFalse(figs.get(1).get("hasBBox").asBoolean());
        // content box of the rectangle x 100…200, y 300…400
        double[] content = {100 / 612.0, 392 / 792.0, 100 / 612.0, 100 / 792.0};
        for (int i = 0; i < 4; i++) assertEquals(content[i], figs.get(1).get("normBox").get(i).asDouble(), 1e-5);
        assertEquals("  ", figs.get(2).get("altText").asText());
        assertFalse(figs.get(2).get("hasAlt").asBoolean(), "blank alt text is no alt text");

        JsonNode sr = insp.get("screenReaderItems");
        JsonNode withAlt = find(sr, "nodeId", figs.get(0).get("figureId").asText());
        assertEquals("Bar chart of sales", withAlt.get("altText").asText());
        assertEquals("Graphic", withAlt.get("roleLabel").asText());
        assertFalse(withAlt.has("warning"));
        assertEquals("Figure has no alternate text", find(sr, "nodeId", figs.get(1).get("figureId").asText()).get("warning").asText());
        // the page badge counts the figure from the figure list; its block does not repeat it
        assertEquals(0, find(insp.get("readingOrder"), "nodeId", figs.get(2).get("figureId").asText()).get("warnings").size());
    }

    @Test
    void formFieldsListEveryWidgetWithItsField() throws Exception {
        JsonNode insp = Engine.analyze(Fixtures.formFields(dir)).get("inspection");
        JsonNode fields = insp.get("formFields");
        assertEquals(List.of("f-p1-a0", "f-p1-a1", "f-p2-a0"), texts(fields, "fieldId"), "widgets only, page order, link skipped");
        JsonNode e1 = fields.get(0), agree = fields.get(1), e2 = fields.get(2);
        assertEquals("contact.email", e1.get("fieldName").asText());
        assertEquals("Text", e1.get("fieldType").asText());
        assertEquals(2, e1.get("sharedWidgetCount").asInt());
        assertEquals(e1.get("fieldGroupKey"), e2.get("fieldGroupKey"), "both widgets share their field's key");
        assertTrue(e1.get("fieldGroupKey").asText().matches("fld\\d+"));
        assertTrue(e1.get("tooltip").isNull());
        assertFalse(e1.get("hasTooltip").asBoolean());
        assertFalse(e1.get("isTaggedInForm").asBoolean());
        assertEquals(2, e2.get("page").asInt());
        assertEquals(0, e2.get("annotIndex").asInt());
        assertEquals("Check Box", agree.get("fieldType").asText());
        assertEquals("I agree", agree.get("tooltip").asText());
        assertTrue(agree.get("hasTooltip").asBoolean());
        assertTrue(agree.get("isTaggedInForm").asBoolean());
        assertEquals(1, agree.get("sharedWidgetCount").asInt());
        assertEquals(1, agree.get("annotIndex").asInt());
        JsonNode formItem = find(insp.get("screenReaderItems"), "tag", "Form");
        assertEquals("Form field", formItem.get("roleLabel").asText());
        assertEquals("I agree", formItem.get("text").asText(), "a widget is announced by its tooltip");
        // /Rect [150 690 350 710]
        double[] want = {150 / 612.0, 82 / 792.0, 200 / 612.0, 20 / 792.0};
        for (int i = 0; i < 4; i++) assertEquals(want[i], e1.get("normBox").get(i).asDouble(), 1e-5);
    }

    @Test
    void untaggedContentIsListedAsRunsOutsideTagsAndArtifacts() throws Exception {
        JsonNode insp = Engine.analyze(Fixtures.untaggedContent(dir)).get("inspection");
        JsonNode items = insp.get("untaggedItems");
        assertEquals(List.of("u-p1-1", "u-p1-2", "u-p1-3"), texts(items, "untaggedId"));
        assertEquals(List.of("text", "text", "image"), texts(items, "kind"));
        assertEquals("Confidential draft", items.get(0).get("preview").asText());
        assertEquals("Page 1", items.get(1).get("preview").asText(), "the line and the page number form one run");
        assertEquals("Image 40 × 20 px", items.get(2).get("preview").asText());
        assertEquals(3, insp.get("untaggedTotalCount").asInt());
        assertFalse(insp.has("untaggedPageCounts"), "the list is whole: the pages' counts are the list's");
        // the line runs from x 72 to 540 at y 100, the number sits at x 500, y 80
        JsonNode box = items.get(1).get("normBox");
        assertEquals(72 / 612.0, box.get(0).asDouble(), 1e-3);
        assertEquals(540 / 612.0, box.get(0).asDouble() + box.get(2).asDouble(), 0.02);
        // neither the tagged body nor the artifact footer is untagged
        for (JsonNode it : items) {
            assertFalse(it.get("preview").asText().contains("Body"));
            assertFalse(it.get("preview").asText().contains("Footer"));
        }
    }

    @Test
    void imageOnlyPagesAreScanned() throws Exception {
        JsonNode insp = Engine.analyze(Fixtures.imageOnlyPage(dir)).get("inspection");
        assertEquals("[1]", insp.get("scannedPages").toString());
        assertTrue(insp.get("isLikelyScanned").asBoolean(), "half of the pages are scans");
        assertFalse(insp.get("hasStructTree").asBoolean());
        assertEquals(0, insp.get("readingOrder").size());
        assertEquals(0, insp.get("screenReaderItems").size());
    }

    @Test
    void metadataFromXmpAndCatalog() throws Exception {
        JsonNode good = Engine.analyze(Fixtures.goodXmp(dir)).get("inspection");
        assertEquals("Report 2026", good.get("title").asText(), "XMP x-default title wins over Info");
        assertEquals("1", good.get("pdfUaPart").asText());
        assertTrue(good.get("displayDocTitle").asBoolean());
        assertTrue(good.get("marked").asBoolean());
        assertEquals("en-US", good.get("language").asText());
        assertEquals("1.4", good.get("pdfVersion").asText());
        assertEquals(new File(good.get("filePath").asText()).length(), good.get("fileSizeBytes").asLong());

        File sub = new File(dir, "x");
        sub.mkdirs();
        JsonNode hostile = Engine.analyze(Fixtures.externalEntityXmp(sub)).get("inspection");
        assertEquals("Safe title", hostile.get("title").asText(), "an XMP that needs an external entity is not read");
        assertEquals("", hostile.get("pdfUaPart").asText());
    }

    @Test
    void outlineIsFlattenedWithResolvedPagesAndLoopsCut() throws Exception {
        JsonNode outline = Engine.analyze(Fixtures.outline(dir)).get("inspection").get("outline");
        assertEquals("[{\"title\":\"Intro\",\"page\":1,\"depth\":0},{\"title\":\"Details\",\"page\":3,\"depth\":1},"
                + "{\"title\":\"Named\",\"page\":2,\"depth\":0},{\"title\":\"Broken\",\"page\":0,\"depth\":0}]", outline.toString());
    }

    @Test
    void fontsWithoutUnicodeMappingAreNamedOnce() throws Exception {
        JsonNode insp = Engine.analyze(Fixtures.fontsWithoutToUnicode(dir)).get("inspection");
        assertEquals("[\"DejaVuSans\",\"Stamp\"]", insp.get("missingToUnicodeFonts").toString(),
                "Helvetica with a standard encoding needs no map");
    }

    @Test
    void untaggedListIsASampleButTheTotalAndEveryPagesCountAreTrue() throws Exception {
        // page 1 alone fills the list; page 2's runs lie past it, page 3 has none
        String run = "q 0 0 1 1 re f Q\n";
        File f = Fixtures.rawContent(dir, "many.pdf", run.repeat(Inspector.MAX_UNTAGGED_ITEMS + 100), run.repeat(40), "");
        JsonNode insp = Engine.analyze(f).get("inspection");
        assertEquals(Inspector.MAX_UNTAGGED_ITEMS, insp.get("untaggedItems").size());
        assertEquals(Inspector.MAX_UNTAGGED_ITEMS + 140, insp.get("untaggedTotalCount").asInt());
        assertEquals("u-p1-" + Inspector.MAX_UNTAGGED_ITEMS, insp.get("untaggedItems").get(Inspector.MAX_UNTAGGED_ITEMS - 1).get("untaggedId").asText());
        assertEquals(Json.MAPPER.readTree("{\"1\":" + (Inspector.MAX_UNTAGGED_ITEMS + 100) + ",\"2\":40}"), insp.get("untaggedPageCounts"));
    }
}
