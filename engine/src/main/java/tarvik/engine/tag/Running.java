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
 * rather than as part of it. It becomes a pagination artifact, where a
 * screen reader never reads it; so a line runs only on evidence that it is
 * pagination, and stays content where the evidence is short. That a block of
 * content repeats, as forms, notices and copies do, is no such evidence.
 *
 * <p>Headers and footers stand in the top or bottom eighth of a page (a line
 * that starts there and runs over the edge counts, unless it is set as a
 * heading). The evidence for such a line is one of these:
 * <ul>
 * <li>it is a page number of the document's numbering, apart from the body
 * text (no line ties it to it: a body line within one line height, or a line
 * of the band that is itself tied to the body, as the rows of a table that
 * goes on into the band are) or at the page's edge;
 * <li>it shows the pages' count, "Page 3/12" or "3 of 12", wherever it stands
 * in the band and whatever it says beside it (a printout's head);
 * <li>it recurs on most pages with a number that follows them ("Page 3"
 * recurs as "Page 4", a printout's head ends in its page's number; a
 * record's number, a date, a chapter's number, a section's "5.2" do not: see
 * {@link Numbers#follow});
 * <li>it shares its row with one of those, whatever its size (a typesetter's
 * head: the section's title beside the page number; a printout's file name
 * set larger than its text beside "Page 2/4");
 * <li>it is a mark ({@link #mark}: not long, not one of a block of lines, not
 * a form's blanks or a label in brackets, not as large as the document's
 * largest text) that recurs as the same mark on most pages: the same text in
 * the same size, weight and font, on the same line (as far from the page's
 * edge), apart from the body on one page at least or alone on its row at the
 * page's edge (a sheet's name over its table); a page and its copies (a form
 * printed twice) count once, unless the mark stands on every page ({@link
 * Copies}); the same words in another size or place (a title under a header
 * that repeats it) are content, while the same mark right above a title on
 * one page runs there too. A line apart from the body on a mark's row runs
 * with it;
 * <li>it is the outermost line of most pages at the same height in the same
 * style, whatever its text (a head that names the current section), unless
 * it is set as a heading, stands beside one or is a section's number.
 * </ul>
 * A line that runs only because it repeats (the last two) stands at the
 * page's edge: with content beyond it (a note under each page's heading) it
 * is content. The only text of a page is content whatever repeats.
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
    /** How far in one set smaller than the body text on all pages but one, or a page number, may reach (margin boxes in wide margins). */
    static final double WIDE = 0.25;
    /** Lines of a page looked at at most; a page with more has no running content found. */
    static final int MAX_LINES = 20_000;
    /** Items (lines or images) compared with one another in one document at most; beyond it no more is found to repeat. */
    static final long MAX_COMPARED = 50_000_000L;
    /** Length of a running text outside the bands at most. */
    static final int SHORT = 80;
    /** Length of a line that runs because it repeats at most: a sentence or two, not a paragraph's lines joined. */
    static final int MARK = 160;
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

    /** A set of the objects themselves, not of what they equal. */
    private static <T> Set<T> identitySet() {
        return java.util.Collections.newSetFromMap(new IdentityHashMap<>());
    }

    /** True when one box stands over the other, some of their widths shared. */
    private static boolean overLaps(Box a, Box b) {
        return Math.min(a.x1, b.x1) > Math.max(a.x0, b.x0);
    }

    /** A form's blanks: a line to write on ("Signed: ______") or a dotted leader running to it. */
    private static final Pattern BLANKS = Pattern.compile("_{3,}|(?:\\.\\s?){5,}");
    /** A label in brackets under a blank, such as "(signature)" and "(date)". */
    private static final Pattern LABEL = Pattern.compile("(?:\\s*\\([^()]*\\))+\\s*");

    /**
     * True when the line could be a mark that runs because it repeats: not
     * long ({@link #MARK}), on its own (not one of a block of lines), neither a form's blanks nor a
     * label in brackets, and not content whatever repeats. Notices, forms and
     * copies repeat too; only such a mark is evidence of pagination.
     */
    private static boolean mark(Cand c) {
        String t = c.line.text;
        return !c.content && !c.block && t.length() <= MARK && !BLANKS.matcher(t).find() && !LABEL.matcher(t).matches();
    }

    /** What is known of one line while it is looked at. */
    private static final class Cand {
        final Line line;
        final int page;
        /** The page's number among the document's pages, from 1 (a sheet shares it with the first page it carries). */
        final int ordinal;
        /** Set as large as the document's largest text, or the only text of its page: the page's content, whatever repeats. */
        final boolean content;
        /** The band it starts in, or null; null too for a line that is content whatever repeats. */
        final String zone;
        /** The band it starts in, whatever its size: a line of a page number's row runs with it. */
        final String band;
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
        /** One of a block of lines set one under the other (a notice, an address, a form's title block): no mark. */
        boolean block;
        /** No other line shares its row. */
        boolean alone;
        /** Beyond the bands and further in than {@link #REACH}. */
        boolean far;
        /** Running on evidence of pagination (a page number, a page count, their row), not only because it repeats. */
        boolean paged;

        Cand(Line line, int page, int ordinal, boolean content, String band, double height) {
            this.line = line;
            this.page = page;
            this.ordinal = ordinal;
            this.content = content;
            this.band = band;
            this.zone = content ? null : band;
            if (zone != null) side(zone, height);
        }

        void side(String s, double height) {
            side = s;
            edge = "Footer".equals(s) ? height - line.y1 : line.y0;
        }
    }

    /** Sets {@link Line#running} on running lines and fills each page's running images. */
    static void mark(List<PageView> pages, Predicate<Line> heading, Predicate<Line> larger, Predicate<Line> smaller) {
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
                cands.add(new Cand(l, p, v.sheet ? n + 1 : n, content, only ? null : zone(l, v.height, heading), v.height));
            }
            apart(cands);
            beyond(cands, v.height);
        }
        Numbers numbers = new Numbers(byPage, Math.max(n, 1));
        Copies copies = new Copies(byPage, pages);
        Set<Cand> numbered = identitySet(), sound = identitySet();
        Map<Cand, Set<Integer>> recurring = recurring(byPage, numbers, numbered, sound);
        Set<Cand> counts = pageCounts(byPage);
        // page numbers and page counts, the rows they stand in, and marks that recur on most pages
        for (List<Cand> cands : byPage) {
            for (Cand c : cands) {
                if (c.side == null && !counts.contains(c)) continue;
                Set<Integer> on = recurring.getOrDefault(c, Set.of());
                boolean most = copies.most(on);
                // a heading set larger than the body and numbered as its page is ("Part 2" opening page 2) is no page's number
                c.paged = counts.contains(c) || (c.zone == null || c.apart || c.edgemost) && numbers.pageNumber(c)
                        || most && numbered.contains(c) && !larger.test(c.line);
                // a mark right by the body at the page's edge, with others on its row, or further in than the outer
                // fifth, runs only when set smaller than the body on all pages but one
                boolean sure = sound.contains(c) && !c.far || copies.nearlyAll(on) && smaller.test(c.line);
                if (c.paged || mark(c) && most && sure) c.line.running = c.side != null ? c.side : c.band;
            }
            for (Cand c : cands) {
                if (c.band == null && c.side == null || c.line.running != null) continue;
                for (Cand o : cands) {
                    if (o.line.running == null || !o.line.sameRow(c.line)) continue;
                    // a page number's row runs whatever its lines' size (a printout's file name beside "Page 2/4"),
                    // a mark's row only with lines that could be marks themselves
                    if (o.paged && o.line.running.equals(c.band != null ? c.band : c.side)) {
                        c.line.running = o.line.running;
                        c.paged = true;
                    } else if (c.apart && mark(c) && o.line.running.equals(c.side)) {
                        c.line.running = c.side;
                    }
                }
            }
        }
        heads(byPage, numbers, copies, heading);
        for (List<Cand> cands : byPage) atTheEdge(cands);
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
        Set<Line> repeated = identitySet();
        int[] count = samePlace(texts, false);
        for (int i = 0; i < texts.size(); i++) if (most(count[i], n)) repeated.add((Line) texts.get(i).box);
        Box body = body(byPage, repeated);
        for (Item t : texts) {
            if (repeated.contains(t.box) && body != null && beside(t.box, body)) ((Line) t.box).running = "";
        }
        images(pages, n, body);
    }

    /** A page's number worded as one ("Page 3", "Page 3 of 12", "p. 3/12") or counted against the pages ("3 of 12", "3/12"). */
    private static final Pattern COUNT = Pattern.compile(
            "(?:\\b(?:page|p\\.|pg\\.?|seite|p\u00e1gina|pagina)\\s*([0-9]{1,6})(?:\\s*(?:of|/|von|de|sur)\\s*([0-9]{1,6}))?"
                    + "|(?<![0-9./,])([0-9]{1,6})\\s*(?:of|/|von|de|sur)\\s*([0-9]{1,6}))(?![0-9./,])", Pattern.CASE_INSENSITIVE);

    /**
     * Lines of the bands (whatever their size, apart from the body or not)
     * that show the pages' count where a printout's head or foot does:
     * "Page 3/12" or "3 of 12" inside a line that recurs, its digits aside,
     * on other pages, with numbers that differ from page to page and one
     * count they never exceed; on a one-page document the line alone.
     */
    private static Set<Cand> pageCounts(List<List<Cand>> byPage) {
        Map<String, List<Cand>> groups = new HashMap<>();
        Map<Cand, long[]> shown = new IdentityHashMap<>();
        int pages = 0;
        for (List<Cand> cands : byPage) {
            if (!cands.isEmpty()) pages++;
            for (Cand c : cands) {
                String band = c.band != null ? c.band : c.side;
                if (band == null || c.line.text.length() > 4 * SHORT) continue;
                Matcher m = COUNT.matcher(c.line.text);
                if (!m.find()) continue;
                String n = m.group(1) != null ? m.group(1) : m.group(3), of = m.group(1) != null ? m.group(2) : m.group(4);
                long[] v = {Long.parseLong(n), of == null ? -1 : Long.parseLong(of)};
                if (v[1] >= 0 && v[0] > v[1]) continue;
                shown.put(c, v);
                groups.computeIfAbsent(band + "|" + norm(c.line.text), k -> new ArrayList<>()).add(c);
            }
        }
        Set<Cand> out = identitySet();
        for (List<Cand> group : groups.values()) {
            Set<Integer> on = new HashSet<>();
            Set<Long> numbers = new HashSet<>(), counts = new HashSet<>();
            for (Cand c : group) {
                on.add(c.page);
                numbers.add(shown.get(c)[0]);
                counts.add(shown.get(c)[1]);
            }
            if (counts.size() == 1 && (numbers.size() >= 2 && on.size() >= 2 || pages == 1 && !counts.contains(-1L))) out.addAll(group);
        }
        return out;
    }

    /**
     * Headers and footers stand at the page's edge: a line found running for
     * no other evidence than that it repeats (not a page number, a count or
     * a line of their row) becomes content again when a line that is not
     * running stands beyond it towards the edge (a note under each page's
     * heading); looked at from the edge inwards, so that a line made content
     * again holds the lines within it.
     */
    private static void atTheEdge(List<Cand> cands) {
        List<Cand> heads = new ArrayList<>(), feet = new ArrayList<>();
        for (Cand c : cands) {
            if (c.line.running == null || c.paged) continue;
            if (c.line.running.equals("Header")) heads.add(c);
            else if (c.line.running.equals("Footer")) feet.add(c);
        }
        if (heads.isEmpty() && feet.isEmpty()) return;
        long[] budget = {MAX_COMPARED / 50};
        heads.sort(java.util.Comparator.comparingDouble(c -> c.line.y0));
        feet.sort(java.util.Comparator.comparingDouble(c -> -c.line.y1));
        for (boolean top : new boolean[] {true, false}) {
            for (Cand c : top ? heads : feet) {
                for (Cand o : cands) {
                    if (--budget[0] < 0) return;
                    if (o.line.running == null && (top ? o.line.y1 <= c.line.y0 + 0.5 : o.line.y0 >= c.line.y1 - 0.5)) {
                        c.line.running = null;
                        break;
                    }
                }
            }
        }
    }

    /**
     * The lines with a side that recur as the same mark on other pages, each
     * with the pages it stands on so (its own included): two lines of one
     * side and one text (digits aside) on two pages are the same mark when
     * {@link #sameMark} holds, the numbers they differ in follow their pages
     * ({@link Numbers#follow}) and one of them stands apart from the body (a
     * header right above a title is the same mark as on the other pages when
     * it stands at the page's edge), or both stand at the page's edge in
     * the bands alone on their rows (a sheet's name close over its table):
     * those go into
     * {@code sound}; two at the page's edge, right by the body and with
     * others on their row, recur too (margin boxes by the text). The lines that
     * recur so with a number that follows the pages (a printout's head
     * ending in its page's number) go into {@code numbered}: as page numbers
     * do, they run on most pages whatever else they are.
     */
    private static Map<Cand, Set<Integer>> recurring(List<List<Cand>> byPage, Numbers numbers, Set<Cand> numbered, Set<Cand> sound) {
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
                    if (++compared > MAX_COMPARED) return at;
                    Cand b = group.get(j);
                    if (b.page != a.page && (a.apart || b.apart || a.edgemost && b.edgemost) && sameMark(a.line, b.line, a.edge, b.edge)) {
                        int follows = numbers.numbered(a, b);
                        if (follows < 0) continue;
                        if (a.apart || b.apart || a.alone && b.alone && a.zone != null && b.zone != null) {
                            sound.add(a);
                            sound.add(b);
                        }
                        if (follows > 0) {
                            numbered.add(a);
                            numbered.add(b);
                        }
                        at.computeIfAbsent(a, k -> new HashSet<>(Set.of(a.page))).add(b.page);
                        at.computeIfAbsent(b, k -> new HashSet<>(Set.of(b.page))).add(a.page);
                    }
                }
            }
        }
        return at;
    }

    /**
     * Pages that are copies of one another, as a form printed twice is: most
     * of their body (the lines outside the bands) stands on both, the same
     * text at the same place. What copies share repeats because the page does,
     * so a page and its copies count once when a mark's pages are counted,
     * unless the mark stands on every page (a catalogue of one product a page
     * under its running header).
     */
    static final class Copies {
        /** Pages of a document looked at for copies at most. */
        static final int MAX_COPIES = 1000;
        private final List<List<Cand>> byPage;
        private final List<PageView> shown;
        /** Each view's class: the lowest view it is a copy of; null until a mark's pages are first counted. */
        private int[] of;
        /** Classes of the document's pages, and its pages (sheets that carry pages aside). */
        private int count, pages;

        Copies(List<List<Cand>> byPage, List<PageView> shown) {
            this.byPage = byPage;
            this.shown = shown;
        }

        /** Finds the copies: only a document with a line that repeats is looked at. */
        private void look() {
            int views = byPage.size();
            of = new int[views];
            for (int p = 0; p < views; p++) of[p] = p;
            Map<String, List<Integer>> where = new HashMap<>();
            int[] body = new int[views];
            for (int p = 0; p < views; p++) {
                Set<String> keys = new HashSet<>();
                for (Cand c : byPage.get(p)) {
                    if (c.band != null || c.side != null) continue;
                    body[p]++;
                    keys.add(c.line.text + "|" + Math.round(c.line.x0 / 2) + "|" + Math.round(c.line.y0 / 2) + "|" + Math.round(c.line.size));
                }
                for (String k : keys) where.computeIfAbsent(k, x -> new ArrayList<>()).add(p);
            }
            // the lines each pair of pages shares (a longer document is not looked at for copies)
            int[] shared = views <= MAX_COPIES ? new int[views * views] : null;
            long compared = 0;
            for (List<Integer> on : where.values()) {
                if (shared == null) break;
                compared += (long) on.size() * on.size();
                if (compared > MAX_COMPARED / 10) {
                    shared = null;
                    break;
                }
                for (int i = 0; i < on.size(); i++) {
                    for (int j = i + 1; j < on.size(); j++) shared[on.get(i) * views + on.get(j)]++;
                }
            }
            for (int a = 0; shared != null && a < views; a++) {
                for (int b = a + 1; b < views; b++) {
                    int both = shared[a * views + b];
                    if (both >= 3 && 3 * both >= 2 * Math.max(body[a], body[b])) join(a, b);
                }
            }
            Set<Integer> classes = new HashSet<>();
            int n = 0;
            for (int p = 0; p < views; p++) {
                if (shown.get(p).sheet) continue;
                classes.add(find(p));
                n++;
            }
            count = Math.max(classes.size(), 1);
            pages = Math.max(n, 1);
        }

        private int find(int p) {
            while (of[p] != p) p = of[p] = of[of[p]];
            return p;
        }

        private void join(int a, int b) {
            a = find(a);
            b = find(b);
            if (a != b) of[Math.max(a, b)] = Math.min(a, b);
        }

        /** True when the views are all the document's pages but one at most, and it has three or more, copies counted once. */
        boolean nearlyAll(Set<Integer> views) {
            return classes(views) >= count - 1 && count >= 3;
        }

        /** True when the views are most pages of the document, copies counted once, or every page of it. */
        boolean most(Set<Integer> views) {
            if (views.size() < 2) return false;
            return Running.most(classes(views), count) || views.size() == pages && pages >= 2;
        }

        /** How many classes of copies the views fall into. */
        private int classes(Set<Integer> views) {
            if (of == null) look();
            Set<Integer> classes = new HashSet<>();
            for (int p : views) classes.add(find(p));
            return classes.size();
        }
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
            return numbered(a, b) >= 0;
        }

        /**
         * {@link #follow} told apart: -1 when the numbers of the two lines do
         * not follow their pages, 0 when they are the same, 1 when they differ
         * as the pages do (a printout's head ending in its page's number).
         */
        int numbered(Cand a, Cand b) {
            Matcher x = DIGITS.matcher(a.line.text), y = DIGITS.matcher(b.line.text);
            int out = 0;
            while (x.find()) {
                if (!y.find()) return -1;
                String s = x.group(), t = y.group();
                if (s.equals(t)) continue;
                if (s.length() > 9 || t.length() > 9) return -1;
                // a part of a section's number ("5.2" on one page, "5.3" on the next) follows no page
                if (dotted(a.line.text, x.start(), x.end()) || dotted(b.line.text, y.start(), y.end())) return -1;
                long off = Long.parseLong(s) - a.ordinal;
                if (off != Long.parseLong(t) - b.ordinal) return -1;
                if (off > 0 && offsets.getOrDefault("a" + off, Set.of()).size() < 2 && !worded(a.line.text, x.start(), x.end())) return -1;
                out = 1;
            }
            return y.find() ? -1 : out;
        }

        /** True when the number at {@code start} … {@code end} of the text is one part of a dotted number ("5.2", "1.4.3"). */
        private static boolean dotted(String text, int start, int end) {
            boolean before = start >= 2 && text.charAt(start - 1) == '.' && Character.isDigit(text.charAt(start - 2));
            boolean after = end + 1 < text.length() && text.charAt(end) == '.' && Character.isDigit(text.charAt(end + 1));
            return before || after;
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
     * A section's number ("5.2") and a line beside a heading stand at such a
     * place only to be counted there: a page that each section opens begins
     * with its heading, not a head.
     */
    private static void heads(List<List<Cand>> byPage, Numbers numbers, Copies copies, Predicate<Line> heading) {
        List<Cand> slots = new ArrayList<>();
        for (List<Cand> cands : byPage) {
            for (Cand c : cands) {
                if (c.zone != null && mark(c) && c.line.text.length() <= SHORT && !heading.test(c.line) && outermost(c, cands)) slots.add(c);
            }
        }
        if ((long) slots.size() * slots.size() > MAX_COMPARED) return;
        Map<String, List<Cand>> byText = new HashMap<>();
        for (Cand c : slots) byText.computeIfAbsent(c.zone + "|" + norm(c.line.text), k -> new ArrayList<>()).add(c);
        Set<Cand> records = identitySet();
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
            // a section's number beside its title (on a page each section opens) holds the place of no head
            if (c.line.running != null || records.contains(c) || DOTTED.matcher(c.line.text).matches() || besideHeading(c, byPage.get(c.page), heading)) continue;
            Set<Integer> at = new HashSet<>();
            for (Cand o : slots) {
                if (o.zone.equals(c.zone) && Math.abs(o.line.y1 - c.line.y1) <= 1.5 && Math.abs(o.line.size - c.line.size) <= 0.5
                        && o.line.bold == c.line.bold) at.add(o.page);
            }
            if (at.size() >= 3 && copies.most(at)) c.line.running = c.zone;
        }
    }

    private static final Pattern DOTTED = Pattern.compile("[0-9]+(?:\\.[0-9]+)+\\.?");

    /** True when a line set as a heading shares the line's row (a section's number beside its title). */
    private static boolean besideHeading(Cand c, List<Cand> cands, Predicate<Line> heading) {
        for (Cand o : cands) if (o != c && o.line.sameRow(c.line) && heading.test(o.line)) return true;
        return false;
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
            if (x == l || x.sameRow(l)) continue;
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
            c.block = stacked(c, byTop, tops, byFoot, feet, budget);
            c.alone = aloneOnRow(c, byTop, tops, budget);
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
            c.block = stacked(c, byTop, tops, byFoot, feet, budget);
            c.alone = aloneOnRow(c, byTop, tops, budget);
        }
    }

    /** True when no other line shares the line's row. */
    private static boolean aloneOnRow(Cand c, List<Cand> byTop, double[] tops, long[] budget) {
        Line l = c.line;
        for (int k = from(tops, l.y0 - 3 * l.height()); k < tops.length && tops[k] < l.y1; k++) {
            if (--budget[0] < 0) return false;
            Line o = byTop.get(k).line;
            if (o != l && o.sameRow(l)) return false;
        }
        return true;
    }

    /**
     * True when another line set alike ({@link #alike}) and aligned with it
     * (on the left, the right or the middle), alone on its row, stands over or
     * under it within one line height: the two are lines of one block (a
     * notice; not a header right above a title, a letterhead's name over the
     * running head, nor a sheet's name centred over a row of its table).
     */
    private static boolean stacked(Cand c, List<Cand> byTop, double[] tops, List<Cand> byFoot, double[] feet, long[] budget) {
        Line l = c.line;
        double h = Math.max(l.height(), 1);
        for (int k = from(tops, l.y1 - 0.5); k < tops.length && tops[k] < l.y1 + h; k++) {
            if (--budget[0] < 0) return true;
            Cand o = byTop.get(k);
            if (o != c && inBlock(c, o) && aloneOnRow(o, byTop, tops, budget)) return true;
        }
        for (int k = from(feet, l.y0 - h + 1e-9); k < feet.length && feet[k] <= l.y0 + 0.5; k++) {
            if (--budget[0] < 0) return true;
            Cand o = byFoot.get(k);
            if (o != c && inBlock(c, o) && aloneOnRow(o, byTop, tops, budget)) return true;
        }
        return false;
    }

    /** True when {@code o}, another line beside the line within one line height, could be a line of its block. */
    private static boolean inBlock(Cand c, Cand o) {
        return !o.line.sameRow(c.line) && alike(o.line, c.line) && aligned(o.line.x0, o.line.x1, c.line.x0, c.line.x1);
    }

    /** True when two lines are set alike: in one size (within a tenth; a fifth when recognised), of one weight or not. */
    private static boolean alike(Line a, Line b) {
        return Math.abs(a.size - b.size) <= (a.ocr || b.ocr ? 0.2 : 0.1) * Math.max(a.size, b.size);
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
        return o != c && !o.line.sameRow(c.line);
    }

    /**
     * The outermost line of a page beyond its bands, on either side, when it
     * ends within the outer fifth of the page ({@link #REACH}; a quarter,
     * {@link #WIDE}, for a line set smaller than the body), with the lines of
     * its row: where a layout sets its headers and footers further in than the
     * bands reach (LaTeX's page number stands 1.5 to 2 inches above the foot
     * of the page, a page's margin boxes in margins of 7 cm stand right by its
     * text). They run only as page numbers or page counts, or the same mark
     * on most pages; a mark right by the text, not apart from it ({@link
     * #outermost}), or beyond the outer fifth only when it is set smaller than
     * the body and stands on all pages but one.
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
                if (c.side != null || c.content || c != first && !l.sameRow(first.line) || l.text.length() > SHORT) continue;
                if (top ? l.y0 >= WIDE * height : l.y1 <= (1 - WIDE) * height) continue;
                if (++looked > 50) break;
                c.far = top ? l.y0 >= REACH * height : l.y1 <= (1 - REACH) * height;
                c.side(top ? "Header" : "Footer", height);
                c.apart = outermost(c, cands);
                c.edgemost = true;
                c.alone = cands.stream().noneMatch(o -> o != c && o.line.sameRow(c.line));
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
