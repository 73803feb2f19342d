package tarvik.engine.edit;

import java.util.ArrayDeque;
import java.util.Collection;
import java.util.Collections;
import java.util.Deque;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Set;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;

/**
 * The structure tree's indexes of its elements, kept true when elements leave the tree:
 * the /IDTree (each element that has an /ID, under it) and the /ParentTree (for each
 * content stream, the element of every MCID; for each annotation, its element). An element
 * an edit takes out of the tree, and every element below it that the tree does not still
 * reach another way, leaves both: its IDTree entry goes (an IDTree left empty goes with it),
 * the slots of ParentTree arrays that named it become null, and an entry that named it goes.
 * Tools that walk an index then find no element that is no longer in the tree.
 */
final class StructIndexes {
    private StructIndexes() {}

    static final COSName ID_TREE = COSName.getPDFName("IDTree");
    /** Elements a walk visits at most; beyond, which elements left cannot be told and the indexes stay as they are. */
    private static final int MAX_WALK = 5_000_000;

    /** After the elements {@code detached} were taken out of the tree under {@code root}: takes them out of its indexes. */
    static void left(EditDocument ed, COSDictionary root, Collection<COSDictionary> detached) {
        Set<COSBase> gone = elements(detached);
        Set<COSBase> kept = root.getItem(COSName.K) == null ? identity() : elements(List.of(root.getItem(COSName.K)));
        if (gone == null || kept == null) return;
        gone.removeAll(kept);
        if (gone.isEmpty()) return;
        COSBase ids = root.getDictionaryObject(ID_TREE);
        if (ids instanceof COSDictionary && IndexTrees.forget((COSDictionary) ids, COSName.NAMES, gone, ed)) {
            root.removeItem(ID_TREE);
            ed.changed(root);
        }
        COSBase parents = root.getDictionaryObject(COSName.PARENT_TREE);
        if (parents instanceof COSDictionary) IndexTrees.forget((COSDictionary) parents, COSName.NUMS, gone, ed);
    }

    /** Every element reached from {@code starts} through /K (an element: a dictionary whose /S is a name); null beyond {@link #MAX_WALK}. */
    private static Set<COSBase> elements(Collection<? extends COSBase> starts) {
        Set<COSBase> out = identity();
        Set<COSBase> arrays = identity();
        Deque<COSBase> work = new ArrayDeque<>(starts);
        while (!work.isEmpty()) {
            COSBase b = EditDocument.deref(work.pop());
            if (b instanceof COSArray) {
                if (!arrays.add(b)) continue;
                for (COSBase item : (COSArray) b) work.push(item);
            } else if (b instanceof COSDictionary && ((COSDictionary) b).getDictionaryObject(COSName.S) instanceof COSName) {
                if (!out.add(b)) continue;
                if (out.size() > MAX_WALK) return null;
                COSBase k = ((COSDictionary) b).getItem(COSName.K);
                if (k != null) work.push(k);
            }
        }
        return out;
    }

    private static Set<COSBase> identity() {
        return Collections.newSetFromMap(new IdentityHashMap<>());
    }
}
