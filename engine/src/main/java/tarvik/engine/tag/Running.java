package tarvik.engine.tag;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.function.Function;
import java.util.function.Predicate;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import tarvik.engine.tag.Lines.Box;
import tarvik.engine.tag.Lines.Line;

/**
 * Running content: what a document repeats on its pages around the body
 * rather than as part of it. It becomes a pagination artifact.
 *
 * <p>A line set larger than the body text and as large as the largest text
 * of the document (the title of each of a set of one-page certificates), and
 * the only text of a page, are content however often they repeat; a line
 * larger than the body but smaller than the document's titles (a
 * letterhead's name) may run. Headers and footers stand in the top or
 * bottom eighth of a page (a line that starts there and runs over the edge
 * counts, unless it is set as a heading), apart from the body text (no line
 * ties them to it: a body line within one line height, or a line of the band
 * that is itself tied to the body, as the rows of a table that goes on into
 * the band are). Such a line is running when it recurs as the same mark on
 * two or more pages: the same text in the same size, weight and font, on the
 * same line (as far from the page's edge), or a text that differs only in
 * numbers that follow the pages ("Page 3" recurs as "Page 4"; a record's
 * number, a date, a chapter's number do not: see {@link Numbers#follow}); the
 * same words in another size or place (a title under a header that repeats
 * it) are content, while the same mark right above a title on one page runs
 * there too. It is running, too, when it is a page number of the document's
 * numbering, when it shares its row with one of those (a typesetter's head:
 * the section's title beside the page number), or when it is the outermost
 * line of most pages at the same height in the same style, whatever its text
 * (a head that names the current section), unless it is set as a heading.
 * Beyond the bands, within the outer fifth of the page, the outermost line
 * standing apart is a footer or header as a page number of the document's
 * numbering or as the same mark on most pages (where LaTeX sets its page
 * numbers).
 *
 * <p>Anywhere else, the same short text at the same place on most pages (the
 * facing pages of a two-sided layout mirror it) is running when it stands in a
 * side margin, beside the text block (where the text of the pages that does
 * not repeat stands); a text inside it (a form's labels, a table's header row,
 * a heading that every page of a one-item-per-page document repeats) is
 * content however often it repeats, and so is all text of a document whose
 * pages repeat one another but for their numbers.
 * The same picture at the same place and size on most pages is running
 * wherever it stands (a logo in the margin, a watermark), and so is an image
 * of the same size at the same place in the bands of two or more pages.
 *
 * <p>Each running item gets its kind: "Header" above the body, "Footer"
 * below it, "Watermark" over or under it, "" in a side margin.
 *
 * <p>Whole pages placed on a sheet through forms are looked at as the pages
 * they were ({@link IncludedForms#regions}): "most pages" counts them, not the
 * sheets that carry them ({@link PageView#sheet}).
 */
final class Running {
    private Running() {}

    static final double BAND = 0.125;
    /** How far in from the page's edge a header or footer beyond the bands may reach. */
    static final double REACH = 0.2;
    /** Lines of a page looked at at most; a page with more has no running content found. */
    static final int MAX_LINES = 20_000;
    /** Items (lines or images) compared with one another in one document at most; beyond it no more is found to repeat. */
    static final long MAX_COMPARED = 50_000_000L;
    /** Length of a running text outside the bands at most. */
    static final int SHORT = 80;
    /** Two places are the same within this many points. */
    private static final double PLACE = 2;

    private static final Pattern PAGE_NUMBER = Pattern.compile(
            "(?:(?:page|p\\.|pg\\.?|seite|p\u00e1gina|pagina)\\s*)?(?:#+|" + roman() + ")(?:\\s*(?:of|/|von|de|sur)\\s*(?:#+|" + roman() + "))?"
                    + "|[-\u2013\u2014]\\s*#+\\s*[-\u2013\u2014]");

    private static String roman() {
        return "(?=[ivxlcdm])m{0,3}(?:cm|cd|d?c{0,3})(?:xc|xl|l?x{0,3})(?:ix|iv|v?i{0,3})";
    }

    /** One page's candidates: its text lines and its images, and its size as shown. */
    static final class PageView {
        final List<Line> lines;
        final List<? extends Box> images;
        final double width, height;
        /**
         * What tells one picture from another (the same picture embedded twice
         * gives the same text), asked only of images that stand at the same
         * place on several pages; null when it cannot be told.
         */
        final Function<Box, String> picture;
        /** Images found to be running, with their kind; filled by {@link #mark}. */
        final Map<Box, String> runningImages = new IdentityHashMap<>();
        /**
         * A sheet that carries whole pages placed on it, each of them a view of
         * its own: what the sheet shows besides them (a letterhead) is looked at,
         * but the sheet is no page of the document when pages are counted.
         */
        boolean sheet;

        PageView(List<Line> lines, List<? extends Box> images, double width, double height, Function<Box, String> picture) {
            this.lines = lines;
            this.images = images;
            this.width = width;
            this.height = height;
            this.picture = picture;
        }

        PageView(List<Line> lines, List<? extends Box> images, double width, double height) {
            this(lines, images, width, height, b -> null);
        }
    }

    static String norm(String text) {
        return text.toLowerCase(Locale.ROOT).replaceAll("[0-9]+", "#").replaceAll("\\s+", " ").trim();
    }

    static boolean pageNumber(String text) {
        return PAGE_NUMBER.matcher(norm(text)).matches();
    }

    /** True when {@code count} pages of {@code pages} are most of them (and at least two). */
    static boolean most(int count, int pages) {
        return count >= 2 && count * 2 > pages;
    }

    /** The band a box lies in wholly, or null. */
    private static String band(Box b, double h) {
        if (b.y1 <= BAND * h) return "Header";
        if (b.y0 >= (1 - BAND) * h) return "Footer";
        return null;
    }

    /** The band a line starts in: it may run over the band's edge unless it is set as a heading. */
    private static String zone(Line l, double h, Predicate<Line> heading) {
        String band = band(l, h);
        if (band != null) return band;
        if (l.y0 < BAND * h && l.y1 < 0.5 * h || l.y1 > (1 - BAND) * h && l.y0 > 0.5 * h) {
            if (heading.test(l)) return null;
            return l.y0 < BAND * h ? "Header" : "Footer";
        }
        return null;
    }

    private static boolean sameRow(Box a, Box b) {
        return a.vOverlap(b) >= 0.5 * Math.min(a.height(), b.height());
    }

    /** What is known of one line while it is looked at. */
    private static final class Cand {
        final Line line;
        final int page;
        /** The page's number among the document's pages, from 1 (a sheet shares it with the first page it carries). */
        final int ordinal;
        /** Set as large as the document's largest text, or the only text of its page: the page's content, whatever repeats. */
        final boolean content;
        /** The band it starts in, or null. */
        final String zone;
        /**
         * Where it may run: its band, or for the outermost line of a page
         * beyond the bands standing apart from the rest, the page's edge it
         * faces ("Header" or "Footer"); null elsewhere.
         */
        String side;
        /** For a line with a side: how far it stands from the page's edge beyond it (its top from the top, its foot from the foot). */
        double edge;
        /** With a side: apart from the body text. */
        boolean apart;
        /** In a band with no other line beyond it towards the page's edge but those of its row. */
        boolean edgemost;

        Cand(Line line, int page, int ordinal, boolean content, String zone, double height) {
            this.line = line;
            this.page = page;
            this.ordinal = ordinal;
            this.content = content;
            this.zone = zone;
            if (zone != null) side(zone, height);
        }

        void side(String s, double height) {
            side = s;
            edge = "Footer".equals(s) ? height - line.y1 : line.y0;
        }
    }

    /** Sets {@link Line#running} on running lines and fills each page's running images. */
    static void mark(List<PageView> pages, Predicate<Line> heading, Predicate<Line> larger) {
        int views = pages.size(), n = 0;
        List<List<Cand>> byPage = new ArrayList<>();
        // the largest text of the document, typeset and recognised (whose sizes are estimates)
        double[] largest = new double[2];
        for (PageView v : pages) {
            for (Line l : v.lines) if (larger.test(l)) largest[l.ocr ? 1 : 0] = Math.max(largest[l.ocr ? 1 : 0], l.size);
        }
        for (int p = 0; p < views; p++) {
            PageView v = pages.get(p);
            if (!v.sheet) n++;
            List<Cand> cands = new ArrayList<>();
            byPage.add(cands);
            if (v.lines.size() > MAX_LINES) continue;
            // the only text of a page and a line set as large as the document's titles are content, repeated or not
            boolean only = !v.sheet && v.lines.size() == 1;
            for (Line l : v.lines) {
                boolean content = only || larger.test(l) && l.size >= (l.ocr ? 0.9 * largest[1] : largest[0] - 0.5);
                cands.add(new Cand(l, p, v.sheet ? n + 1 : n, content, content ? null : zone(l, v.height, heading), v.height));
            }
            apart(cands);
            beyond(cands, v.height);
        }
        Numbers numbers = new Numbers(byPage, Math.max(n, 1));
        Map<Cand, Integer> recurring = recurring(byPage, numbers);
        // recurring marks, page numbers, and the rows they stand in
        for (List<Cand> cands : byPage) {
            for (Cand c : cands) {
                if (c.side == null) continue;
                int at = recurring.getOrDefault(c, 0);
                boolean running = c.zone != null ? (c.apart || c.edgemost) && numbers.pageNumber(c) || at >= 2 : numbers.pageNumber(c) || most(at, numbers.pages);
                if (running) c.line.running = c.side;
            }
            for (Cand c : cands) {
                if (!c.apart || c.line.running != null) continue;
                for (Cand o : cands) if (o.line.running != null && c.side.equals(o.side) && sameRow(o.line, c.line)) c.line.running = c.side;
            }
        }
        heads(byPage, numbers, heading);
        // elsewhere: the same short text at the same place on most pages, in a side margin
        n = numbers.pages;
        List<Item> texts = new ArrayList<>();
        for (List<Cand> cands : byPage) {
            for (Cand c : cands) {
                Line l = c.line;
                if (c.zone == null && !c.content && l.running == null && l.text.length() <= SHORT && !heading.test(l)) {
                    texts.add(new Item(c.page, l, norm(l.text), pages.get(c.page).width));
                }
            }
        }
        Set<Line> repeated = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
        int[] count = samePlace(texts, false);
        for (int i = 0; i < texts.size(); i++) if (most(count[i], n)) repeated.add((Line) texts.get(i).box);
        Box body = body(byPage, repeated);
        for (Item t : texts) {
            if (repeated.contains(t.box) && body != null && beside(t.box, body)) ((Line) t.box).running = "";
        }
        images(pages, n, body);
    }

    /**
     * The lines with a side that recur as the same mark on other pages, each
     * with the number of pages it stands on so (its own included): two lines
     * of one side and one text (digits aside) on two pages are the same mark
     * when {@link #sameMark} holds, the numbers they differ in follow their
     * pages ({@link Numbers#follow}) and one of them stands apart from the
     * body (a header right above a title is the same mark as on the other
     * pages when it stands at the page's edge).
     */
    private static Map<Cand, Integer> recurring(List<List<Cand>> byPage, Numbers numbers) {
        Map<String, List<Cand>> groups = new HashMap<>();
        for (List<Cand> cands : byPage) {
            for (Cand c : cands) if (c.side != null && (c.apart || c.edgemost)) groups.computeIfAbsent(c.side + "|" + norm(c.line.text), k -> new ArrayList<>()).add(c);
        }
        Map<Cand, Set<Integer>> at = new IdentityHashMap<>();
        long compared = 0;
        for (List<Cand> group : groups.values()) {
            if (group.size() < 2) continue;
            group.sort(java.util.Comparator.comparingDouble(c -> c.edge));
            double reach = 0;
            for (Cand c : group) reach = Math.max(reach, slack(c.line));
            // the same marks stand at the same distance from the edge: only neighbours in that order are compared
            for (int i = 0; i < group.size(); i++) {
                Cand a = group.get(i);
                for (int j = i + 1; j < group.size() && group.get(j).edge - a.edge <= reach; j++) {
                    if (++compared > MAX_COMPARED) return counts(at);
                    Cand b = group.get(j);
                    if (b.page != a.page && (a.apart || b.apart) && sameMark(a.line, b.line, a.edge, b.edge) && numbers.follow(a, b)) {
                        at.computeIfAbsent(a, k -> new HashSet<>(Set.of(a.page))).add(b.page);
                        at.computeIfAbsent(b, k -> new HashSet<>(Set.of(b.page))).add(a.page);
                    }
                }
            }
        }
        return counts(at);
    }

    private static Map<Cand, Integer> counts(Map<Cand, Set<Integer>> at) {
        Map<Cand, Integer> out = new IdentityHashMap<>();
        for (Map.Entry<Cand, Set<Integer>> e : at.entrySet()) out.put(e.getKey(), e.getValue().size());
        return out;
    }

    /**
     * True when two lines of one text are the same mark: the same size and
     * weight, the same font where both are known, as far from the page's edge
     * ({@code ea}, {@code eb}) within {@link #PLACE}. Recognised lines are
     * measured, not set: within a fifth of the size, and within a line's
     * height of one another (a scan lies a little askew).
     */
    private static boolean sameMark(Line a, Line b, double ea, double eb) {
        if (a.bold != b.bold || a.font != null && b.font != null && !a.font.equals(b.font)) return false;
        boolean measured = a.ocr || b.ocr;
        double ds = Math.abs(a.size - b.size);
        if (measured ? ds > 0.2 * Math.max(a.size, b.size) : ds > 0.5) return false;
        return Math.abs(ea - eb) <= Math.min(slack(a), slack(b));
    }

    /** How far the same mark may stand from where it stands on another page. */
    private static double slack(Line l) {
        return l.ocr ? Math.max(PLACE, l.height()) : PLACE;
    }

    private static final Pattern DIGITS = Pattern.compile("[0-9]+");
    private static final Pattern PAGE_WORD = Pattern.compile("(?:page|p\\.|pg\\.?|seite|p\u00e1gina|pagina)\\s*$");
    private static final Pattern OF_PAGES = Pattern.compile("\\s*(?:of|/|von|de|sur)\\s*[0-9]");
    private static final Pattern ROMAN = Pattern.compile("\\b" + roman() + "\\b");

    /**
     * The numbers of the document's pages as it prints them: its page
     * numbers (a number alone, or worded as one: "Page 3 of 12", "- 3 -")
     * that stand apart or at the page's edge in a band, or as the outermost
     * line beyond one, and
     * the offsets between such a number and the page's place in the
     * document ("a" arabic or "r" roman, then the number less the place),
     * with the pages that show each.
     */
    private static final class Numbers {
        /** The document's pages (sheets that carry pages aside). */
        final int pages;
        private final Map<String, Set<Integer>> offsets = new HashMap<>();
        private final Map<Cand, String> offsetOf = new IdentityHashMap<>();
        /** The lines that show each offset. */
        private final Map<String, List<Cand>> shownBy = new HashMap<>();

        Numbers(List<List<Cand>> byPage, int pages) {
            this.pages = pages;
            for (List<Cand> cands : byPage) {
                Map<String, Set<String>> shown = new HashMap<>();
                Map<Cand, String> found = new IdentityHashMap<>();
                for (Cand c : cands) {
                    if (c.side == null || !c.apart && !c.edgemost || !Running.pageNumber(c.line.text)) continue;
                    String key = offset(c);
                    if (key == null) continue;
                    found.put(c, key);
                    shown.computeIfAbsent(c.side, k -> new HashSet<>()).add(key);
                }
                // a band that shows several numbers alone (the lines of a form, a column of a table) shows no page number
                for (Map.Entry<Cand, String> e : found.entrySet()) {
                    Cand c = e.getKey();
                    if (shown.get(c.side).size() > 1 && bare(c.line.text)) continue;
                    offsetOf.put(c, e.getValue());
                    offsets.computeIfAbsent(e.getValue(), k -> new HashSet<>()).add(c.page);
                    shownBy.computeIfAbsent(e.getValue(), k -> new ArrayList<>()).add(c);
                }
            }
        }

        /** The offset of a page number's value from its page's place, as a key; null when it has none that can be read. */
        private static String offset(Cand c) {
            String t = c.line.text.toLowerCase(Locale.ROOT);
            Matcher m = DIGITS.matcher(t);
            if (m.find()) return m.group().length() > 9 ? null : "a" + (Long.parseLong(m.group()) - c.ordinal);
            m = ROMAN.matcher(t);
            while (m.find()) {
                if (!m.group().isEmpty()) return "r" + (roman(m.group()) - c.ordinal);
            }
            return null;
        }

        /**
         * True when the line is a page number of the document: standing apart
         * in a band, worded as one, the one page of the document's, its
         * page's place in the document, or with the offset of another page's
         * number; at the edge of a band but close to the body (a header right
         * above the first line), or beyond the bands with the offset that the
         * page numbers of most pages show, where another page shows a number
         * of its numbering (not a label in a drawing that happens to read as
         * its page's number).
         */
        boolean pageNumber(Cand c) {
            String key = offsetOf.get(c);
            if (key == null) return false;
            int held = offsets.get(key).size();
            if (c.zone == null || !c.apart) return (c.zone != null || most(held, pages)) && placed(c, key);
            return held >= 2 || pages == 1 || !bare(c.line.text) || key.equals("a0");
        }

        /** True when another page shows a number of the offset {@code key} on the line's side, as far from the page's edge. */
        private boolean placed(Cand c, String key) {
            for (Cand o : shownBy.get(key)) {
                if (o.page != c.page && o.side.equals(c.side) && Math.abs(o.edge - c.edge) <= Math.min(slack(o.line), slack(c.line))) return true;
            }
            return false;
        }

        /**
         * True when the numbers two lines of one text differ in follow their
         * pages: each its page's place in the document plus one offset, at
         * most 0 (numbered from a page on: front matter unnumbered or
         * numbered apart) or the offset the document's page numbers show
         * on two pages or more, or worded as a page's number ("Page 1040").
         * A record's number, a date, a chapter's or a row's follow no page.
         */
        boolean follow(Cand a, Cand b) {
            Matcher x = DIGITS.matcher(a.line.text), y = DIGITS.matcher(b.line.text);
            while (x.find()) {
                if (!y.find()) return false;
                String s = x.group(), t = y.group();
                if (s.equals(t)) continue;
                if (s.length() > 9 || t.length() > 9) return false;
                long off = Long.parseLong(s) - a.ordinal;
                if (off != Long.parseLong(t) - b.ordinal) return false;
                if (off > 0 && offsets.getOrDefault("a" + off, Set.of()).size() < 2 && !worded(a.line.text, x.start(), x.end())) return false;
            }
            return !y.find();
        }

        /** True when the number at {@code start} … {@code end} of the text is worded as a page's: "Page 7", "p. 7", "7 of 12". */
        private static boolean worded(String text, int start, int end) {
            String t = text.toLowerCase(Locale.ROOT);
            return PAGE_WORD.matcher(t.substring(0, start)).find() || OF_PAGES.matcher(t).region(end, t.length()).lookingAt();
        }
    }

    /** True when the text is a number alone, in digits or roman numerals. */
    private static boolean bare(String text) {
        return norm(text).matches("#|" + roman());
    }

    /** The value of a roman numeral in lower case. */
    static int roman(String s) {
        int total = 0, prev = 0;
        for (int i = s.length() - 1; i >= 0; i--) {
            int v = "ivxlcdm".indexOf(s.charAt(i));
            v = v < 0 ? 0 : new int[] {1, 5, 10, 50, 100, 500, 1000}[v];
            total += v < prev ? -v : v;
            prev = Math.max(prev, v);
        }
        return total;
    }

    /**
     * Lines at a running head's place: the outermost line of a band, standing
     * well apart from the rest (nothing within one line height), short and not
     * set as a heading, at the same height in the same size and weight on
     * most pages (three at least), whatever its text, unless it repeats on
     * another page in numbers that follow no page (a record's number, a date).
     */
    private static void heads(List<List<Cand>> byPage, Numbers numbers, Predicate<Line> heading) {
        List<Cand> slots = new ArrayList<>();
        for (List<Cand> cands : byPage) {
            for (Cand c : cands) {
                if (c.zone != null && c.line.text.length() <= SHORT && !heading.test(c.line) && outermost(c, cands)) slots.add(c);
            }
        }
        if ((long) slots.size() * slots.size() > MAX_COMPARED) return;
        Map<String, List<Cand>> byText = new HashMap<>();
        for (Cand c : slots) byText.computeIfAbsent(c.zone + "|" + norm(c.line.text), k -> new ArrayList<>()).add(c);
        Set<Cand> records = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
        for (List<Cand> group : byText.values()) {
            for (int i = 0; i < group.size(); i++) {
                for (int j = i + 1; j < group.size(); j++) {
                    Cand a = group.get(i), b = group.get(j);
                    if (a.page != b.page && !numbers.follow(a, b)) {
                        records.add(a);
                        records.add(b);
                    }
                }
            }
        }
        for (Cand c : slots) {
            if (c.line.running != null || records.contains(c)) continue;
            Set<Integer> at = new HashSet<>();
            for (Cand o : slots) {
                if (o.zone.equals(c.zone) && Math.abs(o.line.y1 - c.line.y1) <= 1.5 && Math.abs(o.line.size - c.line.size) <= 0.5
                        && o.line.bold == c.line.bold) at.add(o.page);
            }
            if (at.size() >= 3 && most(at.size(), numbers.pages)) c.line.running = c.zone;
        }
    }

    /**
     * True when no other line of the page lies beyond the line, towards the
     * page's edge it faces, and none that is not on its row starts within one
     * line height on the other side.
     */
    private static boolean outermost(Cand c, List<Cand> cands) {
        Line l = c.line;
        boolean top = c.side.equals("Header");
        double h = Math.max(l.height(), 1);
        for (Cand o : cands) {
            Line x = o.line;
            if (x == l || sameRow(x, l)) continue;
            if (top ? x.y1 <= l.y0 + 0.5 || x.y0 < l.y1 + h : x.y0 >= l.y1 - 0.5 || x.y1 > l.y0 - h) return false;
        }
        return true;
    }

    /**
     * Which lines of the bands stand apart from the body text: no line of the
     * body starts within one line height below a header line (or ends within
     * one above a footer line), nor a line of the band that is itself not
     * apart (the rows of a table that goes on into the band). Also which
     * stand at the page's edge, no line but those of their row beyond them.
     */
    private static void apart(List<Cand> cands) {
        int n = cands.size();
        List<Cand> byTop = new ArrayList<>(cands), byFoot = new ArrayList<>(cands);
        byTop.sort(java.util.Comparator.comparingDouble(c -> c.line.y0));
        byFoot.sort(java.util.Comparator.comparingDouble(c -> c.line.y1));
        double[] tops = new double[n], feet = new double[n];
        for (int i = 0; i < n; i++) {
            tops[i] = byTop.get(i).line.y0;
            feet[i] = byFoot.get(i).line.y1;
        }
        long[] budget = {MAX_COMPARED / 50};
        // from the body outwards, so that what lies between a line and the body is known first
        for (int i = n - 1; i >= 0; i--) {
            Cand c = byTop.get(i);
            if (!"Header".equals(c.zone)) continue;
            Line l = c.line;
            double h = Math.max(l.height(), 1);
            c.apart = true;
            for (int k = from(tops, l.y1 - 0.5); k < n && tops[k] < l.y1 + h && c.apart; k++) c.apart = !joins(c, byTop.get(k), budget);
            c.edgemost = true;
            for (int k = 0; k < n && feet[k] <= l.y0 + 0.5 && c.edgemost; k++) c.edgemost = !beyond(c, byFoot.get(k), budget);
        }
        for (int i = 0; i < n; i++) {
            Cand c = byFoot.get(i);
            if (!"Footer".equals(c.zone)) continue;
            Line l = c.line;
            double h = Math.max(l.height(), 1);
            c.apart = true;
            for (int k = from(feet, l.y0 - h + 1e-9); k < n && feet[k] <= l.y0 + 0.5 && c.apart; k++) c.apart = !joins(c, byFoot.get(k), budget);
            c.edgemost = true;
            for (int k = n - 1; k >= 0 && tops[k] >= l.y1 - 0.5 && c.edgemost; k--) c.edgemost = !beyond(c, byTop.get(k), budget);
        }
    }

    /** The first index of the sorted values at or above {@code v}. */
    private static int from(double[] sorted, double v) {
        int lo = 0, hi = sorted.length;
        while (lo < hi) {
            int m = (lo + hi) >>> 1;
            if (sorted[m] < v) lo = m + 1;
            else hi = m;
        }
        return lo;
    }

    /** True when {@code o}, next to band line {@code c} on its body's side, ties it to the body: a body line, or one of the band not apart. */
    private static boolean joins(Cand c, Cand o, long[] budget) {
        if (--budget[0] < 0) return true;
        return o != c && (o.zone == null || !o.zone.equals(c.zone) || !o.apart);
    }

    /** True when {@code o}, beyond band line {@code c} towards the page's edge, is another line than those of its row. */
    private static boolean beyond(Cand c, Cand o, long[] budget) {
        if (--budget[0] < 0) return true;
        return o != c && !sameRow(o.line, c.line);
    }

    /**
     * The outermost line of a page beyond its bands, on either side, when it
     * stands apart from the rest ({@link #outermost}) and ends within the
     * outer fifth of the page ({@link #REACH}), with the lines of its row:
     * where a layout sets its headers and footers further in than the bands
     * reach (LaTeX's page number stands 1.5 to 2 inches above the foot of
     * the page). They run only as page numbers or the same mark on most
     * pages.
     */
    private static void beyond(List<Cand> cands, double height) {
        for (boolean top : new boolean[] {true, false}) {
            Cand first = null;
            for (Cand c : cands) {
                if (first == null || (top ? c.line.y0 < first.line.y0 : c.line.y1 > first.line.y1)) first = c;
            }
            if (first == null) return;
            int looked = 0;
            for (Cand c : cands) {
                Line l = c.line;
                if (c.side != null || c.content || c != first && !sameRow(l, first.line) || l.text.length() > SHORT) continue;
                if (top ? l.y0 >= REACH * height : l.y1 <= (1 - REACH) * height) continue;
                c.side(top ? "Header" : "Footer", height);
                c.apart = ++looked <= 50 && outermost(c, cands);
                if (!c.apart) c.side = null;
            }
        }
    }

    /**
     * The box around the body text of the document's pages (its text block):
     * their lines that are neither running nor repeated; null when there are none.
     */
    private static Box body(List<List<Cand>> byPage, Set<Line> repeated) {
        Box b = null;
        for (List<Cand> cands : byPage) {
            for (Cand c : cands) {
                if (c.line.running != null || repeated.contains(c.line)) continue;
                if (b == null) b = new Box() { };
                b.grow(c.line.x0, c.line.y0, c.line.x1, c.line.y1);
            }
        }
        return b;
    }

    /** True when the box stands left or right of the text block. */
    private static boolean beside(Box b, Box body) {
        return b.x1 <= body.x0 + 1 || b.x0 >= body.x1 - 1;
    }

    /** Images: of the same size at the same place in the bands of two or more pages, or the same picture at the same place on most pages. */
    private static void images(List<PageView> pages, int n, Box body) {
        List<Item> inBands = new ArrayList<>(), all = new ArrayList<>();
        for (int p = 0; p < pages.size(); p++) {
            PageView v = pages.get(p);
            if (v.lines.size() > MAX_LINES) continue;
            for (Box b : v.images) {
                String band = band(b, v.height);
                if (band != null) inBands.add(new Item(p, b, band + "|" + size(b), v.width));
                all.add(new Item(p, b, size(b), v.width));
            }
        }
        int[] count = samePlace(inBands, true);
        for (int i = 0; i < inBands.size(); i++) {
            Item it = inBands.get(i);
            if (count[i] >= 2) pages.get(it.page).runningImages.put(it.box, band(it.box, pages.get(it.page).height));
        }
        count = samePlace(all, true);
        List<Item> pictures = new ArrayList<>();
        for (int i = 0; i < all.size(); i++) {
            Item it = all.get(i);
            if (!most(count[i], n) || pages.get(it.page).runningImages.containsKey(it.box)) continue;
            String picture = pages.get(it.page).picture.apply(it.box);
            if (picture != null) pictures.add(new Item(it.page, it.box, picture, it.pageWidth));
        }
        count = samePlace(pictures, true);
        for (int i = 0; i < pictures.size(); i++) {
            Item it = pictures.get(i);
            if (most(count[i], n)) pages.get(it.page).runningImages.put(it.box, kind(it.box, body, pages.get(it.page).height));
        }
    }

    /** An image's size in whole points: images compared for their place are those of one size. */
    private static String size(Box b) {
        return Math.round(b.width()) + "x" + Math.round(b.height());
    }

    /** Where a running image stands against the text block: above it, below it, beside it, or over it. */
    private static String kind(Box b, Box body, double h) {
        if (body == null) {
            String band = band(b, h);
            return band == null ? "" : band;
        }
        if (b.y1 <= body.y0 + 1) return "Header";
        if (b.y0 >= body.y1 - 1) return "Footer";
        return beside(b, body) ? "" : "Watermark";
    }

    /** A line or an image of one page, with what must be equal for two to be the same item. */
    private static final class Item {
        final int page;
        final Box box;
        final String key;
        final double pageWidth;

        Item(int page, Box box, String key, double pageWidth) {
            this.page = page;
            this.box = box;
            this.key = key;
            this.pageWidth = pageWidth;
        }
    }

    /**
     * For each item, on how many pages an item with the same key stands at the
     * same place (its own page included): the same height, and the same left
     * edge, right edge or middle, or those of the facing page (mirrored); with
     * {@code sameSize}, the same width and height too.
     */
    private static int[] samePlace(List<Item> items, boolean sameSize) {
        int[] out = new int[items.size()];
        Map<String, List<Integer>> byKey = new HashMap<>();
        for (int i = 0; i < items.size(); i++) byKey.computeIfAbsent(items.get(i).key, k -> new ArrayList<>()).add(i);
        long compared = 0;
        for (List<Integer> group : byKey.values()) {
            compared += (long) group.size() * group.size();
            if (compared > MAX_COMPARED) break;
            for (int i : group) {
                Item a = items.get(i);
                Set<Integer> at = new HashSet<>();
                at.add(a.page);
                for (int j : group) {
                    Item b = items.get(j);
                    if (b.page != a.page && !at.contains(b.page) && samePlace(a, b, sameSize)) at.add(b.page);
                }
                out[i] = at.size();
            }
        }
        return out;
    }

    private static boolean samePlace(Item a, Item b, boolean sameSize) {
        Box p = a.box, q = b.box;
        double tol = sameSize ? PLACE : Math.max(PLACE, 0.25 * Math.min(p.height(), q.height()));
        if (Math.abs(p.y0 - q.y0) > tol && Math.abs(p.y1 - q.y1) > tol) return false;
        if (sameSize && (Math.abs(p.width() - q.width()) > PLACE || Math.abs(p.height() - q.height()) > PLACE)) return false;
        return aligned(p.x0, p.x1, q.x0, q.x1) || aligned(p.x0, p.x1, b.pageWidth - q.x1, b.pageWidth - q.x0);
    }

    private static boolean aligned(double a0, double a1, double b0, double b1) {
        return Math.abs(a0 - b0) <= PLACE || Math.abs(a1 - b1) <= PLACE || Math.abs((a0 + a1) - (b0 + b1)) <= 2 * PLACE;
    }
}
