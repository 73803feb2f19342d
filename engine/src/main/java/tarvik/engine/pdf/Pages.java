package tarvik.engine.pdf;

import java.util.IdentityHashMap;
import java.util.Map;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;

/** Page numbers of page dictionaries. */
public final class Pages {
    private Pages() {}

    /**
     * The pages in order, read once with the page iterator (a {@code doc.getPage(i)} loop walks
     * the page tree again for every page); a damaged page tree gives the pages before the damage.
     */
    public static java.util.List<PDPage> list(PDDocument doc) {
        java.util.List<PDPage> out = new java.util.ArrayList<>();
        try {
            for (PDPage p : doc.getPages()) out.add(p);
        } catch (RuntimeException e) {
            // the pages before the damage
        }
        return out;
    }

    /** 1-based page number of every page dictionary (PDFBox's page iterator skips loops in the page tree). */
    public static Map<COSDictionary, Integer> index(PDDocument doc) {
        Map<COSDictionary, Integer> m = new IdentityHashMap<>();
        int i = 0;
        try {
            for (PDPage p : doc.getPages()) {
                i++;
                m.putIfAbsent(p.getCOSObject(), i);
            }
        } catch (RuntimeException e) {
            // a damaged page tree: the pages before the damage keep their numbers
        }
        return m;
    }

    /**
     * Cuts every loop in the /Parent chains of the page tree, in memory: a node whose chain
     * comes back on itself (PDFBox follows /Parent recursively to inherit /MediaBox and
     * /Resources, so a loop through /Pages nodes would never end) gets as parent the node whose
     * /Kids lists it, the root none. The file is not changed; a reader that follows the kids
     * sees the same tree.
     */
    public static void breakParentLoops(PDDocument doc) {
        COSBase rootBase = doc.getDocumentCatalog().getCOSObject().getDictionaryObject(COSName.PAGES);
        if (!(rootBase instanceof COSDictionary)) return;
        COSDictionary root = (COSDictionary) rootBase;
        java.util.ArrayDeque<COSDictionary[]> todo = new java.util.ArrayDeque<>();
        java.util.Set<COSDictionary> seen = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
        todo.add(new COSDictionary[] {root, null});
        int visited = 0;
        while (!todo.isEmpty() && visited++ < MAX_TREE_NODES) {
            COSDictionary[] it = todo.poll();
            COSDictionary node = it[0];
            if (!seen.add(node)) continue;
            if (parentChainLoops(node)) {
                if (it[1] == null) node.removeItem(COSName.PARENT);
                else node.setItem(COSName.PARENT, it[1]);
            }
            COSBase kids = node.getDictionaryObject(COSName.KIDS);
            if (kids instanceof org.apache.pdfbox.cos.COSArray) {
                org.apache.pdfbox.cos.COSArray a = (org.apache.pdfbox.cos.COSArray) kids;
                for (int i = 0; i < a.size() && i < MAX_TREE_NODES; i++) {
                    COSBase k = a.getObject(i);
                    if (k instanceof COSDictionary) todo.add(new COSDictionary[] {(COSDictionary) k, node});
                }
            }
        }
    }

    private static final int MAX_TREE_NODES = 2_000_000;

    private static boolean parentChainLoops(COSDictionary node) {
        java.util.Set<COSDictionary> chain = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
        COSDictionary cur = node;
        for (int i = 0; i < 10_000 && cur != null; i++) {
            if (!chain.add(cur)) return true;
            COSBase p = cur.getDictionaryObject(COSName.PARENT);
            cur = p instanceof COSDictionary ? (COSDictionary) p : null;
        }
        return cur != null;
    }
}
