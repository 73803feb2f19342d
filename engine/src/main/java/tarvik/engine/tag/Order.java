package tarvik.engine.tag;

import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import tarvik.engine.tag.Lines.Box;
import tarvik.engine.tag.Lines.Line;

/**
 * Reading order of a page's items (lines, tables, figures, annotations). One
 * column: top to bottom, items side by side on one row left to right. Two
 * columns: the page is cut into bands by the items that span the gutter; in
 * each band the left column is read before the right one.
 */
final class Order {
    private Order() {}

    enum Mode { ONE, TWO, AUTO }

    /** Lines of a page looked at for a gutter at most; a page with more is read as one column. */
    static final int MAX_LINES = 20_000;

    /** The layout mode a request names: compared trimmed and in ASCII lower case; anything else is auto. */
    static Mode mode(String layoutMode) {
        if (layoutMode == null) return Mode.AUTO;
        StringBuilder sb = new StringBuilder();
        for (char c : layoutMode.strip().toCharArray()) sb.append(c >= 'A' && c <= 'Z' ? (char) (c + 32) : c);
        String m = sb.toString();
        if (m.equals("single_column") || m.equals("rows")) return Mode.ONE;
        if (m.equals("multi_column") || m.equals("columns")) return Mode.TWO;
        return Mode.AUTO;
    }

    /** An item in reading order, with its flow: lines of one flow may form one block. */
    static final class Placed {
        final Box item;
        final int flow;

        Placed(Box item, int flow) {
            this.item = item;
            this.flow = flow;
        }
    }

    /** The items in reading order. */
    static List<Placed> order(List<Box> items, List<Line> lines, double pageWidth, Mode mode) {
        double gutter = mode == Mode.ONE ? Double.NaN : gutter(lines, pageWidth, mode == Mode.TWO);
        List<Placed> out = new ArrayList<>();
        if (Double.isNaN(gutter)) {
            for (Box b : rowsThenColumns(items)) out.add(new Placed(b, 0));
            return out;
        }
        List<Box> full = new ArrayList<>();
        List<Box> sides = new ArrayList<>();
        for (Box b : items) (b.x1 <= gutter + 2 || b.x0 >= gutter - 2 ? sides : full).add(b);
        full.sort(Comparator.comparingDouble(b -> b.y0));
        // the items between two spanning items form a band
        List<List<Box>> bands = new ArrayList<>();
        for (int i = 0; i <= full.size(); i++) bands.add(new ArrayList<>());
        for (Box b : sides) {
            int band = 0;
            while (band < full.size() && full.get(band).y0 < b.y0) band++;
            bands.get(band).add(b);
        }
        int flow = 0;
        for (int i = 0; i < bands.size(); i++) {
            List<Box> left = new ArrayList<>(), right = new ArrayList<>();
            for (Box b : bands.get(i)) (b.x1 <= gutter + 2 ? left : right).add(b);
            if (!left.isEmpty() && !right.isEmpty()) {
                // two columns: the left one, then the right one, each a flow of its own
                for (Box b : rowsThenColumns(left)) out.add(new Placed(b, flow + 1));
                for (Box b : rowsThenColumns(right)) out.add(new Placed(b, flow + 2));
                flow += 3;
            } else {
                // one column only: it continues the spanning text around it
                for (Box b : rowsThenColumns(bands.get(i))) out.add(new Placed(b, flow));
            }
            if (i < full.size()) out.add(new Placed(full.get(i), flow));
        }
        return out;
    }

    /** Top to bottom; items whose middles lie on one row, left to right. */
    static List<Box> rowsThenColumns(List<Box> items) {
        List<Box> sorted = new ArrayList<>(items);
        sorted.sort(Comparator.comparingDouble(b -> (b.y0 + b.y1) / 2));
        List<Box> out = new ArrayList<>();
        int i = 0;
        while (i < sorted.size()) {
            Box first = sorted.get(i);
            int j = i + 1;
            while (j < sorted.size()) {
                Box b = sorted.get(j);
                double mid = (b.y0 + b.y1) / 2, firstMid = (first.y0 + first.y1) / 2;
                if (mid - firstMid > 0.5 * Math.min(first.height(), b.height())) break;
                j++;
            }
            List<Box> row = new ArrayList<>(sorted.subList(i, j));
            row.sort(Comparator.comparingDouble(b -> b.x0));
            out.addAll(row);
            i = j;
        }
        return out;
    }

    /**
     * The x of the gutter between two columns of text, or NaN. The gutter is
     * the widest run of the page's middle three fifths crossed by the fewest
     * lines (a line of three characters or fewer, as a page number centred
     * under the gutter, crosses nothing); it counts when at least three lines lie wholly on each side, lines
     * on both sides stand side by side, few lines cross it and the lines fill
     * their columns like running text. Asked for two columns, any gap with text
     * on both sides will do.
     */
    static double gutter(List<Line> lines, double pageWidth, boolean forced) {
        double[] s = strip(lines, pageWidth, forced);
        return s == null ? Double.NaN : (s[0] + s[1]) / 2;
    }

    /** The gutter of {@link #gutter} as the run of x it spans, {start, end}, or null. */
    static double[] strip(List<Line> lines, double pageWidth, boolean forced) {
        if (lines.size() < (forced ? 2 : 6) || lines.size() > MAX_LINES || pageWidth <= 0 || pageWidth > 100_000) return null;
        int bins = (int) Math.ceil(pageWidth);
        int[] cover = new int[bins + 2];
        for (Line l : lines) {
            int a = (int) Math.max(0, Math.floor(l.x0)), b = (int) Math.min(bins, Math.ceil(l.x1));
            if (b <= a || l.text.trim().length() <= 3) continue; // a page number may stand in the gutter
            cover[a]++;
            cover[b]--;
        }
        for (int x = 1; x <= bins; x++) cover[x] += cover[x - 1];
        int lo = (int) (pageWidth * 0.2), hi = (int) (pageWidth * 0.8);
        int min = Integer.MAX_VALUE;
        for (int x = lo; x <= hi; x++) min = Math.min(min, cover[x]);
        int bestStart = -1, bestLen = 0;
        for (int x = lo; x <= hi; ) {
            if (cover[x] != min) {
                x++;
                continue;
            }
            int s = x;
            while (x <= hi && cover[x] == min) x++;
            if (x - s > bestLen) {
                bestLen = x - s;
                bestStart = s;
            }
        }
        if (bestStart < 0) return null;
        double g = bestStart + bestLen / 2.0;
        double[] strip = {bestStart, bestStart + bestLen};
        List<Line> left = new ArrayList<>(), right = new ArrayList<>();
        int cross = 0;
        for (Line l : lines) {
            if (l.x1 <= g) left.add(l);
            else if (l.x0 >= g) right.add(l);
            else cross++;
        }
        if (forced) return bestLen >= 4 && !left.isEmpty() && !right.isEmpty() ? strip : null;
        if (bestLen < 6 || left.size() < 3 || right.size() < 3 || cross > Math.max(2, lines.size() / 4)) return null;
        int sideBySide = 0;
        for (Line r : right) {
            for (Line l : left) {
                if (r.vOverlap(l) > 0) {
                    sideBySide++;
                    break;
                }
            }
        }
        if (sideBySide < 2 || fill(left) < 0.5 || fill(right) < 0.5) return null;
        return strip;
    }

    /** The median share of its column's width that a line covers. */
    private static double fill(List<Line> side) {
        double x0 = Double.MAX_VALUE, x1 = -Double.MAX_VALUE;
        for (Line l : side) {
            x0 = Math.min(x0, l.x0);
            x1 = Math.max(x1, l.x1);
        }
        List<Double> f = new ArrayList<>();
        for (Line l : side) f.add(l.width() / Math.max(1, x1 - x0));
        f.sort(Double::compare);
        return f.get(f.size() / 2);
    }
}
