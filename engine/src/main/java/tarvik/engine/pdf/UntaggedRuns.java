package tarvik.engine.pdf;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * Untagged content of a page: maximal runs of whole graphics objects of the
 * page's own content that lie outside every marked-content sequence with an
 * MCID and outside every Artifact sequence.
 *
 * <p>Units (whole graphics objects): a path object (its construction operators
 * through the painting operator), a text object BT…ET, an image ({@code Do},
 * inline image {@code BI}), a shading ({@code sh}), a {@code Do} of a Form
 * XObject that paints something and holds no tagged or artifact content. A text
 * object that contains marked-content operators is not a unit: its text-showing
 * operators are units of their own, and runs inside it stay inside it.
 *
 * <p>A run is broken by any marked-content operator, by {@code q} and
 * {@code Q}, and by any unit that is tagged or an artifact; operators between
 * two untagged units of a run (colours, state, clipping) belong to the run.
 * So wrapping operators {@link Run#firstOp} … {@link Run#lastOp} (indices in
 * the page content's operator list, as {@code PDFStreamParser} reads it) in
 * {@code /Artifact BMC … EMC} nests correctly with q/Q, BT/ET and path
 * objects. Run k of a page is {@code Ids.untagged(page, k)}.
 */
public final class UntaggedRuns {
    private UntaggedRuns() {}

    private static final Set<String> PATH_CONSTRUCTION = Set.of("m", "l", "c", "v", "y", "h", "re");
    private static final Set<String> PATH_PAINT = Set.of("S", "s", "f", "F", "f*", "B", "B*", "b", "b*");
    private static final Set<String> TEXT_SHOW = Set.of("Tj", "TJ", "'", "\"");
    private static final Set<String> MARKED = Set.of("BMC", "BDC", "EMC", "MP", "DP");

    /** One run of untagged graphics objects. */
    public static final class Run {
        /** 1-based index of the run on its page. */
        public int k;
        public final int firstOp;
        public int lastOp;
        public final List<ContentScanner.Paint> paints = new ArrayList<>();

        Run(int firstOp, int lastOp) {
            this.firstOp = firstOp;
            this.lastOp = lastOp;
        }
    }

    private static final class Builder {
        final List<Run> runs = new ArrayList<>();
        Run open;

        void unit(int first, int last, boolean untagged, List<ContentScanner.Paint> paints) {
            if (!untagged) {
                open = null;
                return;
            }
            if (open == null) {
                open = new Run(first, last);
                runs.add(open);
            } else {
                open.lastOp = last;
            }
            open.paints.addAll(paints);
        }

        void brk() {
            open = null;
        }
    }

    /** The untagged runs of a scanned page, numbered from 1 in content order. */
    public static List<Run> find(ContentScanner.Result scan) {
        // the paintings of each operator, by its index
        @SuppressWarnings("unchecked")
        List<ContentScanner.Paint>[] byOp = new List[scan.ops.size()];
        Map<Integer, List<ContentScanner.Paint>> elsewhere = new HashMap<>(); // an index without an operator (none expected)
        for (ContentScanner.Paint p : scan.paints) {
            if (p.opIndex >= 0 && p.opIndex < byOp.length) {
                if (byOp[p.opIndex] == null) byOp[p.opIndex] = new ArrayList<>();
                byOp[p.opIndex].add(p);
            } else {
                elsewhere.computeIfAbsent(p.opIndex, x -> new ArrayList<>()).add(p);
            }
        }
        Builder outer = new Builder();
        int pathStart = -1;
        // text object state
        int textStart = -1;
        boolean textHasMarked = false;
        boolean textPaints = false;
        boolean textUntagged = true;
        List<ContentScanner.Paint> textPaintList = new ArrayList<>();
        List<Object[]> inner = new ArrayList<>(); // {first, last, untagged, paints} or null for a break

        for (ContentScanner.Op op : scan.ops) {
            String n = op.name;
            List<ContentScanner.Paint> paints = op.index >= 0 && op.index < byOp.length
                    ? (byOp[op.index] == null ? List.of() : byOp[op.index])
                    : elsewhere.getOrDefault(op.index, List.of());
            boolean opUntagged = op.mark.untagged();
            if (textStart >= 0) {
                if (n.equals("ET")) {
                    if (!textHasMarked) {
                        if (textPaints) outer.unit(textStart, op.index, textUntagged, textPaintList);
                    } else {
                        outer.brk();
                        Builder in = new Builder();
                        for (Object[] u : inner) {
                            if (u == null) in.brk();
                            else {
                                @SuppressWarnings("unchecked")
                                List<ContentScanner.Paint> ps = (List<ContentScanner.Paint>) u[3];
                                in.unit((Integer) u[0], (Integer) u[1], (Boolean) u[2], ps);
                            }
                        }
                        outer.runs.addAll(in.runs);
                        outer.brk();
                    }
                    textStart = -1;
                    continue;
                }
                if (MARKED.contains(n) || n.equals("q") || n.equals("Q")) {
                    textHasMarked = true;
                    inner.add(null);
                    continue;
                }
                if (TEXT_SHOW.contains(n)) {
                    if (!paints.isEmpty()) {
                        textPaints = true;
                        textUntagged &= opUntagged;
                        textPaintList.addAll(paints);
                        inner.add(new Object[] {op.index, op.index, opUntagged, paints});
                    }
                    continue;
                }
                if (n.equals("Do") || n.equals("BI") || n.equals("sh")) {
                    // not allowed in a text object, but painted all the same
                    if (!paints.isEmpty()) {
                        boolean u = opUntagged && allUntagged(paints);
                        textPaints = true;
                        textUntagged &= u;
                        textPaintList.addAll(paints);
                        inner.add(new Object[] {op.index, op.index, u, paints});
                    }
                }
                continue;
            }
            if (n.equals("BT")) {
                textStart = op.index;
                textHasMarked = false;
                textPaints = false;
                textUntagged = opUntagged;
                textPaintList = new ArrayList<>();
                inner = new ArrayList<>();
                pathStart = -1;
                continue;
            }
            if (MARKED.contains(n) || n.equals("q") || n.equals("Q")) {
                outer.brk();
                pathStart = -1;
                continue;
            }
            if (PATH_CONSTRUCTION.contains(n)) {
                if (pathStart < 0) pathStart = op.index;
                continue;
            }
            if (PATH_PAINT.contains(n)) {
                int first = pathStart >= 0 ? pathStart : op.index;
                pathStart = -1;
                outer.unit(first, op.index, opUntagged, paints);
                continue;
            }
            if (n.equals("n")) {
                pathStart = -1;
                continue;
            }
            if (n.equals("Do") || n.equals("BI") || n.equals("sh")) {
                if (!paints.isEmpty()) outer.unit(op.index, op.index, opUntagged && allUntagged(paints), paints);
            }
        }
        List<Run> runs = outer.runs;
        for (int i = 0; i < runs.size(); i++) runs.get(i).k = i + 1;
        return runs;
    }

    private static boolean allUntagged(List<ContentScanner.Paint> paints) {
        for (ContentScanner.Paint p : paints) if (!p.mark.untagged()) return false;
        return true;
    }
}
