package tarvik.engine.tag;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import tarvik.engine.EngineException;
import tarvik.engine.edit.ContentTokens;
import tarvik.engine.edit.Contents;
import tarvik.engine.pdf.ContentScanner;

/**
 * The markable units of one content stream (the page's own content, or a
 * Form XObject drawn once and opened as the page's own: see {@link
 * IncludedForms}), and the rewrite that wraps runs of them in marked content.
 *
 * <p>Units are whole graphics objects (a path from its first construction
 * operator through its painting operator, a text object, an image, a
 * shading, a Form XObject's {@code Do}) and, inside a text object, single
 * text-showing operators. Only content outside every marked-content sequence
 * that carries an MCID or is an Artifact becomes a unit. A text object whose
 * units all go to the same place is marked as a whole; otherwise each run of
 * its text-showing operators is marked inside it. Runs never cross q/Q or a
 * marked-content operator, so what is inserted nests with q/Q, BT/ET and the
 * marked content already there.
 */
final class ContentUnits {
    static final Set<String> PATH_CONSTRUCTION = Set.of("m", "l", "c", "v", "y", "h", "re");
    static final Set<String> PATH_PAINT = Set.of("S", "s", "f", "F", "f*", "B", "B*", "b", "b*");
    private static final Set<String> TEXT_SHOW = Set.of("Tj", "TJ", "'", "\"");
    private static final Set<String> MARKED = Set.of("BMC", "BDC", "EMC", "MP", "DP");
    private static final Set<String> PAINTS_ALONE = Set.of("Do", "BI", "sh");

    /** A break in the sequence: q, Q, marked content, or content that is already tagged or an artifact. */
    private static final Object BREAK = new Object();

    /** A text object: its BT and ET operators and what is inside. */
    private static final class TextObject {
        final int bt;
        int et = -1;
        final List<Object> inner = new ArrayList<>();

        TextObject(int bt) {
            this.bt = bt;
        }
    }

    /** The stream's sequence: units, text objects and breaks, in content order. */
    private final List<Object> items = new ArrayList<>();
    final List<Unit> units = new ArrayList<>();
    /** The drawing of the form whose content this is; null for the page's own content. */
    final ContentScanner.Visit visit;
    /** The stream's bytes and their tokens (set by the reader, in step with the scan's operators). */
    byte[] data;
    List<ContentTokens.Op> ops;

    private ContentUnits(ContentScanner.Visit visit) {
        this.visit = visit;
    }

    /** The units of the page's own content. */
    static ContentUnits of(ContentScanner.Result scan) {
        return of(scan.ops, scan.paints, null);
    }

    /**
     * The units of one stream: its operators as the scan read them ({@code visit}'s, or the
     * page's for null), and the paintings of the scan that lie in it (in nested forms too).
     */
    static ContentUnits of(List<ContentScanner.Op> scanOps, List<ContentScanner.Paint> inside, ContentScanner.Visit visit) {
        ContentUnits cu = new ContentUnits(visit);
        Map<Integer, List<ContentScanner.Paint>> byOp = new HashMap<>();
        for (ContentScanner.Paint p : inside) {
            int at = p.opIn(visit);
            if (at >= 0) byOp.computeIfAbsent(at, x -> new ArrayList<>()).add(p);
        }
        int pathStart = -1;
        TextObject text = null;
        for (ContentScanner.Op op : scanOps) {
            String n = op.name;
            List<ContentScanner.Paint> paints = byOp.getOrDefault(op.index, List.of());
            boolean free = op.mark.untagged();
            if (text != null) {
                if (n.equals("ET")) {
                    text.et = op.index;
                    cu.items.add(text);
                    text = null;
                } else if (MARKED.contains(n) || n.equals("q") || n.equals("Q")) {
                    text.inner.add(BREAK);
                } else if ((TEXT_SHOW.contains(n) || PAINTS_ALONE.contains(n)) && !paints.isEmpty()) {
                    text.inner.add(free && markable(paints) ? cu.unit(op.index, op.index, text.bt, paints) : BREAK);
                }
                continue;
            }
            if (n.equals("BT")) {
                text = new TextObject(op.index);
                pathStart = -1;
            } else if (MARKED.contains(n) || n.equals("q") || n.equals("Q")) {
                cu.items.add(BREAK);
                pathStart = -1;
            } else if (PATH_CONSTRUCTION.contains(n)) {
                if (pathStart < 0) pathStart = op.index;
            } else if (PATH_PAINT.contains(n)) {
                int first = pathStart >= 0 ? pathStart : op.index;
                pathStart = -1;
                if (!paints.isEmpty()) cu.items.add(free ? cu.unit(first, op.index, -1, paints) : BREAK);
            } else if (n.equals("n")) {
                pathStart = -1;
            } else if (PAINTS_ALONE.contains(n) && !paints.isEmpty()) {
                cu.items.add(free && markable(paints) ? cu.unit(op.index, op.index, -1, paints) : BREAK);
            }
        }
        if (text != null) {
            // a text object without ET: its units are marked one by one
            text.inner.add(BREAK);
            cu.items.add(text);
        }
        return cu;
    }

    /** A Form XObject whose content is already tagged cannot be marked again; one that paints only artifacts needs nothing. */
    private static boolean markable(List<ContentScanner.Paint> paints) {
        boolean any = false;
        for (ContentScanner.Paint p : paints) {
            if (p.mark.mcid >= 0) return false;
            if (!p.mark.artifact) any = true;
        }
        return any;
    }

    private Unit unit(int first, int last, int textObject, List<ContentScanner.Paint> paints) {
        Unit u = new Unit(first, last, textObject);
        u.in = this;
        u.paints.addAll(paints);
        units.add(u);
        return u;
    }

    /**
     * Takes units {@code gone} (forms' {@code Do}s whose content gets marked inside the forms)
     * out: nothing is marked around them, and no run of this stream reaches across them.
     */
    void remove(Set<Unit> gone) {
        if (gone.isEmpty() || !units.removeIf(gone::contains)) return;
        for (int i = 0; i < items.size(); i++) {
            Object item = items.get(i);
            if (item instanceof Unit && gone.contains(item)) {
                items.set(i, BREAK);
            } else if (item instanceof TextObject) {
                List<Object> inner = ((TextObject) item).inner;
                for (int k = 0; k < inner.size(); k++) if (inner.get(k) instanceof Unit && gone.contains(inner.get(k))) inner.set(k, BREAK);
            }
        }
    }

    /** One marked-content sequence to insert: operators first … last get the label of {@code unit}. */
    static final class Run {
        final int first, last;
        final List<Unit> units = new ArrayList<>();
        /** The MCID given to it, -1 for an artifact. */
        int mcid = -1;

        Run(int first, int last) {
            this.first = first;
            this.last = last;
        }

        Unit head() {
            return units.get(0);
        }

        double order() {
            double o = Double.MAX_VALUE;
            for (Unit u : units) o = Math.min(o, u.order);
            return o;
        }
    }

    /** The runs to mark, in content order; every unit must be labelled. */
    List<Run> runs() {
        List<Run> out = new ArrayList<>();
        Run open = null;
        for (Object item : items) {
            if (item == BREAK) {
                open = null;
            } else if (item instanceof Unit) {
                open = extend(out, open, (Unit) item, ((Unit) item).first, ((Unit) item).last);
            } else {
                TextObject t = (TextObject) item;
                Unit label = uniform(t);
                if (label != null) {
                    open = extend(out, open, label, t.bt, t.et);
                    for (Object o : t.inner) if (o != label) open.units.add((Unit) o);
                } else {
                    open = null;
                    Run inner = null;
                    for (Object o : t.inner) {
                        if (o == BREAK) inner = null;
                        else inner = extend(out, inner, (Unit) o, ((Unit) o).first, ((Unit) o).last);
                    }
                }
            }
        }
        return out;
    }

    /** The first unit of a text object whose units all share one label and hold no break; else null. */
    private static Unit uniform(TextObject t) {
        if (t.et < 0 || t.inner.isEmpty()) return null;
        Unit first = null;
        for (Object o : t.inner) {
            if (o == BREAK) return null;
            Unit u = (Unit) o;
            if (first == null) first = u;
            else if (!first.sameLabel(u)) return null;
        }
        return first;
    }

    private static Run extend(List<Run> out, Run open, Unit u, int first, int last) {
        if (open != null && open.head().sameLabel(u)) {
            Run grown = new Run(open.first, last);
            grown.units.addAll(open.units);
            grown.units.add(u);
            out.set(out.size() - 1, grown);
            return grown;
        }
        Run r = new Run(first, last);
        r.units.add(u);
        out.add(r);
        return r;
    }

    /** The opening operator of a run: the artifact's, or the element's tag with the run's MCID. */
    static String opening(Run r) {
        Unit u = r.head();
        if (u.elem == null) return u.artifact;
        return "/" + u.elem.type + " <</MCID " + r.mcid + ">> BDC";
    }

    /** The stream's content with every run wrapped. */
    byte[] wrap(List<Run> runs) throws EngineException {
        return wrap(data, ops, runs);
    }

    /** The content with every run wrapped; {@code ops} are the tokens of {@code data}. */
    static byte[] wrap(byte[] data, List<ContentTokens.Op> ops, List<Run> runs) throws EngineException {
        List<Contents.Splice> edits = new ArrayList<>();
        for (Run r : runs) {
            if (r.first < 0 || r.last >= ops.size() || r.first > r.last) {
                throw new EngineException("The content of a page could not be matched operator by operator; nothing was changed");
            }
            edits.add(new Contents.Splice(ops.get(r.first).start, ops.get(r.first).start, opening(r) + "\n"));
            edits.add(new Contents.Splice(ops.get(r.last).end, ops.get(r.last).end, "\nEMC"));
        }
        return Contents.splice(data, edits);
    }
}
