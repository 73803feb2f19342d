package tarvik.engine.edit;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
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
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.TreeSet;
import java.util.function.BiConsumer;
import java.util.stream.Stream;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import tarvik.engine.Json;
import tarvik.engine.model.DocumentCache;

/**
 * An element an edit takes out of the structure tree leaves the tree's indexes. After each
 * edit of a fixture with an /IDTree and a ParentTree: the /IDTree holds exactly the entries
 * it held but those of the elements that left (a leaf left empty is gone, every /Limits is
 * exact); the ParentTree keeps every key, the slots that named an element that left are null
 * and every other value is as it was; neither index names an element outside the tree. The
 * output renders as the input, draws no new qpdf problem, and its analysis after the edit is
 * the analysis of the file read afresh.
 */
class StructIndexesTest {
    @TempDir
    static Path dir;
    static Path in;

    @BeforeAll
    static void fixture() throws Exception {
        in = dir.resolve("indexed.pdf");
        EditFixtures.indexed(in);
    }

    static Arguments edit(String name, String method, BiConsumer<ObjectNode, Map<String, String>> params, String... removed) {
        return Arguments.of(name, method, params, List.of(removed));
    }

    static Stream<Arguments> edits() {
        return Stream.of(
            edit("a paragraph", "markArtifact", (p, ids) -> p.put("nodeId", ids.get("P1")), "P1"),
            edit("the last entry of a leaf", "markArtifact", (p, ids) -> p.put("nodeId", ids.get("PForm")), "PForm"),
            edit("content of a form", "markArtifact", (p, ids) -> p.put("nodeId", ids.get("PFm2")), "PFm2"),
            edit("a table, every entry of a leaf", "markArtifact", (p, ids) -> p.put("nodeId", ids.get("Table")),
                    "Table", "TR1", "TR2", "TH1", "TH2", "TD1", "TD2"),
            edit("a cell and its row", "markArtifact", (p, ids) -> p.putArray("nodeIds").add(ids.get("TD1")).add(ids.get("TR2")),
                    "TR2", "TD1", "TD2"),
            edit("elements of two pages", "markArtifact", (p, ids) -> p.putArray("nodeIds").add(ids.get("H1")).add(ids.get("P2")), "H1", "P2"),
            edit("a decorative figure", "updateFigures", (p, ids) -> p.putArray("updates").addObject()
                    .put("figureId", ids.get("Figure")).put("altText", "").put("markAsArtifact", true), "Figure"),
            edit("a figure's alternative text", "updateFigures", (p, ids) -> p.putArray("updates").addObject()
                    .put("figureId", ids.get("Figure")).put("altText", "A grey square").put("markAsArtifact", false)),
            edit("unwrapping the table", "unwrapTable", (p, ids) -> p.put("tableId", ids.get("Table"))),
            edit("a new tag", "changeNodeTag", (p, ids) -> p.put("nodeId", ids.get("P1")).put("newTag", "H2")),
            edit("a new order", "reorder", (p, ids) -> {
                p.put("parentId", ids.get("Document"));
                ArrayNode order = p.putArray("orderedChildIds");
                for (int i = FixtureIds.DOC_KIDS.length - 1; i >= 0; i--) order.add(ids.get(FixtureIds.DOC_KIDS[i]));
            }),
            edit("the automatic fix", "autofix", (p, ids) -> p.put("flavour", "ua1").putObject("options")));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("edits")
    void theIndexesNameOnlyTheElementsOfTheTree(String name, String method, BiConsumer<ObjectNode, Map<String, String>> params,
                                                 List<String> removed) throws Exception {
        Path out = dir.resolve(name.replace(' ', '-').replace(",", "").replace("'", "") + ".pdf");
        Map<String, String> ids = FixtureIds.of(in);
        analyze(in); // as the program does: the edit takes the document this analysis kept
        ObjectNode p = io(in, out);
        params.accept(p, ids);
        EditTestSupport.succeed(method, p);
        Indexes before = Indexes.of(in), after = Indexes.of(out);

        Set<Long> left = new TreeSet<>(before.tree);
        left.removeAll(after.tree);
        assertEquals(Indexes.numbers(in, removed), left, "the elements that left the tree");
        Map<String, Long> wantIds = new TreeMap<>(before.ids);
        wantIds.values().removeAll(left);
        assertEquals(wantIds, after.ids, "the IDTree's entries");
        Map<Integer, List<Long>> wantParents = new TreeMap<>();
        for (Map.Entry<Integer, List<Long>> e : before.parents.entrySet()) {
            List<Long> v = new ArrayList<>(e.getValue());
            v.replaceAll(n -> left.contains(n) ? -1L : n);
            wantParents.put(e.getKey(), v);
        }
        assertEquals(wantParents, after.parents, "the ParentTree's entries");
        assertTrue(after.tree.containsAll(after.ids.values()), "the IDTree names only elements of the tree: " + after.ids);
        for (List<Long> v : after.parents.values()) {
            for (long n : v) assertTrue(n == -1 || after.tree.contains(n), "the ParentTree names only elements of the tree: " + after.parents);
        }

        String cached = analysis(out);
        DocumentCache.clear();
        assertEquals(analysis(out), cached, "the analysis after the edit is the analysis of the file read afresh");
    }

    /**
     * ParentTree entries a writer left naming an element for content or an annotation it does not
     * own go with the element too: page 2's array naming the first paragraph for an MCID page 2
     * does not draw, and an annotation's entry naming the figure, which holds no reference to it.
     */
    @Test
    void strayParentTreeEntriesNamingAnElementThatLeftGo() throws Exception {
        Path stray = dir.resolve("stray.pdf"), out = dir.resolve("stray-out.pdf");
        Map<String, Long> numbers = new TreeMap<>();
        try (PDDocument d = PDDocument.load(in.toFile())) {
            Map<String, tarvik.engine.pdf.StructTree.Node> nodes = FixtureIds.nodes(d);
            COSArray nums = (COSArray) ((COSDictionary) root(d).getDictionaryObject(COSName.PARENT_TREE)).getDictionaryObject(COSName.NUMS);
            ((COSArray) nums.getObject(7)).add(nodes.get("P1").dict);
            nums.add(org.apache.pdfbox.cos.COSInteger.get(4));
            nums.add(nodes.get("Figure").dict);
            d.save(stray.toFile());
        }
        Map<Integer, List<Long>> before = Indexes.of(stray).parents;
        assertEquals(2, before.get(3).size());
        assertTrue(before.containsKey(4));
        Map<String, String> ids = FixtureIds.of(stray);
        ObjectNode p = io(stray, out);
        p.putArray("nodeIds").add(ids.get("P1")).add(ids.get("Figure"));
        EditTestSupport.succeed("markArtifact", p);
        Map<Integer, List<Long>> after = Indexes.of(out).parents;
        assertEquals(List.of(before.get(3).get(0), -1L), after.get(3), "page 2's slot that named the paragraph is null");
        assertFalse(after.containsKey(4), "the annotation's entry that named the figure is gone: " + after);
        assertEquals(before.get(1), after.get(1));
    }

    /**
     * A large /IDTree held in one flat node is split into leaves before an entry goes, as a large
     * ParentTree is, so that later edits write one leaf: every other entry stays, under exact
     * /Limits.
     */
    @Test
    void aLargeFlatIdTreeIsSplitBeforeAnEntryGoes() throws Exception {
        Path report = dir.resolve("report.pdf"), flat = dir.resolve("report-ids.pdf"), out = dir.resolve("report-out.pdf");
        tarvik.engine.fixtures.BenchDocuments.tagged(report.toFile(), 40);
        String paragraph;
        try (PDDocument d = PDDocument.load(report.toFile())) {
            tarvik.engine.pdf.StructTree t = tarvik.engine.pdf.StructTree.read(d);
            TreeMap<String, COSDictionary> byId = new TreeMap<>();
            for (tarvik.engine.pdf.StructTree.Node n : t.all) {
                String id = String.format("el-%05d", n.serial);
                n.dict.setString(COSName.ID, id);
                byId.put(id, n.dict);
            }
            assertTrue(byId.size() > 2 * IndexTrees.MAX_FLAT_ENTRIES, "enough entries to be split: " + byId.size());
            COSArray names = new COSArray();
            for (Map.Entry<String, COSDictionary> e : byId.entrySet()) {
                names.add(new COSString(e.getKey()));
                names.add(e.getValue());
            }
            COSDictionary idTree = new COSDictionary();
            idTree.setItem(COSName.NAMES, names);
            t.root.setItem(COSName.getPDFName("IDTree"), idTree);
            paragraph = t.ofType("P").get(7).id;
            d.save(flat.toFile());
        }
        Indexes before = Indexes.of(flat);
        ObjectNode p = io(flat, out);
        p.put("nodeId", paragraph);
        EditTestSupport.succeed("markArtifact", p);
        Indexes after = Indexes.of(out);
        Set<Long> left = new TreeSet<>(before.tree);
        left.removeAll(after.tree);
        assertEquals(1, left.size());
        Map<String, Long> want = new TreeMap<>(before.ids);
        want.values().removeAll(left);
        assertEquals(want, after.ids);
        try (PDDocument d = PDDocument.load(out.toFile())) {
            COSDictionary idTree = (COSDictionary) root(d).getDictionaryObject(COSName.getPDFName("IDTree"));
            assertFalse(idTree.containsKey(COSName.NAMES), "the split root keeps no entries of its own");
            for (COSBase k : (COSArray) idTree.getDictionaryObject(COSName.KIDS)) {
                COSArray leaf = (COSArray) ((COSDictionary) ((COSObject) k).getObject()).getDictionaryObject(COSName.NAMES);
                assertTrue(leaf.size() / 2 <= IndexTrees.LEAF_ENTRIES, "a leaf holds at most " + IndexTrees.LEAF_ENTRIES + " entries");
            }
        }
    }

    /** An /IDTree that names only the table's elements goes when the table becomes an artifact. */
    @Test
    void anIdTreeLeftEmptyGoes() throws Exception {
        Path tableIds = dir.resolve("table-ids.pdf"), out = dir.resolve("no-ids.pdf");
        COSName idTreeKey = COSName.getPDFName("IDTree");
        try (PDDocument d = PDDocument.load(in.toFile())) {
            COSDictionary idTree = (COSDictionary) root(d).getDictionaryObject(idTreeKey);
            ((COSArray) idTree.getDictionaryObject(COSName.KIDS)).remove(0);
            d.save(tableIds.toFile());
        }
        assertEquals(7, Indexes.of(tableIds).ids.size());
        ObjectNode p = io(tableIds, out);
        p.put("nodeId", FixtureIds.of(tableIds).get("Table"));
        EditTestSupport.succeed("markArtifact", p);
        try (PDDocument d = PDDocument.load(out.toFile())) {
            assertFalse(root(d).containsKey(idTreeKey), "the empty IDTree is gone");
        }
    }

    /** The analysis reply as compare-analyze.sh compares it: everything but the validation's duration. */
    private static String analysis(Path pdf) throws Exception {
        JsonNode r = analyze(pdf);
        ((ObjectNode) r.path("validation")).put("durationMs", 0);
        return Json.write(r);
    }

    private static COSDictionary root(PDDocument d) {
        return (COSDictionary) d.getDocumentCatalog().getCOSObject().getDictionaryObject(COSName.STRUCT_TREE_ROOT);
    }

    /** What a file's indexes and tree hold, by object number. */
    static final class Indexes {
        /** The elements reached from the StructTreeRoot through /K. */
        final Set<Long> tree = new TreeSet<>();
        /** The IDTree: each ID with the element it names. */
        final Map<String, Long> ids = new TreeMap<>();
        /** The ParentTree: each key with the elements it names (by MCID for an array, -1 for a null slot). */
        final Map<Integer, List<Long>> parents = new TreeMap<>();

        static Indexes of(Path pdf) throws Exception {
            Indexes x = new Indexes();
            try (PDDocument d = PDDocument.load(pdf.toFile())) {
                Map<COSBase, Long> numbers = new IdentityHashMap<>();
                for (org.apache.pdfbox.cos.COSObjectKey k : d.getDocument().getXrefTable().keySet()) {
                    COSBase o = d.getDocument().getObjectFromPool(k).getObject();
                    if (o != null) numbers.put(o, k.getNumber());
                }
                COSDictionary root = root(d);
                Deque<COSBase> work = new ArrayDeque<>();
                work.push(root.getItem(COSName.K));
                Set<COSBase> seen = Collections.newSetFromMap(new IdentityHashMap<>());
                while (!work.isEmpty()) {
                    COSBase b = work.pop();
                    if (b instanceof COSObject) b = ((COSObject) b).getObject();
                    if (b == null || !seen.add(b)) continue;
                    if (b instanceof COSArray) {
                        for (COSBase k : (COSArray) b) work.push(k);
                    } else if (b instanceof COSDictionary && ((COSDictionary) b).getDictionaryObject(COSName.S) instanceof COSName) {
                        if (numbers.containsKey(b)) x.tree.add(numbers.get(b));
                        COSBase k = ((COSDictionary) b).getItem(COSName.K);
                        if (k != null) work.push(k);
                    }
                }
                COSBase idTree = root.getDictionaryObject(COSName.getPDFName("IDTree"));
                if (idTree != null) {
                    walk((COSDictionary) idTree, COSName.NAMES, true, (k, v) -> {
                        String id = ((COSString) k).getString();
                        assertFalse(x.ids.containsKey(id), "an ID appears twice");
                        x.ids.put(id, numbers.getOrDefault(v, -1L));
                    });
                }
                walk((COSDictionary) root.getDictionaryObject(COSName.PARENT_TREE), COSName.NUMS, true, (k, v) -> {
                    List<Long> elems = new ArrayList<>();
                    if (v instanceof COSArray) {
                        for (COSBase e : (COSArray) v) elems.add(e instanceof COSObject ? ((COSObject) e).getObjectNumber() : -1L);
                    } else {
                        elems.add(numbers.getOrDefault(v, -1L));
                    }
                    x.parents.put(((COSNumber) k).intValue(), elems);
                });
            }
            return x;
        }

        /** The object numbers of the fixture's elements named {@code roleNames} in a file of the fixture's structure. */
        static Set<Long> numbers(Path pdf, List<String> roleNames) throws Exception {
            Set<Long> out = new TreeSet<>();
            try (PDDocument d = PDDocument.load(pdf.toFile())) {
                Map<String, tarvik.engine.pdf.StructTree.Node> nodes = FixtureIds.nodes(d);
                for (String r : roleNames) out.add(nodes.get(r).objectNumber);
            }
            return out;
        }

        /** Hands every entry of a number or name tree to {@code visit}, checking that each node's /Limits are its least and greatest keys. */
        private static void walk(COSDictionary node, COSName kind, boolean root, BiConsumer<COSBase, COSBase> visit) {
            List<String> keys = new ArrayList<>();
            COSBase entries = node.getDictionaryObject(kind);
            if (entries instanceof COSArray) {
                COSArray a = (COSArray) entries;
                assertTrue(a.size() % 2 == 0, "entries come in pairs");
                for (int i = 0; i < a.size(); i += 2) {
                    keys.add(key(a.getObject(i)));
                    visit.accept(a.getObject(i), a.getObject(i + 1));
                }
            }
            COSBase kids = node.getDictionaryObject(COSName.KIDS);
            if (kids instanceof COSArray) {
                for (COSBase k : (COSArray) kids) {
                    COSDictionary kid = (COSDictionary) ((COSObject) k).getObject();
                    walk(kid, kind, false, visit);
                    COSArray l = (COSArray) kid.getDictionaryObject(COSName.LIMITS);
                    keys.add(key(l.getObject(0)));
                    keys.add(key(l.getObject(1)));
                }
            }
            if (root) return;
            assertFalse(keys.isEmpty(), "a node below the root covers some key");
            COSArray limits = (COSArray) node.getDictionaryObject(COSName.LIMITS);
            List<String> sorted = new ArrayList<>(new TreeSet<>(keys));
            assertEquals(List.of(sorted.get(0), sorted.get(sorted.size() - 1)), List.of(key(limits.getObject(0)), key(limits.getObject(1))),
                    "the /Limits of a node are its least and greatest keys");
        }

        /** A key as text that sorts as the keys do (numbers zero-padded). */
        private static String key(COSBase k) {
            return k instanceof COSNumber ? String.format("%012d", ((COSNumber) k).longValue()) : ((COSString) k).getString();
        }
    }
}
