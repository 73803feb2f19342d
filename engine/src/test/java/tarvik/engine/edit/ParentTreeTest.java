package tarvik.engine.edit;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvik.engine.edit.EditTestSupport.io;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNull;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import tarvik.engine.fixtures.BenchDocuments;

/**
 * A large flat ParentTree is split into leaves by the first edit that changes it, so that
 * the next edit's incremental save writes one leaf, not the whole tree; what the tree maps
 * stays the same, the output stays well-formed and renders as before.
 */
class ParentTreeTest {
    private static final int PAGES = 150; // one ParentTree entry per page: above the flat limit

    @TempDir
    static Path dir;
    static Path in;

    @BeforeAll
    static void document() throws Exception {
        in = dir.resolve("report.pdf");
        BenchDocuments.tagged(in.toFile(), PAGES);
    }

    /** The i-th paragraph of a page (1-based) as the analysis names it. */
    private static String paragraph(JsonNode analysis, int page, int i) {
        int seen = 0;
        for (JsonNode b : analysis.path("inspection").path("readingOrder")) {
            if (b.path("page").asInt() == page && b.path("tag").asText().equals("P") && ++seen == i) return b.path("nodeId").asText();
        }
        throw new AssertionError("no paragraph " + i + " on page " + page);
    }

    private static JsonNode markArtifact(Path from, Path to, String nodeId) throws Exception {
        ObjectNode p = io(from, to);
        p.put("nodeId", nodeId);
        return EditTestSupport.call("markArtifact", p);
    }

    /** Every key of the ParentTree with its value: the object numbers of the elements, in MCID order, or of the one element. */
    private static Map<Integer, List<Long>> entries(Path pdf) throws Exception {
        Map<Integer, List<Long>> out = new LinkedHashMap<>();
        try (PDDocument d = PDDocument.load(pdf.toFile())) {
            Map<COSBase, Long> numbers = new java.util.IdentityHashMap<>();
            for (COSObject o : d.getDocument().getObjects()) numbers.put(o.getObject(), o.getObjectNumber());
            COSDictionary root = (COSDictionary) d.getDocumentCatalog().getCOSObject().getDictionaryObject(COSName.STRUCT_TREE_ROOT);
            collect((COSDictionary) root.getDictionaryObject(COSName.PARENT_TREE), numbers, out);
        }
        return out;
    }

    private static void collect(COSDictionary node, Map<COSBase, Long> numbers, Map<Integer, List<Long>> out) {
        COSBase nums = node.getDictionaryObject(COSName.NUMS);
        if (nums instanceof COSArray) {
            COSArray a = (COSArray) nums;
            for (int i = 0; i + 1 < a.size(); i += 2) {
                List<Long> v = new ArrayList<>();
                COSBase value = a.getObject(i + 1);
                if (value instanceof COSArray) {
                    for (COSBase e : (COSArray) value) v.add(e instanceof COSObject ? ((COSObject) e).getObjectNumber() : -1L);
                } else {
                    v.add(numbers.getOrDefault(value, -1L));
                }
                assertFalse(out.containsKey(((COSNumber) a.getObject(i)).intValue()), "a key appears twice");
                out.put(((COSNumber) a.getObject(i)).intValue(), v);
            }
        }
        COSBase kids = node.getDictionaryObject(COSName.KIDS);
        if (kids instanceof COSArray) for (COSBase k : (COSArray) kids) collect((COSDictionary) ((COSObject) k).getObject(), numbers, out);
    }

    /** Object numbers of the objects an incremental update of {@code base} appended to {@code file}. */
    private static Set<Long> appended(Path base, Path file) throws Exception {
        byte[] all = Files.readAllBytes(file);
        long from = Files.size(base);
        String tail = new String(all, (int) from, (int) (all.length - from), StandardCharsets.ISO_8859_1);
        Set<Long> out = new HashSet<>();
        Matcher m = Pattern.compile("(?m)^(\\d+) 0 obj").matcher(tail);
        while (m.find()) out.add(Long.parseLong(m.group(1)));
        return out;
    }

    /** The leaves of the tree (number of each leaf and its keys), checking /Limits and the leaf size on the way. */
    private static Map<Long, List<Integer>> leaves(Path pdf) throws Exception {
        Map<Long, List<Integer>> out = new LinkedHashMap<>();
        try (PDDocument d = PDDocument.load(pdf.toFile())) {
            COSDictionary root = (COSDictionary) d.getDocumentCatalog().getCOSObject().getDictionaryObject(COSName.STRUCT_TREE_ROOT);
            COSDictionary tree = (COSDictionary) root.getDictionaryObject(COSName.PARENT_TREE);
            assertFalse(tree.containsKey(COSName.NUMS), "the split root keeps no entries of its own");
            for (COSBase k : (COSArray) tree.getDictionaryObject(COSName.KIDS)) {
                COSObject ref = (COSObject) k;
                COSDictionary leaf = (COSDictionary) ref.getObject();
                COSArray nums = (COSArray) leaf.getDictionaryObject(COSName.NUMS);
                COSArray limits = (COSArray) leaf.getDictionaryObject(COSName.LIMITS);
                List<Integer> keys = new ArrayList<>();
                for (int i = 0; i < nums.size(); i += 2) keys.add(((COSInteger) nums.getObject(i)).intValue());
                assertTrue(keys.size() <= ParentTree.LEAF_ENTRIES, "a leaf holds at most " + ParentTree.LEAF_ENTRIES + " entries");
                assertEquals(keys.get(0).intValue(), ((COSInteger) limits.getObject(0)).intValue(), "lower limit");
                assertEquals(keys.get(keys.size() - 1).intValue(), ((COSInteger) limits.getObject(1)).intValue(), "upper limit");
                out.put(ref.getObjectNumber(), keys);
            }
        }
        return out;
    }

    @Test
    void firstEditSplitsTheTreeAndTheNextWritesOneLeaf() throws Exception {
        JsonNode analysis = EditTestSupport.analyze(in);
        Path first = dir.resolve("first.pdf");
        Path second = dir.resolve("second.pdf");
        // paragraph 3 of page 10 has MCID 3 (the H2 is MCID 0); paragraph 5 of page 140, MCID 5
        markArtifact(in, first, paragraph(analysis, 10, 3));
        Map<Integer, List<Long>> before = entries(in), after = entries(first);
        assertEquals(before.keySet(), after.keySet(), "every key stays");
        for (Map.Entry<Integer, List<Long>> e : before.entrySet()) {
            List<Long> want = new ArrayList<>(e.getValue());
            if (e.getKey() == 9) want.set(3, -1L); // the artifact's MCID is cleared (null)
            assertEquals(want, after.get(e.getKey()), "the entry of key " + e.getKey());
        }
        Map<Long, List<Integer>> leaves = leaves(first);
        assertEquals((PAGES + ParentTree.LEAF_ENTRIES - 1) / ParentTree.LEAF_ENTRIES, leaves.size());
        EditTestSupport.assertSameRendering(in, first, 9, 11); // the page whose content changed, and its neighbours
        assertQpdfFindsNoProblem(first);

        String next = paragraph(EditTestSupport.analyze(first), 140, 5);
        tarvik.engine.model.DocumentCache.clear(); // the edit reads the file: its save appends to it
        markArtifact(first, second, next);
        Set<Long> written = appended(first, second);
        List<Long> leavesWritten = new ArrayList<>();
        for (Map.Entry<Long, List<Integer>> l : leaves.entrySet()) if (written.contains(l.getKey())) leavesWritten.add(l.getKey());
        assertEquals(1, leavesWritten.size(), "the second edit writes one leaf: " + leavesWritten);
        assertTrue(leaves.get(leavesWritten.get(0)).contains(139), "the leaf that holds page 140's key");
        assertTrue(entries(second).get(139).get(5) == -1L, "the second artifact's MCID is cleared");
        assertEquals(leaves.keySet(), leaves(second).keySet(), "the tree keeps its leaves");
        // what the analysis sees of the tree: each paragraph left its page as an artifact, nothing else changed
        JsonNode after2 = EditTestSupport.analyze(second);
        assertEquals(analysis.path("inspection").path("readingOrder").size() - 2, after2.path("inspection").path("readingOrder").size());
    }

    @Test
    void aTreeWhoseKeysAreNotAscendingStaysFlat() throws Exception {
        Path shuffled = dir.resolve("shuffled.pdf");
        try (PDDocument d = PDDocument.load(in.toFile())) {
            COSDictionary root = (COSDictionary) d.getDocumentCatalog().getCOSObject().getDictionaryObject(COSName.STRUCT_TREE_ROOT);
            COSArray nums = (COSArray) ((COSDictionary) root.getDictionaryObject(COSName.PARENT_TREE)).getDictionaryObject(COSName.NUMS);
            // swap the first two entries: a lookup by /Limits could no longer find them after a split
            COSBase k0 = nums.get(0), v0 = nums.get(1);
            nums.set(0, nums.get(2));
            nums.set(1, nums.get(3));
            nums.set(2, k0);
            nums.set(3, v0);
            d.save(shuffled.toFile());
        }
        Path out = dir.resolve("shuffled-out.pdf");
        markArtifact(shuffled, out, paragraph(EditTestSupport.analyze(shuffled), 2, 1));
        try (PDDocument d = PDDocument.load(out.toFile())) {
            COSDictionary root = (COSDictionary) d.getDocumentCatalog().getCOSObject().getDictionaryObject(COSName.STRUCT_TREE_ROOT);
            COSDictionary tree = (COSDictionary) root.getDictionaryObject(COSName.PARENT_TREE);
            assertFalse(tree.containsKey(COSName.KIDS));
            COSArray nums = (COSArray) tree.getDictionaryObject(COSName.NUMS);
            assertEquals(2 * PAGES, nums.size());
            // key 0 (page 1) now stands second; page 2's entry (key 1) lost MCID 1
            assertEquals(1, ((COSNumber) nums.getObject(0)).intValue());
            assertTrue(((COSArray) nums.getObject(1)).get(1) instanceof COSNull);
        }
    }

    @Test
    void anEntryAddedToALargeFlatTreeGoesToItsLastLeaf() throws Exception {
        Path out = dir.resolve("added.pdf");
        ObjectNode p = io(in, out);
        try (EditDocument ed = EditDocument.open(p, "test", false)) {
            COSDictionary root = (COSDictionary) ed.doc.getDocumentCatalog().getCOSObject().getDictionaryObject(COSName.STRUCT_TREE_ROOT);
            ParentTree pt = new ParentTree(root, ed);
            COSDictionary value = new COSDictionary();
            assertEquals(PAGES, pt.add(value));
            assertTrue(pt.get(PAGES) == value && pt.get(PAGES - 1) instanceof COSArray && pt.get(0) instanceof COSArray);
            ed.save();
        }
        Map<Long, List<Integer>> leaves = leaves(out);
        List<Integer> last = new ArrayList<>(leaves.values()).get(leaves.size() - 1);
        assertEquals(PAGES, last.get(last.size() - 1).intValue());
        assertEquals(PAGES + 1, entries(out).size());
        assertQpdfFindsNoProblem(out);
    }

    /**
     * qpdf finds the file sound. One warning is let through: the /Size an incremental update's
     * trailer gives (PDFBox counts the objects it knew when it loaded the file), which readers
     * do not use and which is corrected in the save path separately.
     */
    static void assertQpdfFindsNoProblem(Path pdf) throws Exception {
        Process p = new ProcessBuilder("qpdf", "--check", pdf.toString()).redirectErrorStream(true).start();
        String said = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        int exit = p.waitFor();
        boolean onlySize = exit == 3 && said.lines().filter(l -> l.startsWith("WARNING")).allMatch(l -> l.contains("reported number of objects"));
        assertTrue(exit == 0 || onlySize, "qpdf --check " + pdf + ": " + said);
    }
}
