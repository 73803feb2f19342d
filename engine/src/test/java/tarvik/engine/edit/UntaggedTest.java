package tarvik.engine.edit;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvik.engine.edit.EditTestSupport.analyze;
import static tarvik.engine.edit.EditTestSupport.fail;
import static tarvik.engine.edit.EditTestSupport.io;
import static tarvik.engine.edit.EditTestSupport.sha;
import static tarvik.engine.edit.EditTestSupport.succeed;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** "markUntaggedArtifact" wraps exactly the untagged runs the analysis counts, page by page or all at once. */
class UntaggedTest {
    @TempDir
    Path dir;
    Path in;
    Path out;

    @BeforeEach
    void fixture() throws Exception {
        in = dir.resolve("in.pdf");
        out = dir.resolve("out.pdf");
        EditFixtures.tagged(in);
    }

    private static int untaggedOn(JsonNode analysis, int page) {
        int n = 0;
        for (JsonNode u : analysis.path("inspection").path("untaggedItems")) if (u.path("page").asInt() == page) n++;
        return n;
    }

    @Test
    void onePageWrapsExactlyTheRunsTheAnalysisCounts() throws Exception {
        JsonNode before = analyze(in);
        int onPage1 = untaggedOn(before, 1), onPage2 = untaggedOn(before, 2);
        assertTrue(onPage1 >= 2 && onPage2 >= 1, "the fixture has untagged runs on both pages");
        ObjectNode p = io(in, out);
        p.put("page", 1);
        JsonNode r = succeed("markUntaggedArtifact", p);
        assertTrue(r.path("wrappedCount").isInt());
        assertEquals(onPage1, r.path("wrappedCount").asInt());
        JsonNode after = analyze(out);
        assertEquals(0, untaggedOn(after, 1));
        assertEquals(onPage2, untaggedOn(after, 2));
        assertEquals(before.path("inspection").path("screenReaderItems").size(), after.path("inspection").path("screenReaderItems").size(),
                "tagged content is untouched");
        try (PDDocument d = PDDocument.load(out.toFile())) {
            String c = new String(Contents.pageBytes(d.getPage(0).getCOSObject()), StandardCharsets.ISO_8859_1);
            assertEquals(count(c, "BMC"), count(c, "EMC") - count(c, "BDC"), "marked content stays balanced");
            assertTrue(c.contains("ID \u0000\u0080\u00ff@\nEI"), "inline image data kept byte for byte");
        }
    }

    private static int count(String s, String what) {
        int n = 0;
        for (int i = s.indexOf(what); i >= 0; i = s.indexOf(what, i + 1)) n++;
        return n;
    }

    @Test
    void nullWrapsEveryPageAndASecondRunFindsNothing() throws Exception {
        JsonNode before = analyze(in);
        ObjectNode p = io(in, out);
        p.putNull("page");
        JsonNode r = succeed("markUntaggedArtifact", p);
        assertEquals(before.path("inspection").path("untaggedTotalCount").asInt(), r.path("wrappedCount").asInt());
        assertEquals(0, analyze(out).path("inspection").path("untaggedTotalCount").asInt());
        Path out2 = dir.resolve("out2.pdf");
        r = succeed("markUntaggedArtifact", io(out, out2).putNull("page"));
        assertEquals(0, r.path("wrappedCount").asInt());
        assertArrayEquals(sha(out), sha(out2), "nothing untagged: an unchanged copy");
    }

    @Test
    void aContentStreamSharedByTwoPagesIsNotChangedUnderTheOtherPage() throws Exception {
        Path shared = dir.resolve("shared.pdf");
        try (PDDocument d = PDDocument.load(in.toFile())) {
            d.getPage(1).getCOSObject().setItem(org.apache.pdfbox.cos.COSName.CONTENTS,
                    d.getPage(0).getCOSObject().getItem(org.apache.pdfbox.cos.COSName.CONTENTS));
            d.save(shared.toFile());
        }
        JsonNode before = analyze(shared);
        ObjectNode p = io(shared, out);
        p.put("page", 1);
        JsonNode r = succeed("markUntaggedArtifact", p);
        JsonNode after = analyze(out);
        assertEquals(untaggedOn(before, 1), r.path("wrappedCount").asInt());
        assertEquals(0, untaggedOn(after, 1));
        assertEquals(untaggedOn(before, 2), untaggedOn(after, 2), "page 2 keeps its own (shared) content");
    }

    @ParameterizedTest
    @CsvSource({"0", "3", "-1", "99999999999"})
    void pagesOutsideTheDocumentAreRefused(long page) throws Exception {
        ObjectNode p = io(in, out);
        p.put("page", page);
        assertTrue(fail("markUntaggedArtifact", p).contains("outside the document"));
    }

    @Test
    void aDocumentWithoutStructureTreeIsRefused() throws Exception {
        Path bare = dir.resolve("bare.pdf");
        EditFixtures.untagged(bare);
        ObjectNode p = io(bare, out);
        p.putNull("page");
        assertTrue(fail("markUntaggedArtifact", p).contains("no structure tree"));
    }
}
