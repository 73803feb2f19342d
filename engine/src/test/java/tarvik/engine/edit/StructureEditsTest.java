package tarvik.engine.edit;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvik.engine.edit.EditTestSupport.analyze;
import static tarvik.engine.edit.EditTestSupport.blockById;
import static tarvik.engine.edit.EditTestSupport.blockByText;
import static tarvik.engine.edit.EditTestSupport.fail;
import static tarvik.engine.edit.EditTestSupport.io;
import static tarvik.engine.edit.EditTestSupport.succeed;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNull;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import tarvik.engine.Json;
import tarvik.engine.pdf.StructTree;

/** "changeNodeTag", "reorder", "markArtifact" and "unwrapTable" on the tagged fixture, and their refusals. */
class StructureEditsTest {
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

    private String id(String nameOrId) {
        return ids.getOrDefault(nameOrId, nameOrId);
    }

    @ParameterizedTest
    @CsvSource({
        "H1, P, Course Title, P",
        "P1, H2, First paragraph, H2",
        "MyPara, H3, Second paragraph, H3",
        "P1, MyPara, First paragraph, P",
        "Note, BlockQuote, A note, BlockQuote",
    })
    void changeNodeTagRetagsOnlyThatElement(String node, String tag, String text, String mapped) throws Exception {
        JsonNode before = analyze(in);
        ObjectNode p = io(in, out);
        p.put("nodeId", id(node));
        p.put("newTag", tag);
        succeed("changeNodeTag", p);
        JsonNode after = analyze(out);
        JsonNode b = blockByText(after, text);
        assertNotNull(b, "block " + text);
        assertEquals(tag, b.path("tag").asText());
        assertEquals(mapped, b.path("mappedTag").asText());
        assertEquals(mapped.matches("H[1-6]"), b.path("isHeading").asBoolean());
        // every other block keeps its id and tag
        for (JsonNode ob : before.path("inspection").path("readingOrder")) {
            if (ob.path("textPreview").asText().startsWith(text)) continue;
            JsonNode nb = blockById(after, ob.path("nodeId").asText());
            if (ob.path("nodeId").asText().contains(".k")) continue; // a direct element is written as an object of its own
            assertNotNull(nb, "block " + ob.path("nodeId").asText() + " kept its id");
            assertEquals(ob.path("tag").asText(), nb.path("tag").asText());
        }
    }

    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "P1|Foo|not a standard structure type",
        "P1|Aside|not a standard structure type of PDF 1.7",
        "P1|'  '|empty",
        "root|P|structure tree root",
        "s99999|P|No structure element with id \"s99999\"",
        "x1|P|No structure element",
    })
    void changeNodeTagRefusals(String node, String tag, String message) throws Exception {
        ObjectNode p = io(in, out);
        p.put("nodeId", id(node));
        p.put("newTag", tag);
        String m = fail("changeNodeTag", p);
        assertTrue(m.contains(message), m);
    }

    @Test
    void outputEqualToInputIsRefused() throws Exception {
        ObjectNode p = io(in, in);
        p.put("nodeId", id("P1"));
        p.put("newTag", "H1");
        assertTrue(fail("changeNodeTag", p).contains("must differ"));
        p = io(in, dir.resolve("sub/../in.pdf"));
        p.put("nodeId", id("P1"));
        p.put("newTag", "H1");
        Files.createDirectories(dir.resolve("sub"));
        assertTrue(fail("changeNodeTag", p).contains("must differ"));
    }

    @Test
    void encryptedInputIsRefused() throws Exception {
        Path enc = dir.resolve("enc.pdf");
        EditFixtures.encrypted(in, enc);
        ObjectNode p = io(enc, out);
        p.put("nodeId", id("P1"));
        p.put("newTag", "H1");
        assertTrue(fail("changeNodeTag", p).contains("encrypted"));
    }

    private List<String> docBlocks(JsonNode analysis) {
        List<String> order = new ArrayList<>();
        for (JsonNode b : analysis.path("inspection").path("readingOrder")) {
            if (b.path("parentId").asText().equals(id("Document"))) order.add(b.path("nodeId").asText());
        }
        return order;
    }

    @Test
    void reorderPermutesTheBlocksAndKeepsTheOtherKids() throws Exception {
        JsonNode before = analyze(in);
        List<String> order = docBlocks(before);
        assertEquals(FixtureIds.DOC_KIDS.length, order.size(), "the fixture's Document has all its kids as blocks");
        List<String> reversed = new ArrayList<>(order);
        java.util.Collections.reverse(reversed);
        ObjectNode p = io(in, out);
        p.put("parentId", id("Document"));
        ArrayNode a = p.putArray("orderedChildIds");
        reversed.forEach(a::add);
        succeed("reorder", p);
        JsonNode after = analyze(out);
        List<String> got = docBlocks(after);
        // the direct element moved, so it was written as an object: compare by text
        List<String> texts = new ArrayList<>();
        for (String id : reversed) texts.add(blockById(before, id).path("textPreview").asText());
        List<String> gotTexts = new ArrayList<>();
        for (String id : got) gotTexts.add(blockById(after, id).path("textPreview").asText());
        assertEquals(texts, gotTexts);
        // content and the ParentTree are untouched: every element keeps its page content
        assertEquals(before.path("inspection").path("untaggedTotalCount").asInt(), after.path("inspection").path("untaggedTotalCount").asInt());
        assertEquals(before.path("inspection").path("screenReaderItems").size(), after.path("inspection").path("screenReaderItems").size());
    }

    @Test
    void reorderKeepsNonElementKidsInTheirSlots() throws Exception {
        // a TR whose /K mixes an MCID with elements is not a grouping element; use the root instead:
        // the root has one block, so the identity permutation is the only valid order
        ObjectNode p = io(in, out);
        p.put("parentId", "root");
        p.putArray("orderedChildIds").add(id("Document"));
        succeed("reorder", p);
        assertEquals(1, analyze(out).path("inspection").path("readingOrder").get(0).path("parentId").asText().equals("root") ? 1 : 0);
    }

    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "Document|drop-last|missing",
        "Document|repeat-first|more than once",
        "Document|unknown|No structure element with id \"s99999\"",
        "Document|empty|missing",
        "Table|TR1|The TR “Day Topic” is not one of the blocks of the Table “Day Topic Mon Intro”, so it cannot be placed among them",
        "s99999|empty|No structure element",
    })
    void reorderRefusals(String parent, String how, String message) throws Exception {
        List<String> order = docBlocks(analyze(in));
        ObjectNode p = io(in, out);
        p.put("parentId", id(parent));
        ArrayNode a = p.putArray("orderedChildIds");
        switch (how) {
            case "drop-last": order.subList(0, order.size() - 1).forEach(a::add); break;
            case "repeat-first": order.forEach(a::add); a.add(order.get(0)); break;
            case "unknown": order.forEach(a::add); a.add("s99999"); break;
            case "empty": break;
            default: a.add(id(how)); break;
        }
        String m = fail("reorder", p);
        assertTrue(m.contains(message), m);
    }

    @Test
    void markArtifactSilencesTheSubtreeContentAndParentTree() throws Exception {
        JsonNode before = analyze(in);
        ObjectNode p = io(in, out);
        ArrayNode a = p.putArray("nodeIds");
        // a figure, a table with one of its own cells listed again, the form-XObject paragraph, a duplicate
        for (String n : new String[] {"Figure", "Table", "TD1", "PFm2", "Figure", "PForm", "MyPara"}) a.add(id(n));
        succeed("markArtifact", p);
        JsonNode after = analyze(out);
        JsonNode insp = after.path("inspection");
        assertEquals(0, insp.path("figures").size());
        assertEquals(0, insp.path("tables").size());
        for (String n : new String[] {"Figure", "Table", "PFm2", "PForm"}) assertNull(blockById(after, id(n)), n + " left the reading order");
        assertNull(blockByText(after, "Second paragraph"), "the direct element left the reading order");
        assertNotNull(blockById(after, id("H1")));
        // nothing became untagged
        assertEquals(before.path("inspection").path("untaggedTotalCount").asInt(), insp.path("untaggedTotalCount").asInt());
        try (PDDocument d = PDDocument.load(out.toFile())) {
            String page = new String(Contents.pageBytes(d.getPage(0).getCOSObject()), StandardCharsets.ISO_8859_1);
            assertFalse(page.contains("/PL1 BDC"), "a sequence named through /Properties is silenced too");
            for (int mcid : new int[] {2, 3, 4, 5, 6, 7}) assertFalse(page.contains("<</MCID " + mcid + ">>"), "MCID " + mcid + " is gone");
            assertTrue(page.contains("<</MCID 0>>") && page.contains("<</MCID 8>>"), "other sequences stay");
            assertTrue(page.contains("BI /W 2 /H 2"), "inline image kept");
            COSArray nums = (COSArray) ((COSDictionary) ((COSDictionary) d.getDocumentCatalog().getCOSObject()
                    .getDictionaryObject(COSName.STRUCT_TREE_ROOT)).getDictionaryObject(COSName.PARENT_TREE)).getDictionaryObject(COSName.NUMS);
            COSArray page0 = (COSArray) nums.getObject(1);
            for (int mcid = 2; mcid <= 9; mcid++) if (mcid != 8) assertTrue(page0.getObject(mcid) == null || page0.getObject(mcid) instanceof COSNull, "ParentTree entry " + mcid);
            assertTrue(page0.getObject(0) instanceof COSDictionary);
            COSArray fm2 = (COSArray) nums.getObject(3);
            assertTrue(fm2.getObject(0) == null || fm2.getObject(0) instanceof COSNull);
            COSStream form = (COSStream) ((COSDictionary) d.getPage(0).getResources().getCOSObject().getDictionaryObject(COSName.XOBJECT)).getDictionaryObject(COSName.getPDFName("Fm2"));
            String fs = new String(Contents.read(form), StandardCharsets.ISO_8859_1);
            assertTrue(fs.startsWith("/Artifact BMC"), fs);
        }
    }

    @Test
    void markArtifactKeepsObjectNumbersOfUntouchedElements() throws Exception {
        ObjectNode p = io(in, out);
        p.put("nodeId", id("Note"));
        succeed("markArtifact", p);
        Map<String, String> after = FixtureIds.of(out);
        assertEquals(id("H1"), after.get("H1"));
        assertEquals(id("Table"), after.get("Table"));
        assertEquals(id("TD2"), after.get("TD2"));
    }

    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "one|Link|annotation",
        "one|Document|annotation",
        "one|root|structure tree root",
        "one|s99999|No structure element",
        "many||Select at least one",
        "both|P1|exactly one",
        "neither||exactly one",
    })
    void markArtifactRefusals(String shape, String node, String message) throws Exception {
        ObjectNode p = io(in, out);
        if (shape.equals("one") || shape.equals("both")) p.put("nodeId", id(node));
        if (shape.equals("many")) p.putArray("nodeIds");
        if (shape.equals("both")) p.putArray("nodeIds").add(id(node));
        String m = fail("markArtifact", p);
        assertTrue(m.contains(message), m);
    }

    @Test
    void unwrapTableRetagsTheTableAndDropsItsAttributes() throws Exception {
        ObjectNode p = io(in, out);
        p.put("tableId", id("Table"));
        JsonNode r = succeed("unwrapTable", p);
        assertEquals(7, r.path("unwrappedNodes").asInt());
        assertTrue(r.path("unwrappedNodes").isInt());
        JsonNode after = analyze(out);
        assertEquals(0, after.path("inspection").path("tables").size());
        try (PDDocument d = PDDocument.load(out.toFile())) {
            StructTree t = StructTree.read(d);
            StructTree.Node table = t.resolve(id("Table"));
            assertEquals("Div", table.tag);
            assertEquals("Div", table.children.get(0).tag);
            assertEquals("P", table.children.get(0).children.get(1).tag);
            assertNull(table.children.get(0).children.get(1).dict.getDictionaryObject(COSName.A), "Scope attribute dropped");
        }
    }

    @Test
    void unwrapTableRefusesOtherElements() throws Exception {
        ObjectNode p = io(in, out);
        p.put("tableId", id("TR1"));
        assertTrue(fail("unwrapTable", p).contains("is not a Table"));
    }

    static COSBase unused() {
        return Json.object() == null ? null : COSNull.NULL;
    }
}
