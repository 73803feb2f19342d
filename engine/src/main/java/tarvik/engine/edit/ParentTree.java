package tarvik.engine.edit;

import java.util.ArrayList;
import java.util.Collections;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Set;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNull;
import org.apache.pdfbox.cos.COSNumber;

/**
 * The structure tree's /ParentTree number tree: look-up and change of entries,
 * guarded against cycles and depth. Changes are recorded with the edit.
 *
 * <p>An incremental save writes every changed node of the tree whole. A node
 * whose /Nums holds more than {@link IndexTrees#MAX_FLAT_ENTRIES} entries (a whole
 * document's in one array, as many writers make it) is therefore split into
 * leaves of {@link #LEAF_ENTRIES} entries before the first change to one of its
 * entries: that edit writes the tree once more, later edits only the leaf they
 * touch. The split keeps every entry (key, value and order) and the node's own
 * object, so what the tree maps stays the same.
 *
 * <p>Elements that leave the structure tree leave this tree too ({@link StructIndexes}).
 */
public final class ParentTree {
    private static final int MAX_DEPTH = IndexTrees.MAX_DEPTH;
    static final COSName PARENT_TREE_NEXT_KEY = COSName.getPDFName("ParentTreeNextKey");
    /** Entries of each leaf a split makes. */
    static final int LEAF_ENTRIES = IndexTrees.LEAF_ENTRIES;

    private final COSDictionary structRoot;
    private final EditDocument ed;

    public ParentTree(COSDictionary structRoot, EditDocument ed) {
        this.structRoot = structRoot;
        this.ed = ed;
    }

    /** A leaf, its /Nums array and the position of a key's value in it. */
    private static final class Slot {
        final COSDictionary node;
        final COSArray nums;
        final int valueIndex;

        Slot(COSDictionary node, COSArray nums, int valueIndex) {
            this.node = node;
            this.nums = nums;
            this.valueIndex = valueIndex;
        }
    }

    private COSDictionary tree() {
        COSBase t = structRoot.getDictionaryObject(COSName.PARENT_TREE);
        return t instanceof COSDictionary ? (COSDictionary) t : null;
    }

    private Slot find(int key) {
        COSDictionary t = tree();
        if (t == null) return null;
        Set<COSDictionary> seen = Collections.newSetFromMap(new IdentityHashMap<>());
        return find(t, key, 0, seen);
    }

    private Slot find(COSDictionary node, int key, int depth, Set<COSDictionary> seen) {
        if (depth > MAX_DEPTH || !seen.add(node)) return null;
        COSBase nums = node.getDictionaryObject(COSName.NUMS);
        if (nums instanceof COSArray) {
            COSArray a = (COSArray) nums;
            for (int i = 0; i + 1 < a.size(); i += 2) {
                COSBase k = a.getObject(i);
                if (k instanceof COSNumber && ((COSNumber) k).intValue() == key) return new Slot(node, a, i + 1);
            }
        }
        COSBase kids = node.getDictionaryObject(COSName.KIDS);
        if (kids instanceof COSArray) {
            COSArray a = (COSArray) kids;
            for (int i = 0; i < a.size(); i++) {
                COSBase kid = a.getObject(i);
                if (!(kid instanceof COSDictionary)) continue;
                COSDictionary kd = (COSDictionary) kid;
                COSBase lim = kd.getDictionaryObject(COSName.LIMITS);
                if (lim instanceof COSArray && ((COSArray) lim).size() >= 2) {
                    COSBase lo = ((COSArray) lim).getObject(0), hi = ((COSArray) lim).getObject(1);
                    if (lo instanceof COSNumber && hi instanceof COSNumber
                            && (key < ((COSNumber) lo).intValue() || key > ((COSNumber) hi).intValue())) continue;
                }
                Slot s = find(kd, key, depth + 1, seen);
                if (s != null) return s;
            }
        }
        return null;
    }

    /** The value stored for {@code key} (dereferenced), or null. */
    public COSBase get(int key) {
        Slot s = find(key);
        return s == null ? null : s.nums.getObject(s.valueIndex);
    }

    /** The slot of {@code key}, its leaf split first when it is a large flat one. */
    private Slot findToChange(int key) {
        Slot s = find(key);
        return s != null && split(s.node) ? find(key) : s;
    }

    /** Clears the element recorded for one MCID of the content with /StructParents {@code key}. */
    void clearMcid(int key, int mcid) {
        Slot s = findToChange(key);
        if (s == null) return;
        COSBase v = s.nums.getObject(s.valueIndex);
        if (!(v instanceof COSArray)) return;
        COSArray a = (COSArray) v;
        if (mcid < 0 || mcid >= a.size()) return;
        if (a.get(mcid) == null || a.get(mcid) instanceof COSNull) return;
        a.set(mcid, COSNull.NULL);
        ed.changed(a);
    }

    /** Adds an entry under a fresh key (ParentTreeNextKey, raised) and returns the key. */
    public int add(COSBase value) {
        int key = nextKey();
        COSDictionary t = tree();
        if (t == null) {
            t = new COSDictionary();
            structRoot.setItem(COSName.PARENT_TREE, t);
        }
        COSDictionary leaf = lastLeaf(t);
        if (split(leaf)) leaf = lastLeaf(t);
        COSArray a = ed.entry(leaf, COSName.NUMS, COSArray.class, COSArray::new);
        // keep keys ascending
        int at = a.size();
        for (int i = 0; i + 1 < a.size(); i += 2) {
            COSBase k = a.getObject(i);
            if (k instanceof COSNumber && ((COSNumber) k).intValue() > key) {
                at = i;
                break;
            }
        }
        a.add(at, COSInteger.get(key));
        a.add(at + 1, value);
        ed.changed(a);
        widenLimits(t, key);
        structRoot.setInt(PARENT_TREE_NEXT_KEY, key + 1);
        ed.changed(structRoot);
        return key;
    }

    /** ParentTreeNextKey, or one above the largest key in use when it is missing or too small. */
    int nextKey() {
        int next = structRoot.getInt(PARENT_TREE_NEXT_KEY, 0);
        int max = maxKey();
        return Math.max(next, max + 1);
    }

    private int maxKey() {
        COSDictionary t = tree();
        if (t == null) return -1;
        List<Integer> keys = new ArrayList<>();
        collectKeys(t, 0, Collections.newSetFromMap(new IdentityHashMap<>()), keys);
        int max = -1;
        for (int k : keys) max = Math.max(max, k);
        return max;
    }

    private void collectKeys(COSDictionary node, int depth, Set<COSDictionary> seen, List<Integer> out) {
        if (depth > MAX_DEPTH || !seen.add(node)) return;
        COSBase nums = node.getDictionaryObject(COSName.NUMS);
        if (nums instanceof COSArray) {
            COSArray a = (COSArray) nums;
            for (int i = 0; i + 1 < a.size(); i += 2) {
                COSBase k = a.getObject(i);
                if (k instanceof COSNumber) out.add(((COSNumber) k).intValue());
            }
        }
        COSBase kids = node.getDictionaryObject(COSName.KIDS);
        if (kids instanceof COSArray) {
            COSArray a = (COSArray) kids;
            for (int i = 0; i < a.size(); i++) {
                COSBase kid = a.getObject(i);
                if (kid instanceof COSDictionary) collectKeys((COSDictionary) kid, depth + 1, seen, out);
            }
        }
    }

    /** Splits a large flat node into leaves before one of its entries changes ({@link IndexTrees#split}); true when it was. */
    private boolean split(COSDictionary node) {
        return IndexTrees.split(node, COSName.NUMS, ed);
    }

    private COSDictionary lastLeaf(COSDictionary t) {
        COSDictionary cur = t;
        Set<COSDictionary> seen = Collections.newSetFromMap(new IdentityHashMap<>());
        for (int d = 0; d < MAX_DEPTH && seen.add(cur); d++) {
            COSBase kids = cur.getDictionaryObject(COSName.KIDS);
            if (!(kids instanceof COSArray) || ((COSArray) kids).size() == 0) return cur;
            COSBase last = ((COSArray) kids).getObject(((COSArray) kids).size() - 1);
            if (!(last instanceof COSDictionary)) return cur;
            cur = (COSDictionary) last;
        }
        return cur;
    }

    /** Raises the upper /Limits along the path to the last leaf so that it covers {@code key}. */
    private void widenLimits(COSDictionary t, int key) {
        COSDictionary cur = t;
        Set<COSDictionary> seen = Collections.newSetFromMap(new IdentityHashMap<>());
        for (int d = 0; d < MAX_DEPTH && cur != null && seen.add(cur); d++) {
            if (cur != t) {
                COSBase lim = cur.getDictionaryObject(COSName.LIMITS);
                if (lim instanceof COSArray && ((COSArray) lim).size() >= 2) {
                    COSBase hi = ((COSArray) lim).getObject(1);
                    if (!(hi instanceof COSNumber) || ((COSNumber) hi).intValue() < key) {
                        ((COSArray) lim).set(1, COSInteger.get(key));
                        ed.changed(lim);
                    }
                }
            }
            COSBase kids = cur.getDictionaryObject(COSName.KIDS);
            if (!(kids instanceof COSArray) || ((COSArray) kids).size() == 0) return;
            COSBase last = ((COSArray) kids).getObject(((COSArray) kids).size() - 1);
            cur = last instanceof COSDictionary ? (COSDictionary) last : null;
        }
    }
}
