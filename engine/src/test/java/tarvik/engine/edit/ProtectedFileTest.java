package tarvik.engine.edit;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static tarvik.engine.edit.EditTestSupport.call;
import static tarvik.engine.edit.EditTestSupport.fail;
import static tarvik.engine.edit.EditTestSupport.io;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Map;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * An encrypted file (empty user password) is read, and analysed with what its owner allows,
 * but never changed: every edit refuses it in words for its user, naming the file it was given
 * (never the editing method). The automatic fix refuses a file whose owner forbids changes in
 * the same words and writes nothing; of one that allows changes it writes an unchanged copy,
 * saying why in those words.
 */
class ProtectedFileTest {
    @TempDir
    Path dir;

    private static final String FORBIDDEN = "The PDF's owner has protected it against changes, and Tarvik does not remove that protection";
    private static final String ENCRYPTED = "The PDF is encrypted, and Tarvik does not remove its encryption";

    /** The edits the studio makes, with members that would succeed on the file unencrypted. */
    private static ObjectNode request(String method, Map<String, String> ids, ObjectNode p) {
        switch (method) {
            case "changeNodeTag": return p.put("nodeId", ids.get("P1")).put("newTag", "H2");
            case "markArtifact": return p.put("nodeId", ids.get("P1"));
            case "updateTables":
                p.putArray("updates").addObject().put("cellId", ids.get("TH1")).put("tag", "TH").put("scope", "Row");
                return p;
            case "updateFigures":
                p.putArray("updates").addObject().put("figureId", ids.get("Figure")).put("altText", "Bar chart").put("markAsArtifact", false);
                return p;
            case "updateMetadata": return p.put("title", "New title").put("language", "de-DE").put("targetPart", "1");
            case "markUntaggedArtifact": return p.putNull("page");
            default: throw new IllegalArgumentException(method);
        }
    }

    @ParameterizedTest(name = "changes allowed: {0}")
    @CsvSource({"false", "true"})
    void editsRefuseItInWords(boolean changesAllowed) throws Exception {
        Path tagged = dir.resolve("tagged.pdf"), in = dir.resolve("protected.pdf"), out = dir.resolve("out.pdf");
        EditFixtures.tagged(tagged);
        Map<String, String> ids = FixtureIds.of(tagged);
        EditFixtures.encrypted(tagged, in, changesAllowed);
        String why = changesAllowed ? ENCRYPTED : FORBIDDEN;

        JsonNode analysis = EditTestSupport.analyze(in);
        assertEquals(changesAllowed, analysis.path("inspection").path("encryption").path("changesAllowed").asBoolean(!changesAllowed),
                analysis.path("inspection").path("encryption").toString());
        for (String method : new String[] {"changeNodeTag", "markArtifact", "updateTables", "updateFigures", "updateMetadata",
                                           "markUntaggedArtifact"}) {
            assertEquals(why + ", so it cannot be edited: " + in, fail(method, request(method, ids, io(in, out))), method);
        }
    }

    /** The automatic fix as the studio, a batch fix and the corpus check ask for it. */
    @ParameterizedTest(name = "{0}, changes allowed: {1}")
    @CsvSource({"ua1, false", "ua2, false", "wcag22, false", "ua1, true", "ua2, true"})
    void theFixRefusesAProtectedFileAndCopiesAnEncryptedOne(String flavour, boolean changesAllowed) throws Exception {
        Path tagged = dir.resolve("tagged.pdf"), in = dir.resolve("Grades 2024.pdf"), out = dir.resolve("fixed.pdf");
        EditFixtures.tagged(tagged);
        EditFixtures.encrypted(tagged, in, changesAllowed);
        byte[] input = Files.readAllBytes(in);
        ObjectNode p = io(in, out);
        p.put("flavour", flavour).putObject("options").put("language", "de-DE").put("targetPart", flavour.equals("ua2") ? "2" : "1")
                .put("sourceFileName", "Grades 2024.pdf");
        if (changesAllowed) {
            JsonNode fix = call("autofix", p);
            assertArrayEquals(input, Files.readAllBytes(out), "an unchanged copy");
            assertEquals(0, fix.path("actionsApplied").size());
            assertEquals(ENCRYPTED + ": the output is an unchanged copy.", fix.path("warnings").get(0).asText());
        } else {
            // no copy, no temporary file, the input as it was
            assertEquals(FORBIDDEN + ", so it cannot be edited: " + in, fail("autofix", p));
        }
        assertArrayEquals(input, Files.readAllBytes(in), "the input is never changed");
    }

    @Test
    void onlyAnEncryptedFileHasTheMember() throws Exception {
        Path tagged = dir.resolve("tagged.pdf");
        EditFixtures.tagged(tagged);
        assertFalse(EditTestSupport.analyze(tagged).path("inspection").has("encryption"));
    }
}
