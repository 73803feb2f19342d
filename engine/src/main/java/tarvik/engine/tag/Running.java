package tarvik.engine.tag;

import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.regex.Pattern;
import tarvik.engine.tag.Lines.Box;
import tarvik.engine.tag.Lines.Line;

/**
 * Running headers, footers and page numbers: text in the top or bottom eighth
 * of a page, apart from the body text, that recurs on two or more pages (digits compared as digits, so
 * "Page 3" recurs as "Page 4"), page numbers there on any page, and images
 * of the same size in the same place near the top or bottom of two or more
 * pages (a logo). They become artifacts.
 */
final class Running {
    private Running() {}

    static final double BAND = 0.125;
    /** Lines of a page looked at at most; a page with more has no running header or footer found. */
    static final int MAX_LINES = 20_000;
    private static final Pattern PAGE_NUMBER = Pattern.compile(
            "(?:(?:page|p\\.|pg\\.?|seite|p\u00e1gina|pagina)\\s*)?(?:#+|" + roman() + ")(?:\\s*(?:of|/|von|de|sur)\\s*(?:#+|" + roman() + "))?"
                    + "|[-\u2013\u2014]\\s*#+\\s*[-\u2013\u2014]");

    private static String roman() {
        return "(?=[ivxlcdm])m{0,3}(?:cm|cd|d?c{0,3})(?:xc|xl|l?x{0,3})(?:ix|iv|v?i{0,3})";
    }

    /** One page's candidates: its text lines and its images, and its displayed height. */
    static final class PageView {
        final List<Line> lines;
        final List<? extends Box> images;
        final double height;
        /** Images found to recur, filled by {@link #mark}. */
        final Set<Box> runningImages = new HashSet<>();

        PageView(List<Line> lines, List<? extends Box> images, double height) {
            this.lines = lines;
            this.images = images;
            this.height = height;
        }
    }

    static String norm(String text) {
        return text.toLowerCase(Locale.ROOT).replaceAll("[0-9]", "#").replaceAll("\\s+", " ").trim();
    }

    static boolean pageNumber(String text) {
        return PAGE_NUMBER.matcher(norm(text)).matches();
    }

    private static String band(Box b, double h) {
        if (b.y1 <= BAND * h) return "Header";
        if (b.y0 >= (1 - BAND) * h) return "Footer";
        return null;
    }

    /**
     * The band of a line that stands apart from the body: no line outside the
     * bands starts within one line height below a header line (or ends within
     * one above a footer line), as the next row of a table that crosses the band
     * would.
     */
    private static String band(Line l, PageView v) {
        String band = band((Box) l, v.height);
        if (band == null) return null;
        double h = Math.max(l.height(), 1);
        for (Line o : v.lines) {
            if (o == l || band((Box) o, v.height) != null) continue;
            if (band.equals("Header") ? o.y0 >= l.y1 - 0.5 && o.y0 < l.y1 + h : o.y1 <= l.y0 + 0.5 && o.y1 > l.y0 - h) return null;
        }
        return band;
    }

    /** Sets {@link Line#running} on recurring lines and fills each page's running images. */
    static void mark(List<PageView> pages) {
        Map<String, Set<Integer>> seen = new HashMap<>();
        for (int p = 0; p < pages.size(); p++) {
            PageView v = pages.get(p);
            if (v.lines.size() > MAX_LINES) continue;
            for (Line l : v.lines) {
                String band = band(l, v);
                if (band != null) seen.computeIfAbsent(band + "|" + norm(l.text), k -> new HashSet<>()).add(p);
            }
            for (Box b : v.images) {
                String band = band(b, v.height);
                if (band != null) seen.computeIfAbsent(imageKey(band, b), k -> new HashSet<>()).add(p);
            }
        }
        for (PageView v : pages) {
            if (v.lines.size() > MAX_LINES) continue;
            for (Line l : v.lines) {
                String band = band(l, v);
                if (band == null) continue;
                if (pageNumber(l.text) || seen.get(band + "|" + norm(l.text)).size() >= 2) l.running = band;
            }
            for (Box b : v.images) {
                String band = band(b, v.height);
                if (band != null && seen.get(imageKey(band, b)).size() >= 2) v.runningImages.add(b);
            }
        }
    }

    private static String imageKey(String band, Box b) {
        return "img|" + band + "|" + Math.round(b.x0 / 2) + "|" + Math.round(b.y0 / 2) + "|" + Math.round(b.width() / 2) + "|" + Math.round(b.height() / 2);
    }
}
