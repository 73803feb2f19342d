package tarvik.engine.edit;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvik.engine.edit.EditTestSupport.analyze;
import static tarvik.engine.edit.EditTestSupport.fail;
import static tarvik.engine.edit.EditTestSupport.io;
import static tarvik.engine.edit.EditTestSupport.sha;
import static tarvik.engine.edit.EditTestSupport.succeed;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.Map;
import java.util.stream.Stream;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;
import tarvik.engine.Json;
import tarvik.engine.pdf.StructTree;
import tarvik.engine.pdf.TextStrings;

/**
 * "updateTables", "updateFigures" and "updateFormFields" on the tagged fixture, and their refusals;
 * the texts these and "updateMetadata" write, read back.
 */
class ObjectUpdatesTest {
    @TempDir
    Path dir;
    Path in;
    Path out;
    Map<String, String> ids;

    @BeforeEach
    void fixture() throws Exception {
        in = dir.resolve("in.pdf");
        out = dir.resolve("out.pdf");
        EditFixtures.tagged(in);
        ids = FixtureIds.of(in);
    }

    private JsonNode cell(JsonNode analysis, String cellId) {
        for (JsonNode t : analysis.path("inspection").path("tables")) {
            for (JsonNode row : t.path("rows")) for (JsonNode c : row) if (c.path("cellId").asText().equals(cellId)) return c;
        }
        return null;
    }

    private ObjectNode cellUpdate(ArrayNode a, String cell, String tag, String scope) {
        ObjectNode u = a.addObject();
        u.put("cellId", ids.getOrDefault(cell, cell));
        u.put("tag", tag);
        u.put("scope", scope);
        return u;
    }

    @Test
    void updateTablesSetsTagScopeAndSpansAndCopiesSharedAttributes() throws Exception {
        ObjectNode p = io(in, out);
        ArrayNode a = p.putArray("updates");
        cellUpdate(a, "TH1", "TH", "Row");
        cellUpdate(a, "TH2", "TH", "");
        cellUpdate(a, "TD1", "TD", "").put("rowSpan", 1).put("colSpan", 1);
        cellUpdate(a, "TD2", "TH", "Both");
        succeed("updateTables", p);
        JsonNode after = analyze(out);
        assertEquals("Row", cell(after, ids.get("TH1")).path("scope").asText());
        assertEquals("", cell(after, ids.get("TH2")).path("scope").asText());
        assertEquals(1, cell(after, ids.get("TD1")).path("colSpan").asInt());
        assertEquals(1, cell(after, ids.get("TD1")).path("rowSpan").asInt());
        assertEquals("TH", cell(after, ids.get("TD2")).path("tag").asText());
        assertEquals("Both", cell(after, ids.get("TD2")).path("scope").asText());
        try (PDDocument d = PDDocument.load(out.toFile())) {
            StructTree t = StructTree.read(d);
            COSDictionary td1 = t.resolve(ids.get("TD1")).dict, td2 = t.resolve(ids.get("TD2")).dict;
            COSBase a1 = td1.getDictionaryObject(COSName.A), a2 = td2.getDictionaryObject(COSName.A);
            assertTrue(a1 != a2, "the shared attribute object was copied before it changed");
            assertFalse(((COSDictionary) a1).containsKey(COSName.getPDFName("RowSpan")), "span 1 means no attribute");
            assertTrue(((COSDictionary) a1).getDictionaryObject(COSName.getPDFName("Headers")) instanceof COSArray, "other attributes are kept");
        }
        // the shared object itself, read from the input, still has no ColSpan
        try (PDDocument d = PDDocument.load(in.toFile())) {
            COSDictionary shared = (COSDictionary) StructTree.read(d).resolve(ids.get("TD2")).dict.getDictionaryObject(COSName.A);
            assertFalse(shared.containsKey(COSName.getPDFName("ColSpan")));
        }
    }

    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "TD1|TD|Row||tag TD|a TD cell cannot have a scope",
        "TD1|XX|||tag|tag must be",
        "TD1|TH|Sideways||scope|scope must be",
        "TD1|TD||0|span|spans must be between 1",
        "TD1|TD||-2|span|spans must be between 1",
        "P1|TD|||not a cell|is not a table cell",
        "s99999|TD|||unknown|No structure element",
    })
    void updateTablesRefusals(String cell, String tag, String scope, String span, String why, String message) throws Exception {
        ObjectNode p = io(in, out);
        ArrayNode a = p.putArray("updates");
        cellUpdate(a, "TH1", "TH", "Column"); // a valid update before the bad one: all or nothing
        ObjectNode u = cellUpdate(a, cell, tag, scope == null ? "" : scope);
        if (span != null) u.put("rowSpan", Integer.parseInt(span));
        String m = fail("updateTables", p);
        assertTrue(m.contains(message), why + ": " + m);
    }

    @Test
    void emptyUpdateListsWriteAnUnchangedCopy() throws Exception {
        for (String method : new String[] {"updateTables", "updateFigures", "updateFormFields"}) {
            ObjectNode p = io(in, out);
            p.putArray("updates");
            JsonNode r = succeed(method, p);
            assertArrayEquals(sha(in), sha(out), method);
            if (method.equals("updateFormFields")) {
                for (String k : new String[] {"updated", "tooltipApplied", "taggedApplied"}) {
                    assertTrue(r.path(k).isInt() && r.path(k).asInt() == 0, k);
                }
            }
        }
    }

    @Test
    void updateFiguresSetsAltRemovesBlankAltAndMakesArtifacts() throws Exception {
        ObjectNode p = io(in, out);
        ArrayNode a = p.putArray("updates");
        a.addObject().put("figureId", ids.get("Figure")).put("altText", "  Bar chart of enrolment, 2024–2026  ").put("markAsArtifact", false);
        succeed("updateFigures", p);
        JsonNode fig = analyze(out).path("inspection").path("figures").get(0);
        assertEquals("  Bar chart of enrolment, 2024–2026  ", fig.path("altText").asText(), "stored exactly as received");
        assertTrue(fig.path("hasAlt").asBoolean());

        Path out2 = dir.resolve("out2.pdf");
        p = io(out, out2);
        p.putArray("updates").addObject().put("figureId", ids.get("Figure")).put("altText", "   ").put("markAsArtifact", false);
        succeed("updateFigures", p);
        fig = analyze(out2).path("inspection").path("figures").get(0);
        assertFalse(fig.path("hasAlt").asBoolean());

        Path out3 = dir.resolve("out3.pdf");
        p = io(in, out3);
        p.putArray("updates").addObject().put("figureId", ids.get("Figure")).put("altText", "ignored").put("markAsArtifact", true);
        succeed("updateFigures", p);
        assertEquals(0, analyze(out3).path("inspection").path("figures").size());
    }

    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "P1|false|is not a Figure",
        "s99999|false|No structure element",
        "Figure||markAsArtifact",
    })
    void updateFiguresRefusals(String fig, String artifact, String message) throws Exception {
        ObjectNode p = io(in, out);
        ObjectNode u = p.putArray("updates").addObject().put("figureId", ids.getOrDefault(fig, fig)).put("altText", "x");
        if (artifact != null) u.put("markAsArtifact", Boolean.parseBoolean(artifact));
        String m = fail("updateFigures", p);
        assertTrue(m.contains(message), m);
    }

    private JsonNode widget(JsonNode analysis) {
        JsonNode f = analysis.path("inspection").path("formFields");
        assertEquals(1, f.size(), "the fixture has one widget");
        return f.get(0);
    }

    @Test
    void updateFormFieldsWritesTooltipAndTagsTheWidget() throws Exception {
        JsonNode w = widget(analyze(in));
        assertFalse(w.path("isTaggedInForm").asBoolean());
        ObjectNode p = io(in, out);
        p.putArray("updates").addObject().put("fieldId", w.path("fieldId").asText()).put("page", w.path("page").asInt())
                .put("annotIndex", w.path("annotIndex").asInt()).put("tooltip", "Student's full name")
                .put("updateTooltip", true).put("ensureFormTag", true);
        JsonNode r = succeed("updateFormFields", p);
        assertEquals(1, r.path("updated").asInt());
        assertEquals(1, r.path("tooltipApplied").asInt());
        assertEquals(1, r.path("taggedApplied").asInt());
        JsonNode after = widget(analyze(out));
        assertEquals("Student's full name", after.path("tooltip").asText());
        assertTrue(after.path("hasTooltip").asBoolean());
        assertTrue(after.path("isTaggedInForm").asBoolean());
        try (PDDocument d = PDDocument.load(out.toFile())) {
            COSDictionary widget = (COSDictionary) ((COSArray) d.getPage(0).getCOSObject().getDictionaryObject(COSName.ANNOTS)).getObject(1);
            int key = widget.getInt(COSName.STRUCT_PARENT, -1);
            assertEquals(4, key, "the widget took ParentTreeNextKey");
            COSDictionary root = (COSDictionary) d.getDocumentCatalog().getCOSObject().getDictionaryObject(COSName.STRUCT_TREE_ROOT);
            assertEquals(5, root.getInt(COSName.getPDFName("ParentTreeNextKey")));
            COSBase form = new ParentTree(root, null).get(key);
            assertTrue(form instanceof COSDictionary && "Form".equals(((COSDictionary) form).getNameAsString(COSName.S)));
            // placed in the element whose content is painted nearest the widget (the square of Fm2)
            assertTrue(((COSDictionary) form).getDictionaryObject(COSName.P) == StructTree.read(d).resolve(ids.get("PFm2")).dict);
            assertNotNull(widget.getDictionaryObject(COSName.AP), "appearance kept");
        }
        // again on the output: nothing left to do
        Path out2 = dir.resolve("out2.pdf");
        p.put("inputPath", out.toString()).put("outputPath", out2.toString());
        r = succeed("updateFormFields", p);
        assertEquals(0, r.path("updated").asInt());
        assertEquals(0, r.path("taggedApplied").asInt());
        // clearing the tooltip, without tagging
        Path out3 = dir.resolve("out3.pdf");
        ObjectNode clear = io(out, out3);
        clear.putArray("updates").addObject().put("fieldId", w.path("fieldId").asText()).put("page", 1)
                .put("annotIndex", w.path("annotIndex").asInt()).put("tooltip", "").put("updateTooltip", true).put("ensureFormTag", false);
        r = succeed("updateFormFields", clear);
        assertEquals(1, r.path("tooltipApplied").asInt());
        assertFalse(widget(analyze(out3)).path("hasTooltip").asBoolean());
    }

    @Test
    void theTooltipGoesOnTheFieldThatHoldsSeveralWidgets() throws Exception {
        // the widget becomes one of two kids of a field; the second widget sits on page 2
        Path multi = dir.resolve("multi.pdf");
        try (PDDocument d = PDDocument.load(in.toFile())) {
            COSDictionary w1 = (COSDictionary) ((COSArray) d.getPage(0).getCOSObject().getDictionaryObject(COSName.ANNOTS)).getObject(1);
            COSDictionary field = new COSDictionary();
            field.setItem(COSName.FT, COSName.getPDFName("Tx"));
            field.setString(COSName.T, "studentName");
            w1.removeItem(COSName.T);
            w1.removeItem(COSName.FT);
            w1.setItem(COSName.PARENT, field);
            COSDictionary w2 = new COSDictionary();
            for (java.util.Map.Entry<COSName, COSBase> e : w1.entrySet()) w2.setItem(e.getKey(), e.getValue());
            w2.setItem(COSName.P, d.getPage(1).getCOSObject());
            field.setItem(COSName.KIDS, EditFixtures.arr(w1, w2));
            d.getPage(1).getCOSObject().setItem(COSName.ANNOTS, EditFixtures.arr(w2));
            COSDictionary acro = (COSDictionary) d.getDocumentCatalog().getCOSObject().getDictionaryObject(COSName.ACRO_FORM);
            acro.setItem(COSName.FIELDS, EditFixtures.arr(field));
            d.save(multi.toFile());
        }
        JsonNode fields = analyze(multi).path("inspection").path("formFields");
        assertEquals(2, fields.size());
        ObjectNode p = io(multi, out);
        ArrayNode a = p.putArray("updates");
        a.addObject().put("fieldId", fields.get(0).path("fieldId").asText()).put("page", fields.get(0).path("page").asInt())
                .put("annotIndex", fields.get(0).path("annotIndex").asInt()).put("tooltip", "Full name").put("updateTooltip", true).put("ensureFormTag", true);
        a.addObject().put("fieldId", fields.get(1).path("fieldId").asText()).put("page", fields.get(1).path("page").asInt())
                .put("annotIndex", fields.get(1).path("annotIndex").asInt()).put("ensureFormTag", true);
        JsonNode r = succeed("updateFormFields", p);
        assertEquals(2, r.path("updated").asInt());
        assertEquals(1, r.path("tooltipApplied").asInt());
        assertEquals(2, r.path("taggedApplied").asInt());
        for (JsonNode f : analyze(out).path("inspection").path("formFields")) {
            assertEquals("Full name", f.path("tooltip").asText());
            assertTrue(f.path("isTaggedInForm").asBoolean());
        }
    }

    @Test
    void withoutStructureTreeTaggingIsSkippedButTooltipsWork() throws Exception {
        // the fixture's StructTreeRoot removed: tooltips still apply, tagging is skipped without error
        Path bare = dir.resolve("bare.pdf");
        try (PDDocument d = PDDocument.load(in.toFile())) {
            d.getDocumentCatalog().getCOSObject().removeItem(COSName.STRUCT_TREE_ROOT);
            d.save(bare.toFile());
        }
        JsonNode w = widget(analyze(bare));
        ObjectNode p = io(bare, out);
        p.putArray("updates").addObject().put("fieldId", w.path("fieldId").asText()).put("page", 1)
                .put("annotIndex", w.path("annotIndex").asInt()).put("tooltip", "Name").put("ensureFormTag", true);
        JsonNode r = succeed("updateFormFields", p);
        assertEquals(1, r.path("tooltipApplied").asInt());
        assertEquals(0, r.path("taggedApplied").asInt());
    }

    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "f-p1-a0|1|0|x|true|no form widget|the link annotation is no widget",
        "f-p1-a0|1|1|x|true|is not the widget|id names another annotation",
        "f-p1-a1|3|1|x|true|outside the document|page out of range",
        "f-p1-a1|1|7|x|true|no form widget|index out of range",
        "f-p1-a1|1|1||true|no \"tooltip\"|updateTooltip without tooltip",
    })
    void updateFormFieldsRefusals(String field, int page, int annot, String tip, boolean upd, String message, String why) throws Exception {
        ObjectNode p = io(in, out);
        ObjectNode u = p.putArray("updates").addObject().put("fieldId", field).put("page", page).put("annotIndex", annot)
                .put("updateTooltip", upd).put("ensureFormTag", true);
        if (tip != null) u.put("tooltip", tip);
        String m = fail("updateFormFields", p);
        assertTrue(m.contains(message), why + ": " + m);
    }

    /**
     * Every text string an edit writes reads back as it was given: the document title (Info), a
     * figure's alternative text and a form field's tooltip, each through the engine's own reading
     * of the output, also when the text begins with characters whose PDFDocEncoding bytes are
     * those of a UTF-16 or UTF-8 marker ("þÿ", "ÿþ", "ï»¿"). A text without such a beginning is
     * written as before, byte for byte.
     */
    static Stream<Arguments> texts() {
        String[] texts = {
            "\u00fe\u00ffAB", // read as the UTF-16 "䅂" when written in PDFDocEncoding
            "\u00fe\u00ff", // read as empty
            "\u00ff\u00feAB", // read as UTF-16LE by PDFBox
            "\u00ef\u00bb\u00bfx", // read as "x" after a UTF-8 marker
            "\u00ef\u00bb\u00bf",
            "\u00fe", // one character of a marker is no marker
            "Bar chart \u00fe\u00ff in the middle",
            "Plain ASCII",
            "R\u00e9sum\u00e9 \u2014 2026", // PDFDocEncoding
            "\u6587\u4ef6 \u0639\u0631\u0628\u064a", // UTF-16 anyway
        };
        Stream.Builder<Arguments> b = Stream.builder();
        for (String kind : new String[] {"title", "alt", "tooltip"}) for (String t : texts) b.add(Arguments.of(kind, t));
        return b.build();
    }

    @ParameterizedTest(name = "{0} \"{1}\"")
    @MethodSource("texts")
    void aTextReadsBackAsWritten(String kind, String text) throws Exception {
        ObjectNode p = io(in, out);
        switch (kind) {
            case "title":
                p.put("title", text);
                succeed("updateMetadata", p);
                break;
            case "alt":
                p.putArray("updates").addObject().put("figureId", ids.get("Figure")).put("altText", text).put("markAsArtifact", false);
                succeed("updateFigures", p);
                break;
            default:
                JsonNode w = analyze(in).path("inspection").path("formFields").get(0);
                p.putArray("updates").addObject().put("fieldId", w.path("fieldId").asText()).put("page", w.path("page").asInt())
                        .put("annotIndex", w.path("annotIndex").asInt()).put("tooltip", text).put("updateTooltip", true);
                succeed("updateFormFields", p);
                break;
        }
        JsonNode inspection = analyze(out).path("inspection");
        COSString written;
        try (PDDocument d = PDDocument.load(out.toFile())) {
            switch (kind) {
                case "title":
                    assertEquals(text, inspection.path("title").asText());
                    written = (COSString) d.getDocumentInformation().getCOSObject().getDictionaryObject(COSName.TITLE);
                    break;
                case "alt":
                    assertEquals(text, inspection.path("figures").get(0).path("altText").asText());
                    written = (COSString) StructTree.read(d).resolve(ids.get("Figure")).dict.getDictionaryObject(COSName.ALT);
                    break;
                default:
                    assertEquals(text, inspection.path("formFields").get(0).path("tooltip").asText());
                    COSBase annots = d.getPage(0).getCOSObject().getDictionaryObject(COSName.ANNOTS);
                    COSDictionary widget = (COSDictionary) ((COSArray) annots).getObject(inspection.path("formFields").get(0).path("annotIndex").asInt());
                    written = (COSString) ObjectUpdates.terminalField(widget).getDictionaryObject(COSName.getPDFName("TU"));
                    break;
            }
        }
        assertEquals(text, TextStrings.decode(written), "the engine's reading of the written string");
        assertEquals(text, written.getString(), "PDFBox's reading of the written string");
        byte[] asBefore = new COSString(text).getBytes(); // PDFDocEncoding where it holds the text, else UTF-16
        boolean marked = (asBefore.length >= 2 && ((asBefore[0] & 0xff) == 0xFE && (asBefore[1] & 0xff) == 0xFF
                || (asBefore[0] & 0xff) == 0xFF && (asBefore[1] & 0xff) == 0xFE))
                || new String(asBefore, StandardCharsets.ISO_8859_1).startsWith("\u00ef\u00bb\u00bf");
        if (!marked) assertArrayEquals(asBefore, written.getBytes(), "written as PDFBox writes it");
        else assertEquals("FEFF", String.format("%02X%02X", written.getBytes()[0], written.getBytes()[1]), "written in UTF-16 after its marker");
    }

    static Object unused() {
        return Json.object();
    }
}
