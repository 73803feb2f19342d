package tarvik.engine.edit;

import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvik.engine.edit.EditTestSupport.call;
import static tarvik.engine.edit.EditTestSupport.io;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import tarvik.engine.EngineException;
import tarvik.engine.Json;
import tarvik.engine.fixtures.Qpdf;

/**
 * The editing methods over both corpora: the automatic fix never raises a
 * count, leaves no tier-1 failure, claims only what a fresh analysis of its
 * output bears out, copies compliant files unchanged, refuses a
 * file whose owner forbids changes and writes
 * no file that draws a structural problem from qpdf its input did not; making
 * a whole section of blocks artifacts and wrapping all untagged content leave
 * the rendering (poppler, 150 DPI) as it was.
 */
@Tag("corpus")
class EditCorpusTest {
    @TempDir
    Path dir;

    /** The PDFs of one part of the corpus ("PDF_UA-1", "PDF_UA-2"), in name order. */
    static List<Path> corpus(String part) throws Exception {
        Path root = Path.of(System.getProperty("tarvik.sourceRoot", "."), "qa/corpus/verapdf-corpus", part);
        try (Stream<Path> s = Files.walk(root)) {
            return s.filter(p -> p.toString().endsWith(".pdf")).sorted().collect(Collectors.toList());
        }
    }

    private static JsonNode analyze(Path p, String flavour) throws Exception {
        ObjectNode params = Json.object();
        params.put("flavour", flavour);
        params.put("path", p.toString());
        return call("analyze", params);
    }

    @Test
    void autofixOverBothCorpora() throws Exception {
        List<String> problems = new ArrayList<>();
        int files = 0, refused = 0;
        for (String flavour : new String[] {"ua1", "ua2"}) {
            for (Path f : corpus(flavour.equals("ua1") ? "PDF_UA-1" : "PDF_UA-2")) {
                files++;
                Path out = dir.resolve("out.pdf");
                Files.deleteIfExists(out);
                JsonNode analysis = analyze(f, flavour);
                JsonNode before = analysis.path("validation");
                // a file whose owner forbids changes (its analysis says so) is refused, in the words every edit uses
                JsonNode encryption = analysis.path("inspection").path("encryption");
                boolean locked = encryption.isObject() && !encryption.path("changesAllowed").asBoolean(true);
                ObjectNode p = io(f, out);
                p.put("flavour", flavour);
                p.putObject("options").put("targetPart", flavour.equals("ua2") ? "2" : "1");
                JsonNode r;
                try {
                    r = call("autofix", p);
                } catch (EngineException e) {
                    if (locked && e.getMessage().endsWith(", so it cannot be edited: " + f) && !Files.exists(out)) {
                        refused++;
                    } else {
                        problems.add(f.getFileName() + ": " + e.getMessage());
                    }
                    continue;
                }
                if (locked) problems.add(f.getFileName() + ": a file protected against changes was fixed");
                if (!Files.isRegularFile(out)) {
                    problems.add(f.getFileName() + ": no output");
                    continue;
                }
                // every action the reply lists holds in a fresh analysis of the output
                for (String claim : EditTestSupport.unheldClaims(before, r, out, flavour, flavour.equals("ua2") ? "2" : "1")) {
                    problems.add(f.getFileName() + ": " + claim);
                }
                JsonNode after = analyze(out, flavour).path("validation");
                if (after.path("failedChecks").asLong() > before.path("failedChecks").asLong()
                        || after.path("failedRules").asLong() > before.path("failedRules").asLong()) {
                    problems.add(f.getFileName() + ": a count rose");
                }
                if (r.path("afterFailedChecks").asLong() != after.path("failedChecks").asLong()) problems.add(f.getFileName() + ": after count differs from analyze");
                for (JsonNode i : after.path("issues")) {
                    if ("tier1_auto".equals(i.path("fixCategory").asText())) problems.add(f.getFileName() + ": tier-1 failure left: " + i.path("id").asText());
                }
                if (before.path("compliant").asBoolean() && !Arrays.equals(Files.readAllBytes(f), Files.readAllBytes(out))) {
                    problems.add(f.getFileName() + ": a compliant file was changed");
                }
                try {
                    Qpdf.assertNoNewProblems(f, out, f.getFileName().toString());
                } catch (AssertionError e) {
                    problems.add(e.getMessage());
                }
            }
        }
        assertTrue(files > 250, "the corpus is present");
        assertTrue(refused > 0, "the corpus holds a file protected against changes");
        assertTrue(problems.isEmpty(), String.join("\n", problems));
    }

    @Test
    void artifactAndUntaggedEditsKeepTheRendering() throws Exception {
        List<String> problems = new ArrayList<>();
        int checked = 0;
        List<Path> all = new ArrayList<>(corpus("PDF_UA-1"));
        all.addAll(corpus("PDF_UA-2"));
        for (Path f : all) {
            JsonNode insp = analyze(f, "ua1").path("inspection");
            JsonNode ro = insp.path("readingOrder");
            if (ro.size() == 0) continue;
            String parent = ro.get(ro.size() - 1).path("parentId").asText();
            Set<String> ids = new HashSet<>();
            ObjectNode p = io(f, dir.resolve("art.pdf"));
            ArrayNode a = p.putArray("nodeIds");
            for (JsonNode b : ro) {
                if (b.path("parentId").asText().equals(parent)) {
                    a.add(b.path("nodeId").asText());
                    ids.add(b.path("nodeId").asText());
                }
            }
            Files.deleteIfExists(dir.resolve("art.pdf"));
            // an encrypted file (its analysis says so) is refused, in the words every edit uses
            boolean encrypted = insp.has("encryption");
            try {
                call("markArtifact", p);
            } catch (EngineException e) {
                boolean refused = encrypted ? e.getMessage().endsWith(", so it cannot be edited: " + f) : e.getMessage().contains("annotation");
                if (!refused) problems.add(f.getFileName() + ": " + e.getMessage());
                continue;
            }
            if (encrypted) problems.add(f.getFileName() + ": an encrypted file was edited");
            checked++;
            try {
                EditTestSupport.assertSameRendering(f, dir.resolve("art.pdf"));
                Qpdf.assertNoNewProblems(f, dir.resolve("art.pdf"), "markArtifact");
            } catch (AssertionError e) {
                problems.add(f.getFileName() + " (markArtifact): " + e.getMessage());
            }
            JsonNode after = analyze(dir.resolve("art.pdf"), "ua1").path("inspection");
            for (JsonNode b : after.path("readingOrder")) {
                if (ids.contains(b.path("nodeId").asText())) problems.add(f.getFileName() + ": " + b.path("nodeId").asText() + " is still a block");
            }
            if (insp.path("hasStructTree").asBoolean() && insp.path("untaggedTotalCount").asInt() > 0) {
                Path out = dir.resolve("untagged.pdf");
                Files.deleteIfExists(out);
                ObjectNode q = io(f, out);
                q.putNull("page");
                JsonNode r = call("markUntaggedArtifact", q);
                if (r.path("wrappedCount").asInt() != insp.path("untaggedTotalCount").asInt()) problems.add(f.getFileName() + ": wrapped count differs");
                if (analyze(out, "ua1").path("inspection").path("untaggedTotalCount").asInt() != 0) problems.add(f.getFileName() + ": untagged content left");
                try {
                    EditTestSupport.assertSameRendering(f, out);
                    Qpdf.assertNoNewProblems(f, out, "markUntaggedArtifact");
                } catch (AssertionError e) {
                    problems.add(f.getFileName() + " (markUntaggedArtifact): " + e.getMessage());
                }
            }
        }
        assertTrue(checked > 150, "enough corpus files were edited: " + checked);
        assertTrue(problems.isEmpty(), String.join("\n", problems));
    }
}
