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
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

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

    /** The tagged fixture declaring PDF/UA-1 in its XMP, as the automatic fix leaves a document. */
    private Path declared() throws Exception {
        Path p = dir.resolve("declared.pdf");
        try (PDDocument d = PDDocument.load(in.toFile())) {
            EditFixtures.xmpWithPart(d, "1");
            d.save(p.toFile());
        }
        return p;
    }

    private static List<String> failures(JsonNode analysis) {
        List<String> ids = new ArrayList<>();
        for (JsonNode i : analysis.path("validation").path("issues")) ids.add(i.path("id").asText() + " x" + i.path("failedChecks").asInt());
        return ids;
    }

    /**
     * Titles with a character XML 1.0 cannot hold (a form feed as text copied from a PDF holds, a
     * vertical tab as a line break pasted from a word processor, BEL, NUL, the non-characters
     * U+FFFE and U+FFFF, a lone surrogate) and language tags with a control character: refused
     * in words naming the character, nothing written.
     */
    static Stream<Arguments> unstorableTexts() {
        return Stream.of(
                Arguments.of("title", "Annual" + (char) 0x0C + "Report", "the character U+000C"),
                Arguments.of("title", "Annual" + (char) 0x0B + "Report", "the character U+000B"),
                Arguments.of("title", "Bell" + (char) 0x07, "the character U+0007"),
                Arguments.of("title", "N" + (char) 0 + "UL and " + (char) 0x1F, "the characters U+0000, U+001F"),
                Arguments.of("title", "End" + (char) 0xFFFF, "the character U+FFFF"),
                Arguments.of("title", (char) 0xFFFE + "Start", "the character U+FFFE"),
                Arguments.of("title", "Half " + (char) 0xD800 + " a pair", "the character U+D800"),
                Arguments.of("language", "en" + (char) 0x0C + "US", "\"en[U+000C]US\" is not a valid language tag"),
                Arguments.of("language", "de-DE" + (char) 0, "\"de-DE[U+0000]\" is not a valid language tag"));
    }

    @ParameterizedTest
    @MethodSource("unstorableTexts")
    void aTextMetadataCannotHoldIsRefusedAndNothingChanges(String key, String value, String message) throws Exception {
        ObjectNode p = io(declared(), out);
        p.put("title", "Kept title").put(key, value).put("targetPart", "1");
        String m = fail("updateMetadata", p);
        assertTrue(m.contains(message), m);
    }

    /**
     * Every title XML can hold, markup characters and line breaks included, is written into both
     * the Info dictionary and a packet the platform's XML parser reads, and reads back as
     * written; the failures are those of the document before, its PDF/UA identification kept.
     */
    @ParameterizedTest
    @ValueSource(strings = {
        "<Report> & \"Notes\" ]]> end", "tab\there", "two\nlines", "carriage\rreturn", "next\u0085line",
        "line\u2028separator", "emoji \uD83D\uDE00 pair", "R\u00e9sum\u00e9 \u2014 Fall 2026",
    })
    void everyTitleXmlCanHoldReadsBackAsWritten(String title) throws Exception {
        Path declared = declared();
        JsonNode before = analyze(declared);
        ObjectNode p = io(declared, out);
        p.put("title", title).put("language", "de-DE").putNull("displayDocTitle").put("targetPart", "1");
        succeed("updateMetadata", p);
        org.w3c.dom.Document xml = EditTestSupport.xmpAsXml(out);
        assertEquals(title, EditTestSupport.xmlText(xml, Xmp.DC, "title"));
        assertEquals("1", EditTestSupport.xmlText(xml, Xmp.PDFUAID, "part"));
        try (PDDocument d = PDDocument.load(out.toFile())) {
            assertEquals(title, d.getDocumentInformation().getTitle());
        }
        JsonNode after = analyze(out);
        assertEquals(title, after.path("inspection").path("title").asText());
        assertEquals("de-DE", after.path("inspection").path("language").asText());
        assertEquals("1", after.path("inspection").path("pdfUaPart").asText());
        assertEquals(failures(before), failures(after));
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
