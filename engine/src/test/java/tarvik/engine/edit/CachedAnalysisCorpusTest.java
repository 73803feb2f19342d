package tarvik.engine.edit;

import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvik.engine.edit.EditTestSupport.call;
import static tarvik.engine.edit.EditTestSupport.io;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import tarvik.engine.EngineException;
import tarvik.engine.Json;
import tarvik.engine.model.DocumentCache;

/**
 * Over both corpora: after a retag and then an artifact edit made on the document the engine
 * kept, the analysis of each output (which reuses that document) is the full analysis of the
 * file written; and the automatic fix that starts from the analysis of its input replies as one
 * that validates its input itself.
 */
@Tag("corpus")
class CachedAnalysisCorpusTest {
    @TempDir
    Path dir;

    private static JsonNode analysis(Path pdf, String flavour) throws Exception {
        ObjectNode p = Json.object();
        p.put("flavour", flavour);
        p.put("path", pdf.toString());
        JsonNode r = call("analyze", p);
        ((ObjectNode) r.path("validation")).put("durationMs", 0);
        return r;
    }

    /** The reading-order blocks of an analysis, as ids, in order. */
    private static List<JsonNode> blocks(JsonNode analysis) {
        List<JsonNode> out = new ArrayList<>();
        for (JsonNode b : analysis.path("inspection").path("readingOrder")) out.add(b);
        return out;
    }

    @Test
    void analysesAfterEditsOfTheKeptDocumentOverBothCorpora() throws Exception {
        List<String> problems = new ArrayList<>();
        int reused = 0, compared = 0;
        for (String flavour : new String[] {"ua1", "ua2"}) {
            for (Path f : EditCorpusTest.corpus(flavour.equals("ua1") ? "PDF_UA-1" : "PDF_UA-2")) {
                DocumentCache.clear();
                JsonNode before;
                try {
                    before = analysis(f, flavour);
                } catch (EngineException e) {
                    continue; // nothing to edit
                }
                List<JsonNode> blocks = blocks(before);
                if (blocks.isEmpty()) continue;
                Path out1 = dir.resolve("retag.pdf"), out2 = dir.resolve("artifact.pdf");
                Files.deleteIfExists(out1);
                Files.deleteIfExists(out2);
                JsonNode first = blocks.get(0);
                ObjectNode retag = io(f, out1);
                retag.put("nodeId", first.path("nodeId").asText());
                retag.put("newTag", first.path("mappedTag").asText().equals("P") ? "Div" : "P");
                try {
                    call("changeNodeTag", retag);
                } catch (EngineException e) {
                    continue; // an encrypted file, or one the edit refuses
                }
                Path cur = out1;
                JsonNode cached = analysis(out1, flavour);
                reused += DocumentCache.lastReuse() >= 0 ? 1 : 0;
                List<Path> outs = new ArrayList<>(List.of(out1));
                List<JsonNode> seen = new ArrayList<>(List.of(cached));
                // then the last block that the edit accepts as an artifact, on the same document
                List<JsonNode> now = blocks(cached);
                for (int i = now.size() - 1; i >= 0; i--) {
                    ObjectNode art = io(cur, out2);
                    art.put("nodeId", now.get(i).path("nodeId").asText());
                    try {
                        call("markArtifact", art);
                    } catch (EngineException e) {
                        continue;
                    }
                    seen.add(analysis(out2, flavour));
                    outs.add(out2);
                    break;
                }
                for (int i = 0; i < outs.size(); i++) {
                    DocumentCache.clear();
                    compared++;
                    JsonNode fresh = analysis(outs.get(i), flavour);
                    if (!fresh.equals(seen.get(i))) problems.add(f.getFileName() + " (" + flavour + ", edit " + (i + 1) + ")");
                }
            }
        }
        assertTrue(problems.isEmpty(), problems.size() + " analyses differ from a full analysis of the same file: " + problems);
        assertTrue(reused > 100, "the analysis after an edit reused the kept document for " + reused + " files only");
        assertTrue(compared > 300, "compared " + compared);
    }

    @Test
    void theAutomaticFixAfterAnAnalysisRepliesAsAfreshOverBothCorpora() throws Exception {
        List<String> problems = new ArrayList<>();
        int compared = 0;
        for (String flavour : new String[] {"ua1", "ua2"}) {
            for (Path f : EditCorpusTest.corpus(flavour.equals("ua1") ? "PDF_UA-1" : "PDF_UA-2")) {
                DocumentCache.clear();
                try {
                    analysis(f, flavour);
                } catch (EngineException e) {
                    continue;
                }
                String[] replies = new String[2];
                for (int i = 0; i < 2; i++) {
                    if (i == 1) DocumentCache.clear();
                    Path out = dir.resolve("fixed-" + i + ".pdf");
                    Files.deleteIfExists(out);
                    ObjectNode p = io(f, out);
                    p.put("flavour", flavour).putObject("options");
                    try {
                        replies[i] = Json.write(call("autofix", p));
                    } catch (EngineException e) {
                        replies[i] = "refused: " + e.getMessage();
                    }
                }
                compared++;
                if (!replies[0].equals(replies[1])) problems.add(f.getFileName() + " (" + flavour + ")");
            }
        }
        assertTrue(problems.isEmpty(), problems.size() + " automatic fixes after an analysis differ from one without: " + problems);
        assertTrue(compared > 300, "compared " + compared);
    }
}
