package tarvik.engine.model;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.fasterxml.jackson.databind.JsonNode;
import java.io.File;
import java.util.HashSet;
import java.util.Set;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import tarvik.engine.fixtures.Fixtures;
import tarvik.engine.pdf.StructTree;

/** Hostile files get an answer, bounded in time; the bounds here are hang guards, not speed targets. */
class HostileInputTest {
    @TempDir
    File dir;

    @Test
    void structureCyclesAndDepthAreCut() throws Exception {
        File f = Fixtures.structureCycle(dir);
        JsonNode insp = assertTimeoutPreemptively(Fixtures.HANG_GUARD, () -> Engine.analyze(f)).get("inspection");
        JsonNode blocks = insp.get("readingOrder");
        Set<String> ids = new HashSet<>();
        for (JsonNode b : blocks) assertTrue(ids.add(b.get("nodeId").asText()), "an element reached twice is listed once");
        assertEquals("Cycle", blocks.get(0).get("textPreview").asText());
        assertTrue(blocks.size() <= StructTree.MAX_DEPTH + 2, "nesting is cut at the depth limit: " + blocks.size());
        int maxDepth = 0;
        for (JsonNode s : insp.get("screenReaderItems")) maxDepth = Math.max(maxDepth, s.get("depth").asInt());
        assertTrue(maxDepth < StructTree.MAX_DEPTH);
        assertTrue(insp.get("limitsApplied").get(0).asText().contains("structure tree"), "the cut is reported");
    }

    @Test
    void selfDrawingFormXObjectIsDrawnOnce() throws Exception {
        File f = Fixtures.recursiveForm(dir);
        JsonNode insp = assertTimeoutPreemptively(Fixtures.HANG_GUARD, () -> Engine.analyze(f)).get("inspection");
        assertEquals(1, insp.get("untaggedTotalCount").asInt());
        assertEquals("path", insp.get("untaggedItems").get(0).get("kind").asText());
        JsonNode s = assertTimeoutPreemptively(Fixtures.HANG_GUARD,
                () -> Engine.ok("searchText", Engine.params("path", f.getPath(), "query", "outside")));
        assertEquals(1, s.get("matches").size());
    }

    @Test
    void deeplyNestedGraphicsStatesStayBounded() throws Exception {
        File f = Fixtures.deepGraphicsState(dir);
        JsonNode insp = assertTimeoutPreemptively(Fixtures.HANG_GUARD, () -> Engine.analyze(f)).get("inspection");
        assertEquals(1, insp.get("untaggedTotalCount").asInt());
        // the rectangle 0 0 10 10 sits at the bottom left of the displayed page
        assertEquals(1 - 10 / 792.0, insp.get("untaggedItems").get(0).get("normBox").get(1).asDouble(), 1e-5);
    }

    @Test
    void cyclicNameTreeLeavesTheDestinationUnresolved() throws Exception {
        File f = Fixtures.cyclicNameTree(dir);
        JsonNode insp = assertTimeoutPreemptively(Fixtures.HANG_GUARD, () -> Engine.analyze(f)).get("inspection");
        assertEquals("[{\"title\":\"Loop\",\"page\":0,\"depth\":0}]", insp.get("outline").toString());
    }

    @Test
    void loopingParentChainOfAPageIsAnswered() throws Exception {
        File f = Fixtures.parentLoop(dir);
        JsonNode insp = assertTimeoutPreemptively(Fixtures.HANG_GUARD, () -> Engine.analyze(f)).get("inspection");
        assertEquals(1, insp.get("pageCount").asInt());
        assertEquals(612.0, insp.get("pageSizes").get(0).get("widthPt").asDouble(), 1e-6, "a page without a usable box shows as Letter");
        assertEquals("Loop", insp.get("untaggedItems").get(0).get("preview").asText(), "its content is still read");
    }

    /**
     * A /Parent loop through /Pages nodes and a deeply nested dictionary: every method answers
     * as it does for any file, with what it could read or the damaged-file error, never a
     * stack overflow.
     */
    @org.junit.jupiter.params.ParameterizedTest
    @org.junit.jupiter.params.provider.CsvSource({
        "loop, analyze", "loop, inspect", "loop, searchText", "loop, autofix", "loop, markUntaggedArtifact",
        "deep, analyze", "deep, inspect", "deep, searchText", "deep, autofix",
    })
    void loopsAndDeepDictionariesAnswerLikeAnyFile(String kind, String method) throws Exception {
        File f = kind.equals("loop") ? Fixtures.pagesParentLoop(dir) : Fixtures.deepDictionary(dir, 20_000);
        com.fasterxml.jackson.databind.node.ObjectNode p = Engine.params("path", f.getPath(), "flavour", "ua1", "query", "Loop",
                "inputPath", f.getPath(), "outputPath", new File(dir, "out.pdf").getPath());
        JsonNode r = assertTimeoutPreemptively(Fixtures.HANG_GUARD, () -> Engine.reply(method, p));
        if (!r.get("ok").asBoolean()) {
            String e = r.get("error").asText();
            assertTrue(e.startsWith("The PDF is damaged and cannot be read"), method + ": " + e);
        } else if (method.equals("inspect")) {
            assertEquals(1, r.get("result").get("pageCount").asInt());
        }
    }

    @Test
    void aGraphOfFormsStopsAtTheContentBudget() throws Exception {
        File f = Fixtures.formGraph(dir, 1000, 4);
        JsonNode r = assertTimeoutPreemptively(Fixtures.HANG_GUARD, () -> Engine.analyze(f));
        String limits = r.get("inspection").path("limitsApplied").toString();
        assertTrue(limits.contains("operators"), "the walk stopped at an operator budget and says so: " + limits);
        boolean reported = false;
        for (JsonNode is : r.get("validation").get("issues")) reported |= is.get("id").asText().equals("6.1-t2");
        assertTrue(reported, "the validation does not take the page as checked");
    }
}
