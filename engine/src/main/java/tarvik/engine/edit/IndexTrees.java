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
import org.apache.pdfbox.cos.COSString;

/**
 * Number trees (/Nums, integer keys) and name trees (/Names, string keys), as the
 * structure tree's /ParentTree and /IDTree are: the leaves of a tree, the split of a
 * large flat node, and taking out the entries that name objects which are gone. Every
 * walk visits each node once and stops at {@link #MAX_DEPTH}; changes are recorded
 * with the edit.
 */
final class IndexTrees {
    private IndexTrees() {}

    static final int MAX_DEPTH = 64;
    /** Entries of each leaf a split makes (more when the tree would otherwise have more than {@link #MAX_LEAVES} leaves). */
    static final int LEAF_ENTRIES = 64;
    /** Kids of each intermediate node a split makes. */
    static final int FAN_OUT = 64;
    /** A node with more entries than this is split before one of its entries changes. */
    static final int MAX_FLAT_ENTRIES = 2 * LEAF_ENTRIES;
    /** Leaves a split makes at most, so that the tree's nodes stay few for every reader's walk limit. */
    static final int MAX_LEAVES = 4096;

    /** A node holding entries, with the nodes from the tree's root down to it (the root first, the node last). */
    static final class Leaf {
        final List<COSDictionary> path;
        final COSArray entries;

        Leaf(List<COSDictionary> path, COSArray entries) {
            this.path = path;
            this.entries = entries;
        }

        COSDictionary node() {
            return path.get(path.size() - 1);
        }
    }

    /** Every node of the tree under {@code root} that holds entries under {@code kind} (/Nums or /Names), in key order. */
    static List<Leaf> leaves(COSDictionary root, COSName kind) {
        List<Leaf> out = new ArrayList<>();
        Set<COSDictionary> seen = Collections.newSetFromMap(new IdentityHashMap<>());
        List<COSDictionary> path = new ArrayList<>();
        path.add(root);
        collect(path, kind, seen, out);
        return out;
    }

    private static void collect(List<COSDictionary> path, COSName kind, Set<COSDictionary> seen, List<Leaf> out) {
        COSDictionary node = path.get(path.size() - 1);
        if (path.size() > MAX_DEPTH || !seen.add(node)) return;
        COSBase entries = node.getDictionaryObject(kind);
        if (entries instanceof COSArray) out.add(new Leaf(new ArrayList<>(path), (COSArray) entries));
        COSBase kids = node.getDictionaryObject(COSName.KIDS);
        if (!(kids instanceof COSArray)) return;
        COSArray a = (COSArray) kids;
        for (int i = 0; i < a.size(); i++) {
            COSBase kid = a.getObject(i);
            if (!(kid instanceof COSDictionary)) continue;
            path.add((COSDictionary) kid);
            collect(path, kind, seen, out);
            path.remove(path.size() - 1);
        }
    }

    /** Whether {@code b} is a key of a tree of {@code kind}. */
    private static boolean isKey(COSBase b, COSName kind) {
        return COSName.NUMS.equals(kind) ? b instanceof COSInteger : b instanceof COSString;
    }

    /** The order of two keys of one kind: integers by value, strings byte by byte. */
    private static int compare(COSBase a, COSBase b) {
        if (a instanceof COSInteger) return Long.compare(((COSInteger) a).longValue(), ((COSInteger) b).longValue());
        byte[] x = ((COSString) a).getBytes(), y = ((COSString) b).getBytes();
        for (int i = 0; i < Math.min(x.length, y.length); i++) {
            int c = Integer.compare(x[i] & 0xff, y[i] & 0xff);
            if (c != 0) return c;
        }
        return Integer.compare(x.length, y.length);
    }

    /**
     * Splits a node whose entries under {@code kind} number more than {@link #MAX_FLAT_ENTRIES}
     * into leaves (and, above {@link #FAN_OUT} leaves, intermediate nodes), each a new object
     * with its /Limits, that become the node's /Kids. Only a node without /Kids whose keys are
     * of the tree's kind in strictly ascending order is split (a lookup by /Limits then finds
     * every entry where it was); true when it was. Every entry keeps its key, its value as it
     * was held (a reference stays a reference) and its order, and the node keeps its object.
     */
    static boolean split(COSDictionary node, COSName kind, EditDocument ed) {
        if (node.containsKey(COSName.KIDS)) return false;
        COSBase n = node.getDictionaryObject(kind);
        if (!(n instanceof COSArray)) return false;
        COSArray list = (COSArray) n;
        int entries = list.size() / 2;
        if (entries <= MAX_FLAT_ENTRIES || list.size() % 2 != 0) return false;
        COSBase previous = null;
        for (int i = 0; i < list.size(); i += 2) {
            COSBase k = list.getObject(i);
            if (!isKey(k, kind) || previous != null && compare(previous, k) >= 0) return false;
            previous = k;
        }
        int perLeaf = Math.max(LEAF_ENTRIES, (entries + MAX_LEAVES - 1) / MAX_LEAVES);
        List<COSDictionary> level = new ArrayList<>();
        for (int first = 0; first < entries; first += perLeaf) {
            int end = Math.min(entries, first + perLeaf);
            COSArray part = new COSArray();
            for (int i = first; i < end; i++) {
                part.add(list.get(2 * i));
                part.add(list.get(2 * i + 1));
            }
            COSDictionary leaf = new COSDictionary();
            leaf.setItem(COSName.LIMITS, limits(list.getObject(2 * first), list.getObject(2 * (end - 1))));
            leaf.setItem(kind, part);
            level.add(leaf);
        }
        while (level.size() > FAN_OUT) {
            List<COSDictionary> up = new ArrayList<>();
            for (int first = 0; first < level.size(); first += FAN_OUT) {
                List<COSDictionary> group = level.subList(first, Math.min(level.size(), first + FAN_OUT));
                COSDictionary mid = new COSDictionary();
                mid.setItem(COSName.LIMITS, limits(limit(group.get(0), 0), limit(group.get(group.size() - 1), 1)));
                mid.setItem(COSName.KIDS, arrayOf(group));
                up.add(mid);
            }
            level = up;
        }
        node.removeItem(kind);
        node.setItem(COSName.KIDS, arrayOf(level));
        ed.changed(node);
        return true;
    }

    private static COSArray limits(COSBase low, COSBase high) {
        COSArray a = new COSArray();
        a.add(low);
        a.add(high);
        return a;
    }

    /** Entry {@code i} (0: low, 1: high) of a node's /Limits, or null. */
    private static COSBase limit(COSDictionary node, int i) {
        COSBase l = node.getDictionaryObject(COSName.LIMITS);
        return l instanceof COSArray && ((COSArray) l).size() == 2 ? ((COSArray) l).getObject(i) : null;
    }

    private static COSArray arrayOf(List<COSDictionary> nodes) {
        COSArray a = new COSArray();
        for (COSDictionary d : nodes) a.add(d);
        return a;
    }

    /**
     * Takes out of the tree under {@code root} every entry whose value is one of {@code gone};
     * in a number tree, an array value (the elements of a content stream by MCID) keeps its
     * place and the slots that name one of them become null. A leaf that would change is split
     * first when it is large and flat ({@link #split}). The nodes whose entries were taken are
     * tidied up to the root: each gets /Limits of the keys it still covers, and one left empty
     * leaves its parent's /Kids. {@code gone} is a set by identity. Answers whether the tree is
     * left empty: its root holds neither entries nor kids.
     */
    static boolean forget(COSDictionary root, COSName kind, Set<COSBase> gone, EditDocument ed) {
        List<Leaf> hit = naming(root, kind, gone);
        if (hit.isEmpty()) return false;
        boolean split = false;
        for (Leaf l : hit) split |= split(l.node(), kind, ed);
        if (split) hit = naming(root, kind, gone);
        List<Leaf> shrunk = new ArrayList<>();
        for (Leaf l : hit) {
            COSArray a = l.entries;
            boolean taken = false;
            for (int i = a.size() - 2; i >= 0; i -= 2) {
                COSBase v = a.getObject(i + 1);
                if (gone.contains(v)) {
                    a.remove(i + 1);
                    a.remove(i);
                    taken = true;
                } else if (v instanceof COSArray && COSName.NUMS.equals(kind)) {
                    COSArray slots = (COSArray) v;
                    for (int j = 0; j < slots.size(); j++) {
                        if (gone.contains(slots.getObject(j))) {
                            slots.set(j, COSNull.NULL);
                            ed.changed(slots);
                        }
                    }
                }
            }
            if (taken) {
                ed.changed(a);
                shrunk.add(l);
            }
        }
        for (Leaf l : shrunk) tidy(l.path, kind, ed);
        COSBase entries = root.getDictionaryObject(kind), kids = root.getDictionaryObject(COSName.KIDS);
        return !(entries instanceof COSArray && ((COSArray) entries).size() > 0) && !(kids instanceof COSArray && ((COSArray) kids).size() > 0);
    }

    /** The leaves holding an entry whose value, or (in a number tree) a slot of whose array value, is one of {@code gone}. */
    private static List<Leaf> naming(COSDictionary root, COSName kind, Set<COSBase> gone) {
        List<Leaf> out = new ArrayList<>();
        for (Leaf l : leaves(root, kind)) {
            COSArray a = l.entries;
            boolean names = false;
            for (int i = 1; i < a.size() && !names; i += 2) {
                COSBase v = a.getObject(i);
                if (gone.contains(v)) {
                    names = true;
                } else if (v instanceof COSArray && COSName.NUMS.equals(kind)) {
                    COSArray slots = (COSArray) v;
                    for (int j = 0; j < slots.size() && !names; j++) names = gone.contains(slots.getObject(j));
                }
            }
            if (names) out.add(l);
        }
        return out;
    }

    /**
     * From a node whose entries were taken up to (not including) the root: a node left with
     * neither entries nor kids leaves its parent's /Kids, any other gets the /Limits of what it
     * still covers.
     */
    private static void tidy(List<COSDictionary> path, COSName kind, EditDocument ed) {
        for (int i = path.size() - 1; i > 0; i--) {
            COSDictionary node = path.get(i), parent = path.get(i - 1);
            COSBase[] range = range(node, kind);
            if (range == null) {
                COSBase kids = parent.getDictionaryObject(COSName.KIDS);
                if (kids instanceof COSArray) {
                    COSArray a = (COSArray) kids;
                    for (int k = a.size() - 1; k >= 0; k--) {
                        if (EditDocument.deref(a.get(k)) == node) a.remove(k);
                    }
                    ed.changed(a);
                }
                continue;
            }
            if (!range[0].equals(limit(node, 0)) || !range[1].equals(limit(node, 1))) {
                node.setItem(COSName.LIMITS, limits(range[0], range[1]));
                ed.changed(node);
            }
        }
    }

    /** The least and the greatest key a node covers (its entries' and its kids' /Limits); null when it covers none. */
    private static COSBase[] range(COSDictionary node, COSName kind) {
        COSBase low = null, high = null;
        List<COSBase> keys = new ArrayList<>();
        COSBase entries = node.getDictionaryObject(kind);
        if (entries instanceof COSArray) {
            COSArray a = (COSArray) entries;
            for (int i = 0; i + 1 < a.size(); i += 2) keys.add(a.getObject(i));
        }
        COSBase kids = node.getDictionaryObject(COSName.KIDS);
        if (kids instanceof COSArray) {
            COSArray a = (COSArray) kids;
            for (int i = 0; i < a.size(); i++) {
                COSBase kid = a.getObject(i);
                if (!(kid instanceof COSDictionary)) continue;
                keys.add(limit((COSDictionary) kid, 0));
                keys.add(limit((COSDictionary) kid, 1));
            }
        }
        for (COSBase k : keys) {
            if (!isKey(k, kind)) continue;
            if (low == null || compare(k, low) < 0) low = k;
            if (high == null || compare(k, high) > 0) high = k;
        }
        return low == null ? null : new COSBase[] {low, high};
    }
}
