package tarvik.engine.edit;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvik.engine.edit.EditTestSupport.analyze;
import static tarvik.engine.edit.EditTestSupport.call;
import static tarvik.engine.edit.EditTestSupport.io;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.EnumMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.function.Function;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.EnumSource;
import org.junit.jupiter.params.provider.MethodSource;
import tarvik.engine.Json;
import tarvik.engine.fixtures.Qpdf;
import tarvik.engine.fixtures.XrefKinds;
import tarvik.engine.fixtures.XrefKinds.Kind;

/**
 * Every write leaves a well-formed file: each method that writes a PDF, on each
 * way a file's cross-reference data can be written, gives an output that draws
 * no problem from qpdf (an independent reader) that its input did not draw: the
 * last trailer's /Size is one plus the highest object number, and every object
 * reachable from the trailer is listed in a cross-reference section. A file with a job
 * ticket before its header keeps the ticket, and its offsets keep their base.
 */
class SavedFilesTest {
    @TempDir
    static Path dir;
    private static final Map<Kind, Path> INPUTS = new EnumMap<>(Kind.class);
    private static final Map<Kind, JsonNode> INSPECTIONS = new EnumMap<>(Kind.class);
    private static final Map<Kind, Set<String>> PROBLEMS = new EnumMap<>(Kind.class);

    @BeforeAll
    static void inputs() throws Exception {
        Path base = dir.resolve("base.pdf");
        EditFixtures.tagged(base);
        for (Kind k : Kind.values()) {
            Path in = XrefKinds.make(k, base, dir.resolve(k.name().toLowerCase() + ".pdf"));
            INPUTS.put(k, in);
            INSPECTIONS.put(k, analyze(in).path("inspection"));
            PROBLEMS.put(k, Qpdf.problems(in));
        }
    }

    /** The id of the first reading-order block tagged {@code tag}. */
    private static String block(JsonNode insp, String tag) {
        for (JsonNode b : insp.path("readingOrder")) {
            if (b.path("tag").asText().equals(tag)) return b.path("nodeId").asText();
        }
        throw new AssertionError("no " + tag + " block in " + insp.path("readingOrder"));
    }

    private static ObjectNode reversedBlocks(JsonNode insp) {
        Map<String, List<String>> byParent = new LinkedHashMap<>();
        for (JsonNode b : insp.path("readingOrder")) {
            byParent.computeIfAbsent(b.path("parentId").asText(), x -> new ArrayList<>()).add(b.path("nodeId").asText());
        }
        for (Map.Entry<String, List<String>> e : byParent.entrySet()) {
            if (e.getValue().size() < 2) continue;
            ObjectNode p = Json.object().put("parentId", e.getKey());
            ArrayNode ids = p.putArray("orderedChildIds");
            for (int i = e.getValue().size() - 1; i >= 0; i--) ids.add(e.getValue().get(i));
            return p;
        }
        throw new AssertionError("no parent with two blocks");
    }

    private static ObjectNode formField(JsonNode insp, boolean tag) {
        JsonNode f = insp.path("formFields").get(0);
        ObjectNode p = Json.object();
        p.putArray("updates").addObject().put("fieldId", f.path("fieldId").asText()).put("page", f.path("page").asInt())
                .put("annotIndex", f.path("annotIndex").asInt()).put("tooltip", "Your full name").put("updateTooltip", true)
                .put("ensureFormTag", tag);
        return p;
    }

    /** Every method that writes a PDF, with params chosen from the input's analysis. */
    private static final Map<String, Function<JsonNode, ObjectNode>> WRITERS = new LinkedHashMap<>();

    static {
        WRITERS.put("markArtifact", i -> Json.object().put("nodeId", block(i, "P")));
        WRITERS.put("markUntaggedArtifact", i -> Json.object().putNull("page"));
        WRITERS.put("changeNodeTag", i -> Json.object().put("nodeId", block(i, "P")).put("newTag", "H2"));
        WRITERS.put("reorder", SavedFilesTest::reversedBlocks);
        WRITERS.put("unwrapTable", i -> Json.object().put("tableId", i.path("tables").get(0).path("tableId").asText()));
        WRITERS.put("updateMetadata", i -> Json.object().put("title", "Saved files").put("language", "de-DE")
                .put("displayDocTitle", true).put("targetPart", "1"));
        WRITERS.put("updateTables", i -> {
            ObjectNode p = Json.object();
            JsonNode cell = i.path("tables").get(0).path("rows").get(1).get(0);
            p.putArray("updates").addObject().put("cellId", cell.path("cellId").asText()).put("tag", "TH").put("scope", "Row");
            return p;
        });
        WRITERS.put("updateFigures", i -> {
            ObjectNode p = Json.object();
            p.putArray("updates").addObject().put("figureId", i.path("figures").get(0).path("figureId").asText())
                    .put("altText", "A grey square").put("markAsArtifact", false);
            return p;
        });
        WRITERS.put("updateFormFields tooltip", i -> formField(i, false));
        WRITERS.put("updateFormFields tag", i -> formField(i, true));
        WRITERS.put("autofix", i -> {
            ObjectNode p = Json.object().put("flavour", "ua1");
            p.putObject("options").put("targetPart", "2").put("language", "en-GB");
            return p;
        });
        WRITERS.put("vectorAutoTag", i -> Json.object().put("flavour", "ua1").put("language", "en-US").put("layoutMode", "auto"));
        WRITERS.put("ocrTag", i -> {
            ObjectNode p = Json.object().put("flavour", "ua1").put("language", "en-US").put("rebuildAll", false);
            ObjectNode page = p.putArray("pages").addObject().put("page", 2);
            page.putArray("lines").addObject().put("text", "Recognised line").put("confidence", 0.9)
                    .putArray("box").add(0.1).add(0.1).add(0.4).add(0.02);
            return p;
        });
    }

    static Stream<Arguments> cells() {
        List<Arguments> all = new ArrayList<>();
        for (Kind k : Kind.values()) {
            for (String w : WRITERS.keySet()) all.add(Arguments.of(k, w));
        }
        return all.stream();
    }

    @ParameterizedTest(name = "{1} on {0}")
    @MethodSource("cells")
    void everyWriteIsWellFormed(Kind kind, String writer) throws Exception {
        Path in = INPUTS.get(kind);
        Path out = dir.resolve(kind.name().toLowerCase() + "-" + writer.replace(' ', '-') + ".pdf");
        ObjectNode p = WRITERS.get(writer).apply(INSPECTIONS.get(kind));
        p.setAll(io(in, out));
        JsonNode r = call(writer.split(" ")[0], p);
        assertFalse(Arrays.equals(Files.readAllBytes(in), Files.readAllBytes(out)), writer + " wrote a changed file: " + r);
        if (writer.equals("autofix")) assertTrue(r.path("actionsApplied").size() > 0, r.toString());
        Qpdf.assertNoNewProblems(PROBLEMS.get(kind), out, writer + " on " + kind);
        if (kind.name().startsWith("PREAMBLE")) assertTicketKept(out, XrefKinds.ticketOf(kind));
    }

    private static void assertTicketKept(Path out) throws Exception {
        assertTicketKept(out, XrefKinds.TICKET);
    }

    private static void assertTicketKept(Path out, byte[] ticket) throws Exception {
        byte[] b = Files.readAllBytes(out);
        assertArrayEquals(ticket, Arrays.copyOf(b, ticket.length), "the job ticket stays before the header");
        assertEquals("%PDF-", new String(b, ticket.length, 5, StandardCharsets.ISO_8859_1));
    }

    /**
     * A file with a job ticket before its header is read at its last revision: its sections are
     * found where its offsets say, from the base they count from (PDFBox alone finds the section
     * nearest to where they point from the first byte, an older one when the ticket is longer
     * than the sections are apart).
     */
    @ParameterizedTest
    @EnumSource(value = Kind.class, names = {"PREAMBLE", "PREAMBLE_STREAM", "PREAMBLE_ABSOLUTE", "PREAMBLE_AT_WINDOW_END"})
    void aFileWithATicketIsReadAtItsLastRevision(Kind kind) throws Exception {
        String last = kind == Kind.PREAMBLE_STREAM ? "stream update" : kind == Kind.PREAMBLE_ABSOLUTE ? "update counting from the first byte"
                : "second update";
        try (org.apache.pdfbox.pdmodel.PDDocument d = tarvik.engine.pdf.PdfFiles.open(INPUTS.get(kind).toString())) {
            assertEquals(last, d.getDocumentInformation().getProducer());
        }
    }

    /** A file with the job ticket whose last startxref points at a section from neither base. */
    private static Path ticketAndNoBase() throws Exception {
        Path broken = dir.resolve("preamble-no-base.pdf");
        if (!Files.exists(broken)) {
            String s = new String(Files.readAllBytes(INPUTS.get(Kind.PREAMBLE)), StandardCharsets.ISO_8859_1);
            int at = s.lastIndexOf("startxref");
            Files.write(broken, (s.substring(0, at) + s.substring(at).replaceFirst("startxref\\s+\\d+", "startxref\n17"))
                    .getBytes(StandardCharsets.ISO_8859_1));
        }
        return broken;
    }

    static Stream<Arguments> filesOfNoBase() {
        List<Arguments> all = new ArrayList<>();
        for (String input : new String[] {"no base", "mixed bases"}) {
            for (String w : WRITERS.keySet()) all.add(Arguments.of(input, w));
        }
        return all.stream();
    }

    /**
     * A file with a job ticket whose cross-reference data is sound from neither base (its last
     * startxref points nowhere, or an earlier update counted from another base than the rest)
     * cannot take an update that readers would find: every writer writes it whole, after the
     * ticket, and the written file is sound.
     */
    @ParameterizedTest(name = "{1} on {0}")
    @MethodSource("filesOfNoBase")
    void aFileWhoseOffsetBaseCannotBeToldIsWrittenWhole(String input, String writer) throws Exception {
        Path in = input.equals("no base") ? ticketAndNoBase() : INPUTS.get(Kind.PREAMBLE_MIXED);
        Path out = dir.resolve(input.replace(' ', '-') + "-" + writer.replace(' ', '-') + ".pdf");
        ObjectNode p = WRITERS.get(writer).apply(analyze(in).path("inspection"));
        p.setAll(io(in, out));
        JsonNode r = call(writer.split(" ")[0], p);
        assertEquals(List.of(), new ArrayList<>(Qpdf.problems(out)), writer + ": " + r);
        assertTicketKept(out);
    }

    /** A file whose cross-reference data cannot be used is written anew by the automatic fix: the new file is sound. */
    @ParameterizedTest
    @EnumSource(value = Kind.class, names = {"TABLE", "STREAM", "HYBRID", "PREAMBLE", "PREAMBLE_AT_WINDOW_END"})
    void aRewrittenFileIsSound(Kind kind) throws Exception {
        String s = new String(Files.readAllBytes(INPUTS.get(kind)), StandardCharsets.ISO_8859_1);
        int at = s.lastIndexOf("startxref");
        Path broken = dir.resolve(kind.name().toLowerCase() + "-broken.pdf");
        Files.write(broken, (s.substring(0, at) + s.substring(at).replaceFirst("startxref\\s+\\d+", "startxref\n17"))
                .getBytes(StandardCharsets.ISO_8859_1));
        Path out = dir.resolve(kind.name().toLowerCase() + "-rewritten.pdf");
        ObjectNode p = io(broken, out).put("flavour", "ua1");
        p.putObject("options");
        JsonNode r = call("autofix", p);
        assertEquals("XREF_REBUILD", r.path("actionsApplied").get(0).path("code").asText(), r.toString());
        assertEquals(List.of(), new ArrayList<>(Qpdf.problems(out)));
        if (kind.name().startsWith("PREAMBLE")) assertTicketKept(out, XrefKinds.ticketOf(kind));
    }
}
