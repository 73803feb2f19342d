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
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Path;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** "updateMetadata": title, language, title display and PDF/UA part, set, left or removed, and its refusals. */
class MetadataTest {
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

    private static Xmp xmpOf(Path p) throws Exception {
        try (PDDocument d = PDDocument.load(p.toFile())) {
            COSStream s = (COSStream) d.getDocumentCatalog().getCOSObject().getDictionaryObject(COSName.METADATA);
            assertNotNull(s, "a metadata stream");
            assertEquals(COSName.METADATA, s.getCOSName(COSName.TYPE));
            assertEquals("XML", s.getNameAsString(COSName.SUBTYPE));
            return Xmp.parse(Contents.read(s));
        }
    }

    @Test
    void setsTitleLanguageDisplayAndPart() throws Exception {
        ObjectNode p = io(in, out);
        p.put("title", "Fall 2026 — Syllabus").put("language", "de-DE").put("displayDocTitle", true).put("targetPart", "2");
        succeed("updateMetadata", p);
        JsonNode i = analyze(out).path("inspection");
        assertEquals("Fall 2026 — Syllabus", i.path("title").asText());
        assertEquals("de-DE", i.path("language").asText());
        assertTrue(i.path("displayDocTitle").asBoolean());
        assertEquals("2", i.path("pdfUaPart").asText());
        Xmp x = xmpOf(out);
        assertEquals("Fall 2026 — Syllabus", x.title());
        assertTrue(new String(x.serialize(), java.nio.charset.StandardCharsets.UTF_8).contains("<pdfuaid:rev>2024</pdfuaid:rev>"));
        assertTrue(new String(x.serialize(), java.nio.charset.StandardCharsets.UTF_8).contains("CreatorTool"), "other XMP properties are kept");
        try (PDDocument d = PDDocument.load(out.toFile())) {
            assertEquals("Fall 2026 — Syllabus", d.getDocumentInformation().getTitle());
        }
    }

    @Test
    void nullLeavesEverythingAndEmptyRemoves() throws Exception {
        ObjectNode p = io(in, out);
        p.putNull("title").putNull("language").putNull("displayDocTitle").putNull("targetPart");
        succeed("updateMetadata", p);
        assertArrayEquals(sha(in), sha(out), "nothing to change: an unchanged copy");

        Path out2 = dir.resolve("out2.pdf");
        p = io(in, out2);
        p.put("title", "").put("language", "").put("displayDocTitle", false).put("targetPart", "1");
        succeed("updateMetadata", p);
        JsonNode i = analyze(out2).path("inspection");
        assertEquals("", i.path("title").asText(""));
        assertEquals("", i.path("language").asText(""));
        assertFalse(i.path("displayDocTitle").asBoolean());
        assertEquals("1", i.path("pdfUaPart").asText());
    }

    @Test
    void createsTheMetadataStreamWhenMissing() throws Exception {
        Path bare = dir.resolve("bare.pdf");
        EditFixtures.untagged(bare);
        ObjectNode p = io(bare, out);
        p.put("title", "Plain").putNull("language").putNull("displayDocTitle").put("targetPart", "1");
        succeed("updateMetadata", p);
        assertEquals("Plain", xmpOf(out).title());
        assertEquals("1", xmpOf(out).part());
    }

    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "targetPart|3|\"targetPart\" must be",
        "displayDocTitle|yes|displayDocTitle",
        "language|not a tag!|not a valid language tag",
        "title|7|must be a string",
    })
    void refusals(String key, String value, String message) throws Exception {
        ObjectNode p = io(in, out);
        if (key.equals("title") && value.equals("7")) p.put(key, 7);
        else p.put(key, value);
        String m = fail("updateMetadata", p);
        assertTrue(m.contains(message), m);
    }
}
