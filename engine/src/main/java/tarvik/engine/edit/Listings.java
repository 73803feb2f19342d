package tarvik.engine.edit;

import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Collection;
import java.util.Collections;
import java.util.Deque;
import java.util.HashSet;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import tarvik.engine.EngineException;
import tarvik.engine.pdf.StructTree;

/**
 * Every place the structure tree lists an element: each slot of the StructTreeRoot's /K and
 * of its elements' /K that names an element, directly or through an object reference (an
 * /OBJR whose /Obj is an element), read from the file as it is written.
 *
 * <p>A malformed file may list one element under two parents, or twice under one parent. The
 * structure tree reader keeps the first place it meets ({@link StructTree.Node#index} in the
 * /K of {@link StructTree#ownerOf}: the element's own slot) and passes over the others; the
 * analysis never shows them, yet every other reader of the file follows them. An edit that
 * takes an element out of the tree takes it out of every place; one that moves elements keeps
 * only their own slots ({@link #strays}), so that each appears once, where the analysis showed
 * it, and a later reading finds it nowhere else.
 *
 * <p>The walk starts at the root and keeps no recursion: each element and each /K array is
 * visited once (a cycle ends there), at most {@link StructTree#MAX_KIDS} slots of a /K are read
 * as the reader reads them, and a tree of more than {@link #MAX_SLOTS} slots is refused before
 * anything changes.
 */
final class Listings {
    /** Slots a walk reads at most (kids of every kind counted). */
    static final int MAX_SLOTS = 5_000_000;
    private static final COSName OBJR = COSName.getPDFName("OBJR");
    private static final COSName OBJ = COSName.getPDFName("Obj");

    /** One place of a /K: the dictionary whose /K it is, and the position in it. */
    static final class Place {
        /** The StructTreeRoot or the element whose /K holds the place. */
        final COSDictionary owner;
        /** The /K array; the owner itself when its /K is a single kid. */
        final COSBase container;
        final int index;

        private Place(COSDictionary owner, COSBase container, int index) {
            this.owner = owner;
            this.container = container;
            this.index = index;
        }

        /** Position {@code index} of {@code owner}'s /K as it is now (index 0 for a /K that is one kid). */
        static Place in(COSDictionary owner, int index) {
            COSBase k = EditDocument.deref(owner.getItem(COSName.K));
            return new Place(owner, k instanceof COSArray ? k : owner, index);
        }
    }

    /** A place that names an element. */
    static final class Slot {
        final Place place;
        final COSDictionary element;
        /** Named through an /OBJR rather than by the element itself. */
        final boolean throughObjectReference;

        Slot(Place place, COSDictionary element, boolean throughObjectReference) {
            this.place = place;
            this.element = element;
            this.throughObjectReference = throughObjectReference;
        }
    }

    private final StructTree tree;
    /** Every slot, in walk order. */
    final List<Slot> slots = new ArrayList<>();

    private Listings(StructTree tree) {
        this.tree = tree;
    }

    /** The places of every element of {@code tree}, read from the document as it is now (before the edit changes a /K). */
    static Listings of(StructTree tree) throws EngineException {
        Listings l = new Listings(tree);
        l.walk();
        return l;
    }

    private void walk() throws EngineException {
        Set<COSBase> elements = identity(), arrays = identity();
        Deque<COSDictionary> work = new ArrayDeque<>();
        work.push(tree.root);
        long read = 0;
        while (!work.isEmpty()) {
            COSDictionary owner = work.pop();
            COSBase raw = owner.getItem(COSName.K);
            COSBase k = EditDocument.deref(raw);
            if (k == null) continue;
            COSArray a = k instanceof COSArray ? (COSArray) k : null;
            if (a != null && !arrays.add(a)) continue; // the same array under another owner: its places are known
            COSBase container = a != null ? a : owner;
            int count = a != null ? Math.min(a.size(), StructTree.MAX_KIDS) : 1;
            if ((read += count) > MAX_SLOTS) {
                throw new EngineException(String.format(java.util.Locale.ROOT,
                        "The structure tree is too large to be changed safely (more than %,d kids); nothing was changed", MAX_SLOTS));
            }
            for (int i = 0; i < count; i++) {
                COSBase v = EditDocument.deref(a != null ? a.get(i) : raw);
                if (!(v instanceof COSDictionary)) continue;
                COSDictionary d = (COSDictionary) v;
                if (isElement(d)) {
                    slots.add(new Slot(new Place(owner, container, i), d, false));
                    if (elements.add(d)) work.push(d);
                } else if (OBJR.equals(d.getCOSName(COSName.TYPE))) {
                    COSBase obj = d.getDictionaryObject(OBJ);
                    if (obj instanceof COSDictionary && isElement((COSDictionary) obj)) {
                        slots.add(new Slot(new Place(owner, container, i), (COSDictionary) obj, true));
                    }
                }
            }
        }
    }

    /** Whether the slot is the place the structure tree reader read its element from. */
    boolean isOwn(Slot s) {
        if (s.throughObjectReference) return false;
        StructTree.Node n = tree.nodeOf(s.element);
        return n != null && n.index == s.place.index && Place.in(tree.ownerOf(n), n.index).container == s.place.container;
    }

    /**
     * The slots other than their own that name an element the reader read, where the element
     * or the dictionary whose /K holds the slot is one of {@code scope}: the places an edit of
     * those elements leaves no element listed at but its own. Elements the reader did not reach
     * (beyond its limits) keep every place.
     */
    List<Slot> strays(Set<COSDictionary> scope) {
        List<Slot> out = new ArrayList<>();
        for (Slot s : slots) {
            if (isOwn(s) || tree.nodeOf(s.element) == null) continue;
            if (scope.contains(s.element) || scope.contains(s.place.owner)) out.add(s);
        }
        return out;
    }

    /**
     * Takes the kids at {@code places} out of their /K: each place once, positions as they were
     * when the places were found. A /K that was one kid is removed; an array may be left empty.
     */
    static void remove(EditDocument ed, Collection<Place> places) {
        Map<COSBase, Set<Integer>> byContainer = new IdentityHashMap<>();
        Map<COSBase, COSDictionary> owners = new IdentityHashMap<>();
        for (Place p : places) {
            byContainer.computeIfAbsent(p.container, x -> new HashSet<>()).add(p.index);
            owners.putIfAbsent(p.container, p.owner);
        }
        for (Map.Entry<COSBase, Set<Integer>> e : byContainer.entrySet()) {
            if (e.getKey() instanceof COSArray) {
                COSArray a = (COSArray) e.getKey();
                List<Integer> at = new ArrayList<>(e.getValue());
                at.sort(Collections.reverseOrder());
                for (int i : at) if (i >= 0 && i < a.size()) a.remove(i);
                ed.changed(a);
            } else if (e.getValue().contains(0)) {
                COSDictionary owner = owners.get(e.getKey());
                owner.removeItem(COSName.K);
                ed.changed(owner);
            }
        }
    }

    /**
     * After {@code dropped} left their /K: each element whose /P names another dictionary than
     * the one it is listed by now (where the reader read it) gets that one as its /P, unless
     * that one is an element written directly inside its parent, which no /P can name.
     */
    void repointParents(EditDocument ed, List<Slot> dropped) {
        Set<COSDictionary> done = identity();
        for (Slot s : dropped) {
            StructTree.Node n = tree.nodeOf(s.element);
            if (n == null || !done.add(s.element)) continue;
            COSDictionary owner = tree.ownerOf(n);
            if (n.parent != null && n.parent.objectNumber < 0) continue;
            if (n.dict.getDictionaryObject(COSName.P) == owner) continue;
            n.dict.setItem(COSName.P, owner);
            ed.changed(n.dict);
        }
    }

    /**
     * Leaves the elements of {@code scope}, and what the dictionaries of {@code scope} list,
     * listed only at their own slots ({@link #strays}), each /P naming where it stays. The slots
     * are those found before the edit: an edit that only permuted the slots a parent's blocks
     * had among themselves leaves every other slot where it was.
     */
    void keepOnlyOwn(EditDocument ed, Set<COSDictionary> scope) {
        List<Slot> strays = strays(scope);
        List<Place> places = new ArrayList<>();
        for (Slot s : strays) places.add(s.place);
        remove(ed, places);
        repointParents(ed, strays);
    }

    private static boolean isElement(COSDictionary d) {
        return d.getDictionaryObject(COSName.S) instanceof COSName;
    }

    static <T> Set<T> identity() {
        return Collections.newSetFromMap(new IdentityHashMap<>());
    }
}
