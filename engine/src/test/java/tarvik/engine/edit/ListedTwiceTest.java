package tarvik.engine.edit;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvik.engine.edit.EditTestSupport.analyze;
import static tarvik.engine.edit.EditTestSupport.io;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Path;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Deque;
import java.util.HashMap;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.TreeSet;
import java.util.stream.Stream;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNull;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import tarvik.engine.Json;
import tarvik.engine.model.DocumentCache;
import tarvik.engine.pdf.StructTree;

/**
 * Edits that take elements out of the structure tree or move them, on files that list an
 * element at a second place (under a second parent, twice under one, through an object
 * reference, or its content through a marked-content reference): afterwards no place anywhere
 * lists an element the edit took out, no element is listed twice, no element or index refers to
 * content that is no longer tagged or to an element outside the tree, every other element is
 * read under the parent it was read under before, and the analysis neither reports the tree as
 * read in part nor reads out the text that became an artifact.
 */
class ListedTwiceTest {
    @TempDir
    Path dir;

    /** The members of one edit's request, from the fixture's ids by role and the input's analysis. */
    interface Request {
        void fill(ObjectNode params, Map<String, String> ids, JsonNode analysis);
    }

    static Arguments edit(String name, String fixture, String method, Request request, String... artifacts) {
        return Arguments.of(name, fixture, method, request, List.of(artifacts));
    }

    static Request one(String role) {
        return (p, ids, a) -> p.put("nodeId", ids.get(role));
    }

    static Request many(String... roles) {
        return (p, ids, a) -> {
            ArrayNode list = p.putArray("nodeIds");
            for (String r : roles) list.add(ids.get(r));
        };
    }

    static Request retag(String role, String tag) {
        return (p, ids, a) -> p.put("nodeId", ids.get(role)).put("newTag", tag);
    }

    static final Request UNWRAP = (p, ids, a) -> p.put("tableId", ids.get("Table"));

    /** The Document's reading-order blocks, last first. */
    static final Request REVERSED = (p, ids, a) -> {
        p.put("parentId", ids.get("Document"));
        List<String> blocks = new ArrayList<>();
        for (JsonNode b : a.path("inspection").path("readingOrder")) {
            if (b.path("parentId").asText().equals(ids.get("Document"))) blocks.add(0, b.path("nodeId").asText());
        }
        ArrayNode order = p.putArray("orderedChildIds");
        blocks.forEach(order::add);
    };

    static Stream<Arguments> edits() {
        return Stream.of(
            edit("the cell made artifact, listed by the Document after its table", "document-after", "markArtifact", one("TD1"), "TD1"),
            edit("the cell made artifact, listed by the Document before its table", "document-before", "markArtifact", one("TD1"), "TD1"),
            edit("the cell made artifact, listed twice in its row", "row-twice", "markArtifact", one("TD1"), "TD1"),
            edit("the cell made artifact, listed by the header row too", "other-row", "markArtifact", one("TD1"), "TD1"),
            edit("the cell made artifact, listed through an object reference", "objr", "markArtifact", one("TD1"), "TD1"),
            edit("the cell made artifact, its content listed by the Document", "mcr", "markArtifact", one("TD1"), "TD1"),
            edit("the cell made artifact, the one kid of a second parent", "single", "markArtifact", one("TD1"), "TD1"),
            edit("the cell made artifact, its ParentTree entry naming the Document", "parent-tree", "markArtifact", one("TD1"), "TD1"),
            edit("the cell, its row and the cell again made artifacts", "document-after", "markArtifact", many("TD1", "TR2", "TD1"), "TD1", "TR2"),
            edit("the table made artifact, its cell listed by the Document after it", "document-after", "markArtifact", one("Table"), "Table"),
            edit("the table made artifact, its cell listed by the Document before it", "document-before", "markArtifact", one("Table"), "Table"),
            edit("a figure listed by a note too, made decorative", "note-figure", "updateFigures", (p, ids, a) -> p.putArray("updates")
                    .addObject().put("figureId", ids.get("Figure")).put("altText", "").put("markAsArtifact", true), "Figure"),
            edit("the cell retagged Artifact in a PDF 2.0 file, listed by the Document after its table", "document-after+pdf2",
                    "changeNodeTag", retag("TD1", "Artifact"), "TD1"),
            edit("the cell retagged as a role mapped to Artifact, listed by the Document before its table", "document-before+decoration",
                    "changeNodeTag", retag("TD1", "Decoration"), "TD1"),
            edit("the table unwrapped, its cell listed by the Document after it", "document-after", "unwrapTable", UNWRAP),
            edit("the table unwrapped, its cell listed by the Document before it", "document-before", "unwrapTable", UNWRAP),
            edit("the Document's blocks reversed, the cell listed by the Document after its table", "document-after", "reorder", REVERSED),
            edit("the Document's blocks reversed, the cell listed by the Document before its table", "document-before", "reorder", REVERSED),
            edit("the top level in its order, the cell listed twice in its row", "row-twice", "reorder",
                    (p, ids, a) -> p.put("parentId", "root").putArray("orderedChildIds").add(ids.get("Document"))));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("edits")
    void noPlaceListsWhatLeftAndNothingIsListedTwice(String name, String fixture, String method, Request request,
                                                      List<String> artifacts) throws Exception {
        Path in = dir.resolve("in.pdf"), out = dir.resolve("out.pdf");
        EditFixtures.listedTwice(in, fixture);
        Map<String, String> ids = new HashMap<>();
        Map<String, String> parents = new TreeMap<>();
        Set<String> left = new TreeSet<>();
        boolean relisted;
        try (PDDocument d = PDDocument.load(in.toFile())) {
            StructTree t = StructTree.read(d);
            // the reader passes over the second place of an element (not an object or content reference)
            relisted = !fixture.equals("objr") && !fixture.equals("mcr");
            assertEquals(relisted, t.truncated, "the input as read");
            for (StructTree.Node n : t.all) {
                String role = n.dict.getString(COSName.ID);
                if (role != null) ids.put(role.substring(2), n.id);
                if (!n.id.contains(".k")) parents.put(n.id, n.parentId());
            }
            for (String role : artifacts) for (StructTree.Node n : t.resolve(ids.get(role)).subtree()) left.add(n.id);
        }
        JsonNode before = analyze(in); // the edit takes the document this analysis kept, as in the program
        assertEquals(relisted, readInPart(before), "the analysis of the input notes the element it passed over");
        Set<String> silenced = new TreeSet<>();
        for (JsonNode item : before.path("inspection").path("screenReaderItems")) {
            if (left.contains(item.path("nodeId").asText()) && !item.path("text").asText().isBlank()) silenced.add(item.path("text").asText());
        }
        if (!artifacts.isEmpty() && !artifacts.equals(List.of("Figure"))) assertFalse(silenced.isEmpty(), "the text that becomes an artifact is read out before");

        ObjectNode p = io(in, out);
        request.fill(p, ids, before);
        EditTestSupport.succeed(method, p);

        Written w = Written.of(out);
        Set<Long> gone = new TreeSet<>();
        for (String id : left) if (!id.contains(".k")) gone.add(Long.parseLong(id.substring(1)));
        for (long n : gone) assertFalse(w.listed.containsKey("element " + n), "element " + n + " left the tree, yet is listed at " + w.listed.get("element " + n) + " places");
        for (Map.Entry<String, Integer> e : w.listed.entrySet()) assertEquals(1, (int) e.getValue(), "the places that list " + e.getKey());
        assertEquals(List.of(), w.unmarked, "marked-content kids naming content that is not marked with their MCID");
        assertEquals(List.of(), w.parentTreeFaults, "the ParentTree names only marked content and elements of the tree");
        StructIndexesTest.Indexes idx = StructIndexesTest.Indexes.of(out);
        assertTrue(idx.tree.containsAll(idx.ids.values()), "the IDTree names only elements of the tree: " + idx.ids);

        // every other element is read where it was read before
        try (PDDocument d = PDDocument.load(out.toFile())) {
            StructTree t = StructTree.read(d);
            assertFalse(t.truncated, "the reader meets every element once");
            Map<String, String> now = new TreeMap<>();
            for (StructTree.Node n : t.all) if (!n.id.contains(".k")) now.put(n.id, n.parentId());
            Map<String, String> want = new TreeMap<>(parents);
            want.keySet().removeAll(left);
            now.keySet().retainAll(want.keySet()); // a Div written inside its parent may be numbered anew
            assertEquals(want, now, "each element's parent as read");
            // the element that was listed twice and stays names, as its /P, the parent it is read under
            for (StructTree.Node n : t.all) {
                String role = n.dict.getString(COSName.ID);
                if (role == null || !role.substring(2).equals(fixture.equals("note-figure") ? "Figure" : "TD1")) continue;
                assertTrue(t.ownerOf(n) == n.dict.getDictionaryObject(COSName.P), "the /P of " + role);
            }
        }

        String cached = analysis(out);
        DocumentCache.clear();
        assertEquals(analysis(out), cached, "the analysis after the edit is the analysis of the file read afresh");
        JsonNode after = analyze(out);
        JsonNode insp = after.path("inspection");
        assertFalse(readInPart(after), "the analysis reads the whole tree: " + insp.path("limitsApplied"));
        for (String list : new String[] {"readingOrder", "screenReaderItems"}) {
            for (JsonNode item : insp.path(list)) {
                assertFalse(left.contains(item.path("nodeId").asText()), list + " lists " + item.path("nodeId").asText());
                for (String text : silenced) {
                    assertFalse(item.path("text").asText().contains(text) || item.path("textPreview").asText().contains(text),
                            list + " reads out \"" + text + "\", which is an artifact now: " + item);
                }
            }
        }
        if (method.equals("reorder") && p.has("parentId") && !p.get("parentId").asText().equals("root")) {
            List<String> want = new ArrayList<>(), got = new ArrayList<>();
            for (JsonNode id : p.path("orderedChildIds")) want.add(text(before, id.asText()));
            for (JsonNode b : insp.path("readingOrder")) if (b.path("parentId").asText().equals(ids.get("Document"))) got.add(b.path("textPreview").asText());
            assertEquals(want, got, "the Document's blocks in the new order");
        }
    }

    /** Whether the analysis says it read the structure tree in part. */
    private static boolean readInPart(JsonNode analysis) {
        for (JsonNode l : analysis.path("inspection").path("limitsApplied")) if (l.asText().startsWith("structure tree read in part")) return true;
        return false;
    }

    private static String text(JsonNode analysis, String id) {
        JsonNode b = EditTestSupport.blockById(analysis, id);
        assertNotNull(b, id);
        return b.path("textPreview").asText();
    }

    /** The analysis reply as compare-analyze.sh compares it: everything but the validation's duration. */
    private static String analysis(Path pdf) throws Exception {
        JsonNode r = analyze(pdf);
        ((ObjectNode) r.path("validation")).put("durationMs", 0);
        return Json.write(r);
    }

    /** What a written file's structure holds, read from its objects as they are, without the structure tree reader. */
    static final class Written {
        /** Each element listed below the root ("element N" by object number): the places that list it (directly or through an /OBJR). */
        final Map<String, Integer> listed = new TreeMap<>();
        /** Marked-content kids of elements of the tree whose page or form holds no marked content with their MCID. */
        final List<String> unmarked = new ArrayList<>();
        final List<String> parentTreeFaults = new ArrayList<>();

        static Written of(Path pdf) throws Exception {
            Written w = new Written();
            try (PDDocument d = PDDocument.load(pdf.toFile())) {
                Map<COSBase, Long> numbers = new IdentityHashMap<>();
                for (org.apache.pdfbox.cos.COSObjectKey k : d.getDocument().getXrefTable().keySet()) {
                    COSBase o = d.getDocument().getObjectFromPool(k).getObject();
                    if (o != null) numbers.put(o, k.getNumber());
                }
                COSDictionary root = (COSDictionary) d.getDocumentCatalog().getCOSObject().getDictionaryObject(COSName.STRUCT_TREE_ROOT);
                Marked marked = new Marked(d);
                // every element below the root, each /K read once; /Pg inherited from the element that listed it first
                Set<COSBase> seen = Collections.newSetFromMap(new IdentityHashMap<>());
                Deque<Object[]> work = new ArrayDeque<>();
                work.push(new Object[] {root, root.getDictionaryObject(COSName.PG)});
                while (!work.isEmpty()) {
                    Object[] top = work.pop();
                    COSDictionary owner = (COSDictionary) top[0];
                    COSBase pg = owner.getDictionaryObject(COSName.PG) != null ? owner.getDictionaryObject(COSName.PG) : (COSBase) top[1];
                    COSBase k = owner.getDictionaryObject(COSName.K);
                    List<COSBase> items = new ArrayList<>();
                    if (k instanceof COSArray) for (COSBase b : (COSArray) k) items.add(b instanceof COSObject ? ((COSObject) b).getObject() : b);
                    else if (k != null) items.add(k);
                    for (COSBase v : items) {
                        String where = "a kid of element " + numbers.getOrDefault(owner, -1L);
                        if (v instanceof COSNumber) {
                            if (owner != root && !marked.has(pg, null, ((COSNumber) v).intValue())) w.unmarked.add(where + ": MCID " + v);
                        } else if (v instanceof COSDictionary) {
                            COSDictionary kd = (COSDictionary) v;
                            if (kd.getDictionaryObject(COSName.S) instanceof COSName) {
                                w.listed.merge(name(numbers, kd), 1, Integer::sum);
                                if (seen.add(kd)) work.push(new Object[] {kd, pg});
                            } else if (COSName.getPDFName("OBJR").equals(kd.getCOSName(COSName.TYPE))) {
                                COSBase obj = kd.getDictionaryObject(COSName.getPDFName("Obj"));
                                if (obj instanceof COSDictionary && ((COSDictionary) obj).getDictionaryObject(COSName.S) instanceof COSName) {
                                    w.listed.merge(name(numbers, obj), 1, Integer::sum);
                                }
                            } else if (COSName.getPDFName("MCR").equals(kd.getCOSName(COSName.TYPE))) {
                                COSBase mpg = kd.getDictionaryObject(COSName.PG) != null ? kd.getDictionaryObject(COSName.PG) : pg;
                                COSBase stm = kd.getDictionaryObject(COSName.getPDFName("Stm"));
                                int mcid = kd.getInt(COSName.MCID);
                                if (!marked.has(mpg, stm, mcid)) w.unmarked.add(where + ": marked-content reference to MCID " + mcid);
                            }
                        }
                    }
                }
                // the ParentTree: each array slot names an element of the tree for marked content its page or form holds
                Map<Integer, COSBase> contentOf = new HashMap<>();
                for (org.apache.pdfbox.pdmodel.PDPage page : d.getPages()) {
                    COSDictionary pd = page.getCOSObject();
                    if (pd.containsKey(COSName.STRUCT_PARENTS)) contentOf.put(pd.getInt(COSName.STRUCT_PARENTS), pd);
                    for (COSBase s : marked.formsOf(pd)) contentOf.put(((COSStream) s).getInt(COSName.STRUCT_PARENTS), s);
                }
                for (IndexTrees.Leaf leaf : IndexTrees.leaves((COSDictionary) root.getDictionaryObject(COSName.PARENT_TREE), COSName.NUMS)) {
                    for (int i = 0; i + 1 < leaf.entries.size(); i += 2) {
                        int key = ((COSNumber) leaf.entries.getObject(i)).intValue();
                        COSBase v = leaf.entries.getObject(i + 1);
                        if (v instanceof COSArray) {
                            COSArray a = (COSArray) v;
                            COSBase content = contentOf.get(key);
                            for (int mcid = 0; mcid < a.size(); mcid++) {
                                COSBase e = a.getObject(mcid);
                                if (e == null || e instanceof COSNull) continue;
                                if (!seen.contains(e)) w.parentTreeFaults.add("key " + key + ", MCID " + mcid + " names element " + numbers.get(e) + " outside the tree");
                                boolean has = content instanceof COSStream ? marked.has(null, content, mcid) : marked.has(content, null, mcid);
                                if (!has) w.parentTreeFaults.add("key " + key + " names an element for MCID " + mcid + ", which its content does not mark");
                            }
                        } else if (v instanceof COSDictionary && !seen.contains(v)) {
                            w.parentTreeFaults.add("key " + key + " names element " + numbers.get(v) + " outside the tree");
                        }
                    }
                }
            }
            return w;
        }

        private static String name(Map<COSBase, Long> numbers, COSBase element) {
            Long n = numbers.get(element);
            return n != null ? "element " + n : "a direct element " + System.identityHashCode(element);
        }
    }

    /** The MCIDs each page's content and each of its Form XObjects marks (BDC with an MCID, directly or through /Properties). */
    static final class Marked {
        private final Map<COSBase, Set<Integer>> mcids = new IdentityHashMap<>();
        private final Map<COSDictionary, List<COSBase>> forms = new IdentityHashMap<>();

        Marked(PDDocument d) throws Exception {
            for (org.apache.pdfbox.pdmodel.PDPage page : d.getPages()) {
                COSDictionary pd = page.getCOSObject();
                ContentTokens.Resources res = Contents.resources(Contents.pageResources(pd));
                mcids.put(pd, of(Contents.pageBytes(pd), res));
                List<COSBase> fs = new ArrayList<>();
                COSBase xo = Contents.pageResources(pd) == null ? null : Contents.pageResources(pd).getDictionaryObject(COSName.XOBJECT);
                if (xo instanceof COSDictionary) {
                    for (COSName n : ((COSDictionary) xo).keySet()) {
                        COSBase s = ((COSDictionary) xo).getDictionaryObject(n);
                        if (s instanceof COSStream && COSName.FORM.equals(((COSStream) s).getCOSName(COSName.SUBTYPE))) {
                            mcids.put(s, of(Contents.read((COSStream) s), res));
                            if (((COSStream) s).containsKey(COSName.STRUCT_PARENTS)) fs.add(s);
                        }
                    }
                }
                forms.put(pd, fs);
            }
        }

        private static Set<Integer> of(byte[] data, ContentTokens.Resources res) throws Exception {
            Set<Integer> out = new TreeSet<>();
            for (ContentTokens.Op op : ContentTokens.parse(data)) if (op.op.equals("BDC") && ContentTokens.mcidOf(op, res) >= 0) out.add(ContentTokens.mcidOf(op, res));
            return out;
        }

        boolean has(COSBase page, COSBase stream, int mcid) {
            Set<Integer> in = mcids.get(stream != null ? stream : page);
            return in != null && in.contains(mcid);
        }

        List<COSBase> formsOf(COSDictionary page) {
            return forms.getOrDefault(page, List.of());
        }
    }
}
