package tarvik.engine.tag;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import tarvik.engine.tag.Lines.Line;

/**
 * Groups the lines of one flow (one column of one band, in reading order)
 * into paragraphs, headings and lists.
 *
 * <p>A line continues a paragraph when it has the paragraph's text size, sits
 * at most one and a half line heights below the previous line (or at the
 * paragraph's own line pitch), starts at its left edge (a first line may be
 * indented) and the previous line did not end a sentence well short of the
 * right edge. A line is a heading candidate when its text is clearly larger
 * than the body text, or bold where the body is not; a candidate block of
 * more than three lines is a paragraph after all. A line that starts with a
 * list marker starts a list item; lines indented to the item's text continue
 * it; a marker further right starts a list nested in the item.
 */
final class Blocks {
    private Blocks() {}

    /** Lists nested at most this deep; a marker further right starts an item of the deepest list. */
    static final int MAX_NESTING = 8;

    /** The body text of a document: its most common text size and whether it is bold. */
    static final class Stats {
        double body = 10;
        boolean bodyBold;
        /** Recognised lines: the body's size as the width of its lines tells it ({@link OcrPages#sizeFromWidth}). */
        double bodyWidth = 10;

        /**
         * The body size is the size that carries most characters, larger sizes
         * weighing less (by the square of the ratio to the smallest size: a
         * short document's one heading may hold more characters than its body
         * text), counting regular lines only when at least a fifth of the lines
         * are regular: headings are few, short and often bold.
         */
        static Stats of(List<Line> lines) {
            if (!lines.isEmpty() && lines.get(0).ocr) return recognised(lines);
            int regular = 0;
            for (Line l : lines) if (!l.bold) regular++;
            boolean onlyRegular = regular * 5 >= lines.size() && regular > 0;
            Map<Long, Double> bySize = new HashMap<>();
            double smallest = Double.MAX_VALUE;
            for (Line l : lines) {
                if (onlyRegular && l.bold) continue;
                bySize.merge(Math.round(l.size * 2), (double) l.text.length(), Double::sum);
                smallest = Math.min(smallest, Math.max(l.size, 0.5));
            }
            Stats s = new Stats();
            double best = -1;
            for (Map.Entry<Long, Double> e : bySize.entrySet()) {
                double size = Math.max(e.getKey() / 2.0, 0.5), ratio = smallest / size;
                double score = e.getValue() * ratio * ratio;
                if (score > best) {
                    best = score;
                    s.body = size;
                }
            }
            s.bodyBold = !onlyRegular && !lines.isEmpty();
            return s;
        }

        /**
         * The body of recognised lines: the size of most of the characters of
         * lines of three words or more (half of them stand in lines of this
         * size or smaller). Their sizes are estimates (see
         * {@link OcrPages#sizes}) that vary a little from line to
         * line, so the most common size would be no better than chance.
         */
        private static Stats recognised(List<Line> lines) {
            List<double[]> sized = new ArrayList<>(), wide = new ArrayList<>(); // {size, characters}
            for (Line l : lines) {
                if (l.text.split(" ").length < 3) continue;
                sized.add(new double[] {l.size, l.text.length()});
                wide.add(new double[] {OcrPages.sizeFromWidth(l.text, l.width()), l.text.length()});
            }
            Stats s = new Stats();
            if (sized.isEmpty()) return s; // no running text: body type of the usual size
            s.body = median(sized);
            s.bodyWidth = median(wide);
            return s;
        }

        /** The size that half the characters reach or stay below. */
        private static double median(List<double[]> sized) {
            double all = 0, seen = 0;
            for (double[] x : sized) all += x[1];
            sized.sort((a, b) -> Double.compare(a[0], b[0]));
            for (double[] x : sized) {
                seen += x[1];
                if (seen * 2 >= all) return x[0];
            }
            return sized.get(sized.size() - 1)[0];
        }

        /**
         * Clearly larger than the body text, or bold where the body is not; and
         * whatever the body, a short line in large type (bold from 14 points,
         * regular from 18). A recognised line's weight is unknown and its size
         * an estimate: it is a heading when it is clearly larger than the body
         * by its height and wider still by its characters' width (by a quarter:
         * bold type is wider than regular type of its size, and a line of
         * regular type a size above the body's, as authors' names and
         * affiliations under a title are set, is no heading).
         */
        boolean headingStyle(Line l) {
            if (l.letters() < 2 || l.text.length() > 200) return false;
            if (l.ocr) {
                return l.size >= body * 1.15 && OcrPages.sizeFromWidth(l.text, l.width()) >= bodyWidth * 1.25;
            }
            if (l.size >= body * 1.15) return true;
            if (l.text.length() <= 80 && (l.bold && l.size >= 14 || l.size >= 18)) return true;
            return l.bold && !bodyBold && l.size >= body * 0.95 && l.text.length() <= 100;
        }

        /** True when the line is set smaller than the body text (by a point; by a tenth when recognised). */
        boolean smaller(Line l) {
            return l.ocr ? l.size <= 0.9 * body : l.size <= body - 1;
        }

        /**
         * True when the line is set larger than the body text (a title, a
         * heading).
         */
        boolean larger(Line l) {
            if (l.letters() < 2) return false;
            return l.ocr ? headingStyle(l) : l.size >= body * 1.15;
        }
    }

    abstract static class Block {
    }

    /** A paragraph or a heading. */
    static final class Para extends Block {
        final List<Line> lines = new ArrayList<>();
        boolean heading;
        /** 1–6 once the document's headings are ranked. */
        int level;

        Para(Line first, boolean heading) {
            lines.add(first);
            this.heading = heading;
        }

        Line last() {
            return lines.get(lines.size() - 1);
        }
    }

    static final class ListBlock extends Block {
        final List<Item> items = new ArrayList<>();
        final double markerX;
        final String marker;

        ListBlock(Line head) {
            markerX = head.x0;
            marker = head.marker;
            items.add(new Item(head));
        }

        Item last() {
            return items.get(items.size() - 1);
        }
    }

    /** A list item: the line with its marker, the lines that continue it, and lists nested in it. */
    static final class Item {
        final List<Line> lines = new ArrayList<>();
        final List<ListBlock> nested = new ArrayList<>();
        final double bodyX;

        Item(Line head) {
            lines.add(head);
            bodyX = head.markerFrag != null && head.frags.size() > 1 ? head.frags.get(1).x0 : head.x0 + head.size;
        }

        Line head() {
            return lines.get(0);
        }
    }

    /** The blocks of one flow, in order. */
    static List<Block> build(List<Line> flow, Stats st) {
        List<Block> out = new ArrayList<>();
        Block cur = null;
        for (Line l : flow) {
            boolean heading = st.headingStyle(l);
            if (cur instanceof Para && continues((Para) cur, l, heading)) {
                ((Para) cur).lines.add(l);
                continue;
            }
            if (cur instanceof ListBlock && !heading) {
                if (l.marker != null && addItem((ListBlock) cur, l, 0)) continue;
                if (l.marker == null && continuesItem((ListBlock) cur, l)) continue;
            }
            if (l.marker != null && !heading) cur = new ListBlock(l);
            else cur = new Para(l, heading);
            out.add(cur);
        }
        return settle(out);
    }

    private static boolean sameSize(double a, double b, double tol) {
        return Math.abs(a - b) <= tol * Math.max(a, b);
    }

    /** Distance from the previous line's bottom to this one's, when this one is below it; else infinity. */
    private static double below(Line prev, Line l) {
        double d = l.y1 - prev.y1;
        return d > 0.3 * Math.max(l.size, 1) && l.y0 >= prev.y0 ? d : Double.POSITIVE_INFINITY;
    }

    private static boolean continues(Para p, Line l, boolean heading) {
        Line prev = p.last();
        double size = Math.max(prev.size, 1);
        double d = below(prev, l);
        if (p.heading) {
            return heading && sameSize(prev.size, l.size, 0.05) && prev.bold == l.bold && d <= 1.7 * size;
        }
        if (heading) return false;
        if (!sameSize(prev.size, l.size, 0.12)) return false;
        double limit = p.lines.size() >= 2 ? pitch(p) + 0.25 * size : 1.6 * size;
        if (d > limit) return false;
        double left = Double.MAX_VALUE, right = -Double.MAX_VALUE;
        for (Line x : p.lines) {
            left = Math.min(left, x.x0);
            right = Math.max(right, x.x1);
        }
        boolean aligned = Math.abs(l.x0 - left) <= 0.6 * size
                || p.lines.size() == 1 && l.x0 < prev.x0 && prev.x0 - l.x0 <= 4 * size
                || Math.abs((l.x0 + l.x1) / 2 - (prev.x0 + prev.x1) / 2) <= 0.6 * size && l.x0 > left + 0.6 * size;
        if (!aligned) return false;
        // a sentence that ended well short of the right edge closes the paragraph
        if (p.lines.size() >= 2 && prev.x1 < right - 0.25 * (right - left) && prev.text.matches(".*[.!?:]$")) return false;
        // a marker starts a list, a weak one (a dash, a number) only after a finished sentence
        return l.marker == null || Lists.weak(l.marker) && !prev.text.matches(".*[.!?:;]$");
    }

    /** The paragraph's own line pitch (bottom to bottom of its last two lines). */
    private static double pitch(Para p) {
        Line a = p.lines.get(p.lines.size() - 2), b = p.lines.get(p.lines.size() - 1);
        return b.y1 - a.y1;
    }

    /** Adds a marker line to the list (or to a list nested in its last item); false when it starts something else. */
    private static boolean addItem(ListBlock list, Line l, int depth) {
        double tol = 0.6 * Math.max(l.size, 1);
        Item last = list.last();
        Line prev = lastLine(last);
        if (below(prev, l) > 3 * Math.max(prev.size, 1)) return false;
        if (Math.abs(l.x0 - list.markerX) <= tol) {
            if (!Lists.sameKind(list.marker, l.marker)) return false;
            list.items.add(new Item(l));
            return true;
        }
        if (l.x0 > list.markerX + tol) {
            if (depth >= MAX_NESTING) {
                list.items.add(new Item(l));
                return true;
            }
            ListBlock inner = last.nested.isEmpty() ? null : last.nested.get(last.nested.size() - 1);
            if (inner != null && addItem(inner, l, depth + 1)) return true;
            last.nested.add(new ListBlock(l));
            return true;
        }
        return false;
    }

    /** Adds a line without a marker to the last item of the list (or of a nested list) when it is indented to the item's text. */
    private static boolean continuesItem(ListBlock list, Line l) {
        Item last = list.last();
        if (!last.nested.isEmpty() && continuesItem(last.nested.get(last.nested.size() - 1), l)) return true;
        double tol = 0.6 * Math.max(l.size, 1);
        Line prev = lastLine(last);
        if (l.x0 < last.bodyX - tol || !sameSize(prev.size, l.size, 0.12)) return false;
        if (below(prev, l) > 1.6 * Math.max(prev.size, 1)) return false;
        if (!last.nested.isEmpty()) return false;
        last.lines.add(l);
        return true;
    }

    private static Line lastLine(Item it) {
        if (!it.nested.isEmpty()) {
            ListBlock n = it.nested.get(it.nested.size() - 1);
            return lastLine(n.last());
        }
        return it.lines.get(it.lines.size() - 1);
    }

    /**
     * Final checks: a heading candidate of more than three lines or 250
     * characters is a paragraph; a list whose markers are all weak (dashes,
     * numbers, letters) and that has a single item is a paragraph.
     */
    private static List<Block> settle(List<Block> blocks) {
        List<Block> out = new ArrayList<>();
        for (Block b : blocks) {
            if (b instanceof Para && ((Para) b).heading) {
                Para p = (Para) b;
                int chars = 0;
                for (Line l : p.lines) chars += l.text.length();
                if (p.lines.size() > 3 || chars > 250) p.heading = false;
            }
            if (b instanceof ListBlock && ((ListBlock) b).items.size() == 1 && Lists.weak(((ListBlock) b).marker)
                    && ((ListBlock) b).last().nested.isEmpty()) {
                Item only = ((ListBlock) b).last();
                Para p = new Para(only.lines.get(0), false);
                for (int i = 1; i < only.lines.size(); i++) p.lines.add(only.lines.get(i));
                out.add(p);
                continue;
            }
            out.add(b);
        }
        return out;
    }
}
