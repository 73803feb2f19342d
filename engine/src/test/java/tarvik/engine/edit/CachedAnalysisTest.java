package tarvik.engine.edit;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvik.engine.edit.EditTestSupport.call;
import static tarvik.engine.edit.EditTestSupport.io;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDResources;
import org.apache.pdfbox.pdmodel.graphics.PDXObject;
import org.apache.pdfbox.pdmodel.graphics.form.PDFormXObject;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import tarvik.engine.Json;
import tarvik.engine.model.DocumentCache;
import tarvik.engine.pdf.StructTree;

/**
 * The analysis that follows an edit reuses the document the engine kept and reads again only
 * the pages whose content the edit changed; its reply is the reply of a full analysis of the
 * file the edit wrote, for every editing method, and for a second edit made on the same kept
 * document (whose save writes the first edit's changes again).
 */
class CachedAnalysisTest {
    @TempDir
    Path dir;

    /** The request of one edit: its method's own members, made from the fixture's ids and its analysis. */
    interface Request {
        void fill(ObjectNode params, Map<String, String> ids, JsonNode analysis);
    }

    static Arguments edit(String name, String method, boolean reusable, Request r) {
        return Arguments.of(name, method, reusable, r);
    }

    static Stream<Arguments> edits() {
        return Stream.of(
            edit("artifact", "markArtifact", true, (p, ids, a) -> p.put("nodeId", ids.get("P1"))),
            edit("artifacts", "markArtifact", true, (p, ids, a) -> p.putArray("nodeIds").add(ids.get("Note")).add(ids.get("P2"))),
            edit("retag", "changeNodeTag", true, (p, ids, a) -> p.put("nodeId", ids.get("MyPara")).put("newTag", "H2")),
            edit("reorder", "reorder", true, (p, ids, a) -> {
                p.put("parentId", ids.get("Document"));
                ArrayNode order = p.putArray("orderedChildIds");
                List<String> blocks = new ArrayList<>();
                for (JsonNode b : a.path("inspection").path("readingOrder")) {
                    if (b.path("parentId").asText().equals(ids.get("Document"))) blocks.add(0, b.path("nodeId").asText());
                }
                blocks.forEach(order::add);
            }),
            edit("unwrap", "unwrapTable", true, (p, ids, a) -> p.put("tableId", ids.get("Table"))),
            edit("cells", "updateTables", true, (p, ids, a) -> p.putArray("updates").addObject()
                    .put("cellId", ids.get("TH1")).put("tag", "TH").put("scope", "Row")),
            edit("alt text", "updateFigures", true, (p, ids, a) -> p.putArray("updates").addObject()
                    .put("figureId", ids.get("Figure")).put("altText", "Bar chart").put("markAsArtifact", false)),
            edit("decorative figure", "updateFigures", true, (p, ids, a) -> p.putArray("updates").addObject()
                    .put("figureId", ids.get("Figure")).put("altText", "").put("markAsArtifact", true)),
            edit("untagged on page 1", "markUntaggedArtifact", true, (p, ids, a) -> p.put("page", 1)),
            edit("all untagged", "markUntaggedArtifact", true, (p, ids, a) -> p.putNull("page")),
            edit("metadata", "updateMetadata", false, (p, ids, a) -> p.put("title", "New title").put("language", "de-DE")
                    .put("displayDocTitle", true).put("targetPart", "1")),
            edit("form field", "updateFormFields", false, (p, ids, a) -> {
                JsonNode w = a.path("inspection").path("formFields").get(0);
                p.putArray("updates").addObject().put("fieldId", w.path("fieldId").asText()).put("page", w.path("page").asInt())
                        .put("annotIndex", w.path("annotIndex").asInt()).put("tooltip", "Name").put("updateTooltip", true)
                        .put("ensureFormTag", true);
            }),
            edit("automatic fix", "autofix", false, (p, ids, a) -> p.put("flavour", "ua1").putObject("options")));
    }

    /**
     * The tagged fixture with every element an object of its own (the fixture holds one element
     * directly in its parent's /K, which an edit of the parent writes as a new object: see
     * {@link #anElementAnEditNumbersAnewIsReadFromTheFile}).
     */
    private Path fixture() throws Exception {
        Path direct = dir.resolve("direct.pdf"), in = dir.resolve("in.pdf");
        EditFixtures.tagged(direct);
        try (PDDocument d = PDDocument.load(direct.toFile())) {
            d.save(in.toFile());
        }
        return in;
    }

    /** The analysis reply as compare-analyze.sh compares it: everything but the validation's duration. */
    private static String analysis(Path pdf) throws Exception {
        JsonNode r = EditTestSupport.analyze(pdf);
        ((ObjectNode) r.path("validation")).put("durationMs", 0);
        return Json.write(r);
    }

    /** A full analysis: the file read afresh. */
    private static String fresh(Path pdf) throws Exception {
        DocumentCache.clear();
        String a = analysis(pdf);
        assertEquals(-1, DocumentCache.lastReuse(), "a full analysis reads its file");
        return a;
    }

    /** The pages whose content (page content and the forms its resources name) differs between two files. */
    private static int unchangedPages(Path a, Path b) throws Exception {
        try (PDDocument x = PDDocument.load(a.toFile()); PDDocument y = PDDocument.load(b.toFile())) {
            int same = 0;
            for (int i = 0; i < x.getNumberOfPages(); i++) {
                if (Arrays.equals(content(x.getPage(i)), content(y.getPage(i)))) same++;
            }
            return same;
        }
    }

    private static byte[] content(PDPage page) throws Exception {
        java.io.ByteArrayOutputStream out = new java.io.ByteArrayOutputStream();
        try (InputStream in = page.getContents()) {
            in.transferTo(out);
        }
        PDResources res = page.getResources();
        if (res != null) {
            for (COSName n : res.getXObjectNames()) {
                PDXObject x = res.getXObject(n);
                if (x instanceof PDFormXObject) {
                    try (InputStream in = ((PDFormXObject) x).getContents()) {
                        in.transferTo(out);
                    }
                }
            }
        }
        return out.toByteArray();
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("edits")
    void theAnalysisAfterAnEditIsTheFullAnalysisOfWhatItWrote(String name, String method, boolean reusable, Request request) throws Exception {
        Path in = fixture(), out = dir.resolve("out.pdf"), again = dir.resolve("again.pdf");
        Map<String, String> ids = FixtureIds.of(in);
        JsonNode before = EditTestSupport.analyze(in); // read afresh, and kept
        ObjectNode p = io(in, out);
        request.fill(p, ids, before);
        call(method, p);
        String afterEdit = analysis(out);
        assertEquals(reusable ? unchangedPages(in, out) : -1, DocumentCache.lastReuse(),
                reusable ? "pages the analysis did not read again" : method + " leaves no document to reuse");
        assertEquals(fresh(out), afterEdit, "the analysis after " + method);

        // The next edit, of the document that full analysis kept.
        ObjectNode next = io(out, again);
        next.put("nodeId", ids.get("H1"));
        call("markArtifact", next);
        String afterNext = analysis(again);
        assertEquals(unchangedPages(out, again), DocumentCache.lastReuse(), "pages the second analysis did not read again");
        assertEquals(fresh(again), afterNext, "the analysis after a second edit");
        EditTestSupport.assertSameRendering(out, again);
        ParentTreeTest.assertQpdfFindsNoProblem(again);
    }

    /** The ids the analysis gives the elements of the sections fixture, by name. */
    private static Map<String, String> sectionIds(Path pdf) throws Exception {
        Map<String, String> ids = new java.util.HashMap<>();
        try (PDDocument doc = PDDocument.load(pdf.toFile())) {
            StructTree.Node d = StructTree.read(doc).topLevel.get(0);
            ids.put("Document", d.id);
            String[][] names = {{"H1", "P1a", "P1b"}, {"H2", "P2", "Div"}, {"H3", "P3", "L"}, {"H2b", "Table", "Figure"}};
            for (int i = 0; i < names.length; i++) {
                StructTree.Node sect = d.children.get(i);
                ids.put("Sect" + (i + 1), sect.id);
                for (int k = 0; k < names[i].length; k++) ids.put(names[i][k], sect.children.get(k).id);
            }
            ids.put("DivP", d.children.get(1).children.get(2).children.get(0).id);
            StructTree.Node row = d.children.get(3).children.get(1).children.get(0);
            ids.put("TH", row.children.get(0).id);
            ids.put("TD", row.children.get(1).id);
        }
        return ids;
    }

    /** Edits of one part of the sections fixture, each reaching entries of elements it did not touch. */
    static Stream<Arguments> partialEdits() {
        return Stream.of(
            edit("a heading the later headings are judged by", "changeNodeTag", true,
                    (p, ids, a) -> p.put("nodeId", ids.get("H2")).put("newTag", "H1")),
            edit("a group its children name as their parent", "changeNodeTag", true,
                    (p, ids, a) -> p.put("nodeId", ids.get("Sect2")).put("newTag", "Div")),
            edit("a group made content, which nests what it holds deeper", "changeNodeTag", true,
                    (p, ids, a) -> p.put("nodeId", ids.get("Sect3")).put("newTag", "BlockQuote")),
            edit("the order of the sections, and with it of the headings", "reorder", true, (p, ids, a) -> {
                p.put("parentId", ids.get("Document"));
                p.putArray("orderedChildIds").add(ids.get("Sect2")).add(ids.get("Sect1")).add(ids.get("Sect3")).add(ids.get("Sect4"));
            }),
            edit("a paragraph made artifact, whose content another element reads out too", "markArtifact", true,
                    (p, ids, a) -> p.put("nodeId", ids.get("P1b"))),
            edit("untagged content of one page", "markUntaggedArtifact", true, (p, ids, a) -> p.put("page", 2)),
            edit("a table header's scope", "updateTables", true, (p, ids, a) -> p.putArray("updates").addObject()
                    .put("cellId", ids.get("TH")).put("tag", "TH").put("scope", "Row")),
            edit("a figure's alternate text", "updateFigures", true, (p, ids, a) -> p.putArray("updates").addObject()
                    .put("figureId", ids.get("Figure")).put("altText", "Red bar").put("markAsArtifact", false)),
            edit("a figure made artifact", "updateFigures", true, (p, ids, a) -> p.putArray("updates").addObject()
                    .put("figureId", ids.get("Figure")).put("altText", "").put("markAsArtifact", true)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("partialEdits")
    void entriesOfElementsAnEditLeftAloneAreWrittenAsAFullAnalysisWritesThem(String name, String method, boolean reusable,
                                                                              Request request) throws Exception {
        Path in = dir.resolve("sections.pdf"), out = dir.resolve("out.pdf"), again = dir.resolve("again.pdf");
        EditFixtures.sections(in);
        Map<String, String> ids = sectionIds(in);
        JsonNode before = EditTestSupport.analyze(in);
        assertEquals(-1, DocumentCache.lastEntriesTaken(), "a file read afresh has no entries to take again");
        ObjectNode p = io(in, out);
        request.fill(p, ids, before);
        call(method, p);
        String afterEdit = analysis(out);
        assertTrue(DocumentCache.lastEntriesTaken() > 0, "entries of the elements " + method + " left alone are taken again");
        assertEquals(fresh(out), afterEdit, "the analysis after " + method);

        // a second edit in a row, of the document that full analysis kept: a heading on another page
        ObjectNode next = io(out, again);
        next.put("nodeId", ids.get("P3")).put("newTag", "H5");
        call("changeNodeTag", next);
        String afterNext = analysis(again);
        assertTrue(DocumentCache.lastEntriesTaken() > 0, "entries taken again after a second edit");
        assertEquals(fresh(again), afterNext, "the analysis after a second edit");
        ParentTreeTest.assertQpdfFindsNoProblem(again);
    }

    @Test
    void aChainOfEditsOnTheKeptDocumentSavesEachOverTheFileItWasReadFrom() throws Exception {
        Path in = fixture();
        Map<String, String> ids = FixtureIds.of(in);
        EditTestSupport.analyze(in);
        long inSize = Files.size(in);
        Path cur = in;
        String[][] chain = {{"changeNodeTag", "MyPara", "H2"}, {"markArtifact", "P1", null}, {"changeNodeTag", "Note", "P"},
                            {"markArtifact", "P2", null}};
        List<String> replies = new ArrayList<>();
        List<Path> files = new ArrayList<>();
        for (int i = 0; i < chain.length; i++) {
            Path out = dir.resolve("chain-" + i + ".pdf");
            ObjectNode p = io(cur, out);
            p.put("nodeId", ids.get(chain[i][1]));
            if (chain[i][2] != null) p.put("newTag", chain[i][2]);
            call(chain[i][0], p);
            replies.add(analysis(out));
            assertEquals(unchangedPages(cur, out), DocumentCache.lastReuse(), "edit " + (i + 1) + " reused the kept document");
            // every output is the first file and one update holding all the changes so far
            byte[] head = Arrays.copyOf(Files.readAllBytes(out), (int) inSize);
            assertEquals(0, Arrays.compare(Files.readAllBytes(in), head), "output " + (i + 1) + " starts with the file first read");
            files.add(out);
            cur = out;
        }
        for (int i = 0; i < files.size(); i++) {
            assertEquals(fresh(files.get(i)), replies.get(i), "the analysis after edit " + (i + 1));
            ParentTreeTest.assertQpdfFindsNoProblem(files.get(i));
        }
        EditTestSupport.assertSameRendering(in, files.get(files.size() - 1));
    }

    @Test
    void aChangedFileIsReadAgain() throws Exception {
        Path in = fixture(), out = dir.resolve("out.pdf");
        Map<String, String> ids = FixtureIds.of(in);
        EditTestSupport.analyze(in);
        ObjectNode p = io(in, out);
        p.put("nodeId", ids.get("MyPara")).put("newTag", "H2");
        call("changeNodeTag", p);
        // another program puts something else at the output path: same size, same time, other bytes
        Path other = dir.resolve("other.pdf");
        ObjectNode q = io(in, other);
        q.put("nodeId", ids.get("MyPara")).put("newTag", "H3");
        DocumentCache.clear();
        call("changeNodeTag", q);
        byte[] replacement = Files.readAllBytes(other);
        EditTestSupport.analyze(in);
        call("changeNodeTag", p); // keeps the document for out.pdf again
        assertEquals(Files.size(out), replacement.length);
        java.nio.file.attribute.FileTime time = Files.getLastModifiedTime(out);
        Files.write(out, replacement);
        Files.setLastModifiedTime(out, time);
        String seen = analysis(out);
        assertEquals(-1, DocumentCache.lastReuse(), "a file that changed on disk is read again");
        assertEquals(fresh(out), seen);
        assertEquals("H3", blockText(seen, ids.get("MyPara")));
    }

    @Test
    void anElementAnEditNumbersAnewIsReadFromTheFile() throws Exception {
        // MyPara sits directly in the Document's /K: retagging it rewrites the Document, and the
        // save writes MyPara as an object of its own, which changes its id
        Path in = dir.resolve("in.pdf"), out = dir.resolve("out.pdf");
        EditFixtures.tagged(in);
        Map<String, String> ids = FixtureIds.of(in);
        assertTrue(ids.get("MyPara").startsWith(ids.get("Document") + ".k"), ids.get("MyPara"));
        EditTestSupport.analyze(in);
        ObjectNode p = io(in, out);
        p.put("nodeId", ids.get("MyPara")).put("newTag", "H2");
        call("changeNodeTag", p);
        String seen = analysis(out);
        assertEquals(-1, DocumentCache.lastReuse(), "the output is read from the file");
        assertEquals(fresh(out), seen);
        assertEquals(null, blockText(seen, ids.get("MyPara")));
        assertEquals("H2", blockText(seen, FixtureIds.of(out).get("MyPara")));
    }

    /** How the input of an automatic fix was last seen before it; what the fix may reuse of it. */
    interface Prior {
        /** Readies the cache (and perhaps the file) and returns the file the fix is given. */
        Path ready(Path in, Map<String, String> ids, Path dir) throws Exception;
    }

    static Stream<Arguments> priors() {
        return Stream.of(
            Arguments.of("analysed as it is", true, (Prior) (in, ids, d) -> {
                EditTestSupport.analyze(in);
                return in;
            }),
            Arguments.of("analysed under another profile", false, (Prior) (in, ids, d) -> {
                ObjectNode a = Json.object();
                a.put("flavour", "ua2").put("path", in.toString());
                call("analyze", a);
                return in;
            }),
            Arguments.of("changed on disk since (same size and time)", false, (Prior) (in, ids, d) -> {
                EditTestSupport.analyze(in);
                byte[] b = Files.readAllBytes(in);
                java.nio.file.attribute.FileTime time = Files.getLastModifiedTime(in);
                int at = new String(b, java.nio.charset.StandardCharsets.ISO_8859_1).indexOf("\n%") + 2;
                b[at + 1] ^= 1; // a byte of the comment after the header line
                Files.write(in, b);
                Files.setLastModifiedTime(in, time);
                return in;
            }),
            Arguments.of("written by an edit of the analysed document", false, (Prior) (in, ids, d) -> {
                EditTestSupport.analyze(in);
                Path out = d.resolve("edited.pdf");
                ObjectNode p = io(in, out);
                p.put("nodeId", ids.get("MyPara")).put("newTag", "H2");
                call("changeNodeTag", p);
                return out;
            }));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("priors")
    void theAutomaticFixStartsFromTheAnalysisOnlyOfTheFileAsItWasAnalysed(String name, boolean reused, Prior prior) throws Exception {
        Path in = fixture();
        Path input = prior.ready(in, FixtureIds.of(in), dir);
        Path out = dir.resolve("fixed.pdf"), clean = dir.resolve("fixed-afresh.pdf");
        AutoFix.Validation real = AutoFix.validation;
        List<Path> validated = new ArrayList<>();
        JsonNode reply;
        try {
            AutoFix.validation = (doc, file, flavour) -> {
                validated.add(file.toPath().toAbsolutePath());
                return real.validate(doc, file, flavour);
            };
            ObjectNode p = io(input, out);
            p.put("flavour", "ua1").putObject("options");
            reply = call("autofix", p);
        } finally {
            AutoFix.validation = real;
        }
        assertEquals(!reused, validated.contains(input.toAbsolutePath()), "the fix validated its input itself");
        DocumentCache.clear();
        ObjectNode p = io(input, clean);
        p.put("flavour", "ua1").putObject("options");
        assertEquals(Json.write(call("autofix", p)), Json.write(reply), "the fix's reply");
    }

    private static String blockText(String analysis, String id) throws Exception {
        for (JsonNode b : Json.MAPPER.readTree(analysis).path("inspection").path("readingOrder")) {
            if (b.path("nodeId").asText().equals(id)) return b.path("tag").asText();
        }
        return null;
    }
}
