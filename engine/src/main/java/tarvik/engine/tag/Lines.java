package tarvik.engine.tag;

import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.Locale;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.pdmodel.font.PDFontDescriptor;

/**
 * Text as the layout sees it. A {@link Frag} is one text-showing operator (or
 * one line of the text layer) with its box on the page as shown (points,
 * origin top left, y growing downwards). Fragments on one baseline form a row;
 * a row splits into {@link Line}s where the gap between two fragments is wider
 * than one and a half times the text size (a column gutter or a table cell
 * boundary), except after a lone list marker.
 */
final class Lines {
    private Lines() {}

    /** The fragments of the lines (blank ones included). */
    static List<Frag> frags(List<Line> lines) {
        List<Frag> out = new ArrayList<>();
        for (Line l : lines) {
            out.addAll(l.frags);
            out.addAll(l.blanks);
        }
        return out;
    }

    static final class Frag {
        final Unit unit;
        final double x0, y0, x1, y1;
        final String text;
        final double size;
        final boolean bold;
        /** The font's name without a subset's prefix, or null when it is not known (a text layer's line). */
        String font;
        double order = Double.MAX_VALUE;

        Frag(Unit unit, double x0, double y0, double x1, double y1, String text, double size, boolean bold) {
            this.unit = unit;
            this.x0 = x0;
            this.y0 = y0;
            this.x1 = x1;
            this.y1 = y1;
            this.text = text;
            this.size = size;
            this.bold = bold;
        }

        boolean blank() {
            return text.isBlank();
        }

        double height() {
            return y1 - y0;
        }
    }

    /** Something with a box on the page. */
    abstract static class Box {
        double x0 = Double.MAX_VALUE, y0 = Double.MAX_VALUE, x1 = -Double.MAX_VALUE, y1 = -Double.MAX_VALUE;

        void grow(double a0, double b0, double a1, double b1) {
            x0 = Math.min(x0, a0);
            y0 = Math.min(y0, b0);
            x1 = Math.max(x1, a1);
            y1 = Math.max(y1, b1);
        }

        double width() {
            return x1 - x0;
        }

        double height() {
            return y1 - y0;
        }

        double vOverlap(Box o) {
            return Math.min(y1, o.y1) - Math.max(y0, o.y0);
        }

        /** True when the two stand on one row: they share half the height of the lower of them at least. */
        boolean sameRow(Box o) {
            return vOverlap(o) >= 0.5 * Math.min(height(), o.height());
        }

        /** Share of this box's area that lies inside {@code o}. */
        double insideShare(Box o) {
            double w = Math.min(x1, o.x1) - Math.max(x0, o.x0), h = Math.min(y1, o.y1) - Math.max(y0, o.y0);
            double area = Math.max(width(), 0.01) * Math.max(height(), 0.01);
            return w <= 0 || h <= 0 ? 0 : w * h / area;
        }
    }

    /** A line of text (one column's part of a row). */
    static final class Line extends Box {
        final List<Frag> frags = new ArrayList<>();
        /** Fragments with nothing but white space that sit on the line; marked with it. */
        final List<Frag> blanks = new ArrayList<>();
        String text = "";
        double size;
        boolean bold;
        /** The font of the fragment its size is taken from (see {@link Frag#font}), or null. */
        String font;
        boolean ocr;
        /** The list marker the line starts with, or null. */
        String marker;
        /** The fragment that holds nothing but the marker, or null. */
        Frag markerFrag;
        /** Running content (see {@link Running}): its kind, "Header", "Footer", "Watermark" or "" (in a side margin); null for content. */
        String running;
        /** Small pictures set in the line (see {@link Figures#inline}), left to right; null when none. */
        List<Figures.Figure> inline;

        void finish() {
            frags.sort(Comparator.comparingDouble(f -> f.x0));
            StringBuilder sb = new StringBuilder();
            double chars = 0, best = -1;
            boolean allBold = true;
            Frag prev = null;
            for (Frag f : frags) {
                grow(f.x0, f.y0, f.x1, f.y1);
                if (prev != null && f.x0 - prev.x1 > 0.15 * Math.max(f.size, prev.size)
                        && sb.length() > 0 && !Character.isWhitespace(sb.charAt(sb.length() - 1)) && !f.text.startsWith(" ")) {
                    sb.append(' ');
                }
                sb.append(f.text);
                int n = f.text.trim().length();
                if (n > best) {
                    best = n;
                    size = f.size;
                    font = f.font;
                }
                chars += n;
                allBold &= f.bold;
                prev = f;
            }
            text = sb.toString().replaceAll("\\s+", " ").trim();
            bold = allBold && chars > 0;
            Matcher m = Lists.MARKER.matcher(text);
            marker = m.lookingAt() ? m.group(1) : null;
            if (marker != null && frags.size() > 1 && frags.get(0).text.trim().equals(marker)) markerFrag = frags.get(0);
        }

        int letters() {
            int n = 0;
            for (int i = 0; i < text.length(); i++) if (Character.isLetter(text.charAt(i))) n++;
            return n;
        }
    }

    /**
     * True when a vertical rule stands between {@code right} and the fragment,
     * across its middle. A lone rule no taller than two lines of the text (a
     * bar set in a line of text) divides nothing: the rules between table
     * cells continue from row to row, or run the table's height.
     */
    private static boolean ruled(List<? extends Box> rules, double right, Frag f) {
        double mid = (f.y0 + f.y1) / 2;
        for (Box r : rules) {
            double x = (r.x0 + r.x1) / 2;
            if (x >= right - 1 && x <= f.x0 + 1 && r.y0 <= mid && r.y1 >= mid
                    && !(r instanceof Rule && ((Rule) r).lone && r.height() <= 2 * Math.max(f.height(), 1))) return true;
        }
        return false;
    }

    /** A vertical rule; {@code lone} when no other rule continues it above or below. */
    private static final class Rule extends Box {
        boolean lone = true;
    }

    /** The vertical rules among a page's paths (artifacts included): at most 3 points wide and at least 6 high. */
    static List<Box> rules(List<? extends Box> paths) {
        List<Rule> found = new ArrayList<>();
        for (Box g : paths) {
            if (g.width() > 3 || g.height() < 6) continue;
            Rule r = new Rule();
            r.grow(g.x0, g.y0, g.x1, g.y1);
            found.add(r);
        }
        if (found.size() > 2000) return List.of();
        for (Rule r : found) {
            for (Rule o : found) {
                if (o != r && Math.abs((o.x0 + o.x1) - (r.x0 + r.x1)) <= 3 && o.y0 <= r.y1 + 3 && r.y0 <= o.y1 + 3) {
                    r.lone = false;
                    break;
                }
            }
        }
        return new ArrayList<>(found);
    }

    /**
     * What a line of text may run across (see {@link #build(List, double, List, double[], List)}):
     * level rules among a page's {@code paths} (at most 3 points high), and
     * its {@code pictures} (images, drawn shapes) at most 60 points high.
     */
    static List<Box> inline(List<? extends Box> paths, List<? extends Box> pictures) {
        List<Box> out = new ArrayList<>();
        for (Box g : paths) if (g.height() <= 3 && g.width() > g.height()) out.add(g);
        for (Box g : pictures) if (g.height() <= 60 && g.width() > 0) out.add(g);
        if (out.size() > 100_000) return List.of();
        out.sort(Comparator.comparingDouble(b -> (b.y0 + b.y1) / 2));
        return out;
    }

    /**
     * The pictures and rules of {@code bridges} (sorted by their middle, as
     * {@link #inline} gives them) that stand in a row of text between {@code y0}
     * and {@code y1}, left to right: a level rule across its lower part (a
     * rule to write on), a picture no taller than two and a half rows with half
     * of it in the row (an icon).
     */
    private static List<Box> inRow(List<Box> bridges, double y0, double y1) {
        List<Box> out = new ArrayList<>();
        double h = y1 - y0;
        if (bridges.isEmpty() || h <= 0) return out;
        int lo = 0, hi = bridges.size();
        while (lo < hi) {
            int m = (lo + hi) >>> 1;
            Box b = bridges.get(m);
            if ((b.y0 + b.y1) / 2 < y0 - h) lo = m + 1;
            else hi = m;
        }
        for (int i = lo; i < bridges.size(); i++) {
            Box b = bridges.get(i);
            double mid = (b.y0 + b.y1) / 2;
            if (mid > y1 + h) break;
            boolean rule = b.height() <= 3 && b.width() > b.height() && mid >= y0 + 0.3 * h && mid <= y1 + 0.3 * h;
            boolean icon = b.height() <= 2.5 * h && Math.min(b.y1, y1) - Math.max(b.y0, y0) >= 0.5 * Math.min(h, b.height());
            if (rule || icon) out.add(b);
            if (out.size() > 200) break;
        }
        out.sort(Comparator.comparingDouble(b -> b.x0));
        return out;
    }

    /** True when the font's name or descriptor says it is bold. */
    static boolean bold(PDFont font) {
        if (font == null) return false;
        try {
            String n = font.getName();
            if (n != null) {
                String l = n.toLowerCase(Locale.ROOT);
                if (l.contains("bold") || l.contains("black") || l.contains("heavy") || l.contains("semibold") || l.contains("demi")) return true;
            }
            PDFontDescriptor d = font.getFontDescriptor();
            if (d != null && (d.getFontWeight() >= 600 || d.isForceBold())) return true;
        } catch (RuntimeException e) {
            return false;
        }
        return false;
    }

    /** A section's number: "5", "5.2", "5.2.1.", or a letter or roman numeral with a dot ("A.", "IV.", "B.3."). */
    private static final Pattern SECTION_NUMBER = Pattern.compile(
            "[0-9]{1,3}(?:\\.[0-9]{1,3}){0,5}\\.?|(?:[A-Z]|[IVXLC]{1,6})(?:\\.[0-9]{1,3}){0,5}\\.");

    /**
     * Joins a section's number that stands on a line of its own, as a word
     * processor sets it before a tab, with its title: the next line right of
     * it on its row, set as a heading in the number's size and weight, with no
     * other line between them. The heading then reads as it is written, "5.2
     * Unavoidable Adverse Impacts", and its number is no number alone.
     */
    static void numberedHeads(List<Line> lines, java.util.function.Predicate<Line> heading) {
        List<Line> numbers = new ArrayList<>();
        for (Line a : lines) if (!a.ocr && !a.frags.isEmpty() && SECTION_NUMBER.matcher(a.text).matches()) numbers.add(a);
        // a page of many numbers alone is a table's, not a document's sections
        if (numbers.isEmpty() || numbers.size() > 100) return;
        java.util.Set<Line> joined = java.util.Collections.newSetFromMap(new java.util.IdentityHashMap<>());
        for (Line a : numbers) {
            if (joined.contains(a)) continue;
            Line title = null;
            for (Line b : lines) {
                if (b == a || joined.contains(b) || b.x0 < a.x1 || !b.sameRow(a)) continue;
                if (title == null || b.x0 < title.x0) title = b;
            }
            if (title == null || title.x0 - a.x1 > 6 * Math.max(a.size, 1) || title.bold != a.bold || Math.abs(title.size - a.size) > 0.5
                    || !heading.test(title)) continue;
            a.frags.addAll(title.frags);
            a.blanks.addAll(title.blanks);
            a.finish();
            joined.add(title);
        }
        if (!joined.isEmpty()) lines.removeIf(joined::contains);
    }

    /**
     * One line per fragment, in the fragments' order: the lines of a text
     * layer, which recognition has already cut and put in reading order.
     */
    static List<Line> each(List<Frag> frags) {
        List<Line> out = new ArrayList<>();
        for (Frag f : frags) {
            Line l = new Line();
            l.frags.add(f);
            l.finish();
            out.add(l);
        }
        return out;
    }

    /** True when the line's text is only the glyphs a recognised cell border is read as ("|", "[", "}", …). */
    static boolean ruleOnly(Line l) {
        return !l.text.isEmpty() && l.text.matches("[|\u00A6\\[\\]{}\\s]+");
    }

    /** Gap (in text sizes) that ends a line: a column gutter. */
    static final double COLUMN_GAP = 1.5;
    /** Gap (in text sizes) that separates table cells when looking for tables. */
    static final double CELL_GAP = 0.9;

    /** Gap (in text sizes) at which lines are cut when looking for a page's gutter: columns may stand closer than {@link #COLUMN_GAP}. */
    static final double GUTTER_GAP = 0.5;

    /**
     * Groups fragments into lines, a line ending at a gap wider than {@code gap}
     * text sizes or at a vertical rule (a thin upright path, as between table
     * cells) that stands between two fragments. Blank fragments join the line
     * they sit on, if any.
     */
    static List<Line> build(List<Frag> frags, double gap, List<? extends Box> rules) {
        return build(frags, gap, rules, null);
    }

    /**
     * {@link #build(List, double, List)}, a line ending as well at a gap that
     * spans the page's {@code gutter} ({start, end} of x, or null): two
     * columns set closer together than a column gap (LaTeX sets its two
     * columns 10 points apart) are still two lines side by side, while a line
     * across the page, whose word gaps are narrower than the gutter, stays whole.
     */
    static List<Line> build(List<Frag> frags, double gap, List<? extends Box> rules, double[] gutter) {
        return build(frags, gap, rules, gutter, List.of());
    }

    /**
     * {@link #build(List, double, List, double[])}, where a gap that
     * pictures and rules of {@code bridges} (as {@link #inline} gives them)
     * fill does not end a line: a rule to write on, an icon set in the text.
     */
    static List<Line> build(List<Frag> frags, double gap, List<? extends Box> rules, double[] gutter, List<Box> bridges) {
        List<Frag> text = new ArrayList<>(), blank = new ArrayList<>();
        for (Frag f : frags) (f.blank() ? blank : text).add(f);
        text.sort(Comparator.comparingDouble(f -> (f.y0 + f.y1) / 2));
        List<List<Frag>> rows = new ArrayList<>();
        List<double[]> bands = new ArrayList<>();
        for (Frag f : text) {
            List<Frag> row = null;
            // the row whose band it overlaps by half the smaller height, looking at the last few rows
            for (int i = rows.size() - 1; i >= 0 && i >= rows.size() - 3; i--) {
                double[] b = bands.get(i);
                double ov = Math.min(b[1], f.y1) - Math.max(b[0], f.y0);
                if (ov >= 0.5 * Math.min(b[1] - b[0], f.height())) {
                    row = rows.get(i);
                    b[0] = Math.min(b[0], f.y0);
                    b[1] = Math.max(b[1], f.y1);
                    break;
                }
            }
            if (row == null) {
                row = new ArrayList<>();
                rows.add(row);
                bands.add(new double[] {f.y0, f.y1});
            }
            row.add(f);
        }
        List<Line> out = new ArrayList<>();
        for (int r = 0; r < rows.size(); r++) {
            List<Frag> row = rows.get(r);
            row.sort(Comparator.comparingDouble(f -> f.x0));
            List<Box> across = inRow(bridges, bands.get(r)[0], bands.get(r)[1]);
            Line cur = null;
            double right = 0;
            for (Frag f : row) {
                double size = Math.max(f.size, 1), most = Math.max(gap * size, 6);
                // pictures and rules standing in the gap carry the line across it
                double reach = right;
                for (Box b : across) if (b.x0 >= right - 1 && b.x1 <= f.x0 + 1 && b.x0 - reach <= most) reach = Math.max(reach, b.x1);
                boolean split = cur == null || (f.x0 - reach > most || ruled(rules, right, f)
                        || gutter != null && right <= gutter[0] + 1 && f.x0 >= gutter[1] - 1)
                        && !(cur.frags.size() == 1 && Lists.isMarkerOnly(cur.frags.get(0).text));
                if (split) {
                    cur = new Line();
                    out.add(cur);
                    right = f.x1;
                } else {
                    right = Math.max(right, f.x1);
                }
                cur.frags.add(f);
            }
        }
        for (Line l : out) l.finish();
        // bounded: a page of countless blank fragments leaves them to be artifacts
        if ((long) blank.size() * out.size() > 5_000_000L) return out;
        for (Frag b : blank) {
            for (Line l : out) {
                double tol = 2 * Math.max(l.size, 1);
                if (b.y1 > l.y0 && b.y0 < l.y1 && b.x0 >= l.x0 - tol && b.x1 <= l.x1 + tol) {
                    l.blanks.add(b);
                    break;
                }
            }
        }
        return out;
    }
}
