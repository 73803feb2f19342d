package tarvik.engine.tag;

import java.util.ArrayList;
import java.util.Comparator;
import java.util.IdentityHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.font.PDFont;
import tarvik.engine.EngineException;
import tarvik.engine.edit.ContentTokens;
import tarvik.engine.edit.Contents;
import tarvik.engine.edit.EditDocument;
import tarvik.engine.pdf.ContentScanner;
import tarvik.engine.pdf.PageGeometry;
import tarvik.engine.tag.Blocks.ListBlock;
import tarvik.engine.tag.Blocks.Para;
import tarvik.engine.tag.Figures.Figure;
import tarvik.engine.tag.Figures.Graphic;
import tarvik.engine.tag.Lines.Box;
import tarvik.engine.tag.Lines.Frag;
import tarvik.engine.tag.Lines.Line;
import tarvik.engine.tag.Tables.Table;

/**
 * Tags pages from their content: reads each page's painting, lays its text
 * out in lines, finds running headers and footers, tables, figures and
 * annotations, puts everything in reading order, groups lines into headings,
 * paragraphs and lists, and builds the structure elements. Then it wraps the
 * page content in marked content with MCIDs, appends the invisible text layer
 * to pages that are given one, and leaves everything else as an artifact.
 */
final class Tagger {
    /** An annotation placed in the reading order. */
    static final class Annot extends Box {
        final COSDictionary dict;
        final String role;
        double order = Double.MAX_VALUE;
        /** Its /Rect in user space {x0, y0, x1, y1}, or null when it has none. */
        double[] rect;

        Annot(COSDictionary dict, String role) {
            this.dict = dict;
            this.role = role;
        }
    }

    /** Everything known about one page being tagged. */
    static final class PageWork {
        final int number;
        final PDPage page;
        final COSDictionary dict;
        final PageGeometry geo;
        final double width, height;
        /** Text sizes are divided by it: the scale at which a form shown as a page of its own is drawn (see {@link IncludedForms#regions}). */
        final double scale;
        ContentScanner.Result scan;
        byte[] data;
        List<ContentTokens.Op> ops;
        ContentUnits units;
        /** Forms drawn once whose own content is marked as the page's, each with its units (see {@link IncludedForms#open}). */
        final List<ContentUnits> forms = new ArrayList<>();
        /** The forms the page content draws, as its scan found them. */
        IncludedForms.Recorder drawn;
        boolean hasText;
        /** The text-layer lines, one unit each, in the order given. */
        final List<Unit> layer = new ArrayList<>();
        final List<Frag> frags = new ArrayList<>();
        final Map<Unit, List<Frag>> fragsOf = new IdentityHashMap<>();
        final List<Graphic> graphics = new ArrayList<>();
        /** Forms drawn by one {@code Do} whose content is a drawing or a picture (also in {@link #graphics}; see {@link IncludedForms}). */
        final List<Graphic> included = new ArrayList<>();
        List<Box> rules = List.of();
        /** Level rules and small pictures that a line of text may run across (see {@link Lines#inline}). */
        List<Box> bridges = List.of();
        /** The level rules among the paths it paints (see {@link Tagger#rules}), until {@link #bridges} are found. */
        List<Box> paths = List.of();
        /** The gutter between two columns, {start, end} of x (see {@link Lines#build(List, double, List, double[])}), or null. */
        double[] gutter;
        final List<Annot> annots = new ArrayList<>();
        List<Line> lines = new ArrayList<>();
        List<Line> allLines;
        List<Table> tables = new ArrayList<>();
        List<Figure> figures = new ArrayList<>();
        Running.PageView view;
        /** The page's blocks in reading order: paragraphs, lists, tables, figures, annotations. */
        final List<Object> blocks = new ArrayList<>();
        final List<Annot> deferredLinks = new ArrayList<>();

        PageWork(int number, PDPage page) {
            this(number, page, PageGeometry.of(page), 1);
        }

        /** A part of page {@code main} shown as a page of its own through {@code geo}: what a form drawn once there shows. */
        PageWork(PageWork main, PageGeometry geo, double scale) {
            this(main.number, main.page, geo, scale);
            scan = main.scan;
            drawn = main.drawn;
            data = main.data;
            ops = main.ops;
            units = ContentUnits.of(List.of(), List.of(), null);
            units.data = data;
            units.ops = ops;
        }

        private PageWork(int number, PDPage page, PageGeometry geo, double scale) {
            this.number = number;
            this.page = page;
            this.dict = page.getCOSObject();
            this.geo = geo;
            this.scale = scale;
            this.width = geo.displayWidth();
            this.height = geo.displayHeight();
        }

        boolean ocr() {
            return !layer.isEmpty();
        }
    }

    final EditDocument ed;
    final Order.Mode mode;
    final List<PageWork> pages = new ArrayList<>();
    final Elem document = new Elem("Document");
    LayerFont font;
    final Set<String> fontNames = new LinkedHashSet<>();
    private double counter;
    /** Headings and contents entries with their text, in reading order. */
    private final Map<Elem, String> headings = new java.util.LinkedHashMap<>(), entries = new java.util.LinkedHashMap<>();
    private final Set<COSDictionary> seen = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
    private final IncludedForms forms = new IncludedForms();
    /** The page whose elements are being built. */
    private PageWork building;
    /** Per XObject: a digest of its data (see {@link #picture}). */
    private final Map<org.apache.pdfbox.cos.COSStream, String> digests = new IdentityHashMap<>();

    Tagger(EditDocument ed, Order.Mode mode) {
        this.ed = ed;
        this.mode = mode;
    }

    // ---------------------------------------------------------------- reading

    /**
     * Reads one page; {@code ocrLines} (or null) become its text layer when the
     * page has no text of its own. Null for a page dictionary the page tree
     * lists a second time: it was read already.
     */
    PageWork read(int number, PDPage page, List<OcrPages.Line> ocrLines) throws EngineException {
        if (!seen.add(page.getCOSObject())) return null;
        PageWork w = new PageWork(number, page);
        tarvik.engine.pdf.ContentBudget budget = tarvik.engine.pdf.ContentBudget.of(ed.doc);
        w.drawn = forms.recorder();
        w.scan = ContentScanner.scanWithForms(page, budget, w.drawn);
        if (w.scan.truncated) {
            throw new EngineException("Page " + number + " cannot be tagged: its content could not be read in full ("
                    + (budget.exhausted() ? budget.reason() : w.scan.problem) + ")");
        }
        w.data = Contents.pageBytes(w.dict);
        w.ops = ContentTokens.parse(w.data);
        if (w.ops.size() != w.scan.ops.size()) throw mismatch(number);
        for (int i = 0; i < w.ops.size(); i++) if (!w.ops.get(i).op.equals(w.scan.ops.get(i).name)) throw mismatch(number);
        w.units = ContentUnits.of(w.scan);
        w.units.data = w.data;
        w.units.ops = w.ops;
        for (ContentScanner.Paint p : w.scan.paints) if (p.kind == ContentScanner.Kind.TEXT) w.hasText = true;
        rules(w, w.scan.paints);
        units(w, w.units);
        if (ocrLines != null && !w.hasText) {
            double[] sizes = OcrPages.sizes(ocrLines, w.width, w.height);
            for (int i = 0; i < ocrLines.size(); i++) {
                OcrPages.Line l = ocrLines.get(i);
                Unit u = new Unit(l);
                w.layer.add(u);
                addFrag(w, new Frag(u, l.x * w.width, l.y * w.height, (l.x + l.w) * w.width, (l.y + l.h) * w.height, l.text, sizes[i], false));
            }
        }
        readAnnotations(w);
        pages.add(w);
        return w;
    }

    /** The page's rules (lines that part text) among the paths of {@code paints}. */
    static void rules(PageWork w, List<ContentScanner.Paint> paints) {
        List<Box> paths = new ArrayList<>();
        for (ContentScanner.Paint p : paints) {
            double[] b = p.kind == ContentScanner.Kind.PATH ? display(w, p) : null;
            if (b != null && paths.size() < 100_000) {
                Graphic g = new Graphic(null, false);
                g.grow(b[0], b[1], b[2], b[3]);
                paths.add(g);
            }
        }
        w.rules = Lines.rules(paths);
        w.paths = Lines.inline(paths, List.of()); // only the level rules are kept until the figures are known
    }

    /** The level rules and small pictures of page {@code w} that a line of its text may run across, once its figures are known. */
    private static void bridges(PageWork w) {
        List<Box> pictures = new ArrayList<>();
        for (Graphic g : w.graphics) if (g.image || g.shape) pictures.add(g);
        w.bridges = Lines.inline(w.paths, pictures);
        w.paths = List.of();
    }

    /** Adds the units of {@code cu} to the page: text units as fragments of its text, the others as graphics. */
    void units(PageWork w, ContentUnits cu) {
        for (Unit u : cu.units) {
            boolean text = u.hasKind(ContentScanner.Kind.TEXT);
            Graphic g = text ? null : new Graphic(u, u.hasKind(ContentScanner.Kind.IMAGE));
            for (ContentScanner.Paint p : u.paints) {
                double[] b = display(w, p);
                if (b == null) continue;
                if (g != null) {
                    g.grow(b[0], b[1], b[2], b[3]);
                } else if (p.kind == ContentScanner.Kind.TEXT) {
                    double size = p.fontSize > 0 && Double.isFinite(p.fontSize) ? p.fontSize / w.scale : (b[3] - b[1]) / 1.05;
                    Frag f = new Frag(u, b[0], b[1], b[2], b[3], p.text.toString(), size, Lines.bold(p.font));
                    if (p.font != null) {
                        f.font = baseName(p.font);
                        fontNames.add(f.font);
                    }
                    addFrag(w, f);
                }
            }
            if (g != null && g.x0 <= g.x1) {
                g.shape = !g.image && drawnShape(cu.ops, u);
                w.graphics.add(g);
            }
        }
    }

    /**
     * True when a path unit draws more than upright and level strokes and
     * rectangles: a curve (a circle, an arc, a rounded corner) or a slanted
     * segment (an arrow, a plotted line). Table rules, underlines, frames and
     * boxes behind text never do; diagrams and charts nearly always do.
     */
    static boolean drawnShape(List<ContentTokens.Op> ops, Unit u) {
        return drawnShape(ops, u.first, u.last);
    }

    /** {@link #drawnShape(List, Unit)} of the path drawn by operators {@code first} … {@code last} of {@code ops}. */
    static boolean drawnShape(List<ContentTokens.Op> ops, int first, int last) {
        double cx = Double.NaN, cy = Double.NaN;
        for (int i = Math.max(0, first); i <= last && i < ops.size(); i++) {
            ContentTokens.Op op = ops.get(i);
            switch (op.op) {
                case "c": case "v": case "y":
                    return true;
                case "m":
                    cx = number(op, 0);
                    cy = number(op, 1);
                    break;
                case "l": {
                    double x = number(op, 0), y = number(op, 1);
                    if (Math.abs(x - cx) > 0.5 && Math.abs(y - cy) > 0.5) return true;
                    cx = x;
                    cy = y;
                    break;
                }
                default:
                    break;
            }
        }
        return false;
    }

    private static double number(ContentTokens.Op op, int i) {
        Object o = i < op.operands.size() ? op.operands.get(i) : null;
        return o instanceof Number ? ((Number) o).doubleValue() : Double.NaN;
    }

    /**
     * What tells the picture a graphic draws from another, for running
     * images: a digest of the data of the one XObject (or inline image) it
     * draws, so that the same picture embedded twice is one; else its size in
     * pixels. Null when it draws none.
     */
    private String picture(PageWork w, Graphic g) {
        Unit u = g.unit;
        if (u == null || u.first < 0 || u.in == null || u.in.ops == null || u.in.data == null) return null;
        // the unit's own content: the page's, or that of a form opened as the page's
        List<ContentTokens.Op> ops = u.in.ops;
        byte[] data = u.in.data;
        String found = null;
        for (int i = u.first; i <= u.last && i < ops.size(); i++) {
            ContentTokens.Op op = ops.get(i);
            String d = null;
            if (op.op.equals("BI")) {
                d = digest(new java.io.ByteArrayInputStream(data, op.start, Math.max(0, Math.min(op.end, data.length) - op.start)));
            } else if (op.op.equals("Do") && op.operand(0) instanceof ContentTokens.Name) {
                COSDictionary res = resources(w, u.in.visit);
                COSBase xo = res == null ? null : res.getDictionaryObject(COSName.XOBJECT);
                COSBase x = xo instanceof COSDictionary ? ((COSDictionary) xo).getDictionaryObject(COSName.getPDFName(((ContentTokens.Name) op.operand(0)).value)) : null;
                if (x instanceof org.apache.pdfbox.cos.COSStream) d = digests.computeIfAbsent((org.apache.pdfbox.cos.COSStream) x, Tagger::digest);
            } else {
                continue;
            }
            if (d == null || found != null) return pixels(u);
            found = d;
        }
        return found != null ? found : pixels(u);
    }

    /** The resources of the content of form drawing {@code v} (the page's for null): a form without its own has those of what draws it. */
    private static COSDictionary resources(PageWork w, ContentScanner.Visit v) {
        for (; v != null; v = v.parent) {
            if (v.form.getDictionaryObject(COSName.RESOURCES) instanceof COSDictionary) return (COSDictionary) v.form.getDictionaryObject(COSName.RESOURCES);
        }
        org.apache.pdfbox.pdmodel.PDResources res = w.page.getResources();
        return res == null ? null : res.getCOSObject();
    }

    /** The size in pixels of the images a unit paints, or null when it paints none. */
    private static String pixels(Unit u) {
        StringBuilder sb = new StringBuilder();
        for (ContentScanner.Paint p : u.paints) if (p.kind == ContentScanner.Kind.IMAGE) sb.append(p.imageWidth).append('x').append(p.imageHeight).append(' ');
        return sb.length() == 0 ? null : "px " + sb;
    }

    private static String digest(org.apache.pdfbox.cos.COSStream s) {
        try (java.io.InputStream in = s.createRawInputStream()) {
            return digest(in);
        } catch (java.io.IOException | RuntimeException e) {
            return null;
        }
    }

    /** A digest of at most 64 MiB of the data, with its length; null when it cannot be read. */
    private static String digest(java.io.InputStream in) {
        try {
            java.security.MessageDigest md = java.security.MessageDigest.getInstance("SHA-256");
            byte[] buf = new byte[65536];
            long total = 0;
            for (int n; total < (64L << 20) && (n = in.read(buf)) > 0; total += n) md.update(buf, 0, n);
            return total + ":" + java.util.HexFormat.of().formatHex(md.digest());
        } catch (java.io.IOException | java.security.NoSuchAlgorithmException | RuntimeException e) {
            return null;
        }
    }

    private static EngineException mismatch(int page) {
        return new EngineException("The content of page " + page + " could not be matched operator by operator; nothing was changed");
    }

    private static void addFrag(PageWork w, Frag f) {
        w.frags.add(f);
        w.fragsOf.computeIfAbsent(f.unit, k -> new ArrayList<>()).add(f);
    }

    /**
     * A painting's box on the page as shown, in points from the top left, cut to the
     * clipping region it is painted through; null when it is off the page or clipped away.
     */
    static double[] display(PageWork w, ContentScanner.Paint p) {
        if (!p.hasBounds()) return null;
        if (p.clip == null) return display(w, p.x0, p.y0, p.x1, p.y1);
        double x0 = Math.max(p.x0, p.clip.getMinX()), y0 = Math.max(p.y0, p.clip.getMinY());
        double x1 = Math.min(p.x1, p.clip.getMaxX()), y1 = Math.min(p.y1, p.clip.getMaxY());
        if (!(x0 <= x1 && y0 <= y1)) return null;
        return display(w, x0, y0, x1, y1);
    }

    /** A user-space rectangle's box on the page as shown, in points from the top left, or null when it is off the page. */
    static double[] display(PageWork w, double x0, double y0, double x1, double y1) {
        double[] n = w.geo.normBox(x0, y0, x1, y1);
        if (n == null) return null;
        return new double[] {n[0] * w.width, n[1] * w.height, (n[0] + n[2]) * w.width, (n[1] + n[3]) * w.height};
    }

    private static String baseName(PDFont f) {
        String n = f.getName();
        if (n == null) return "unnamed font";
        int plus = n.indexOf('+');
        return plus == 6 ? n.substring(7) : n;
    }

    /** The annotations that belong in the structure: links, widgets and the rest, not hidden, popups or printer's marks. */
    private void readAnnotations(PageWork w) {
        COSBase a = w.dict.getDictionaryObject(COSName.ANNOTS);
        if (!(a instanceof COSArray)) return;
        COSArray arr = (COSArray) a;
        for (int i = 0; i < arr.size() && i < 10_000; i++) {
            COSBase o = arr.getObject(i);
            if (!(o instanceof COSDictionary)) continue;
            COSDictionary d = (COSDictionary) o;
            if (d.containsKey(COSName.STRUCT_PARENT)) continue; // already in a structure that stays
            String sub = d.getNameAsString(COSName.SUBTYPE);
            if (sub == null || sub.equals("Popup") || sub.equals("PrinterMark") || sub.equals("TrapNet")) continue;
            if ((d.getInt(COSName.F, 0) & 2) != 0) continue;
            Annot an = new Annot(d, sub.equals("Link") ? "Link" : sub.equals("Widget") ? "Form" : "Annot");
            COSBase r = d.getDictionaryObject(COSName.RECT);
            if (r instanceof COSArray && ((COSArray) r).size() == 4) {
                COSArray ra = (COSArray) r;
                double[] v = new double[4];
                boolean ok = true;
                for (int k = 0; k < 4; k++) {
                    COSBase x = ra.getObject(k);
                    if (x instanceof COSNumber) v[k] = ((COSNumber) x).doubleValue();
                    else ok = false;
                }
                if (ok) an.rect = new double[] {Math.min(v[0], v[2]), Math.min(v[1], v[3]), Math.max(v[0], v[2]), Math.max(v[1], v[3])};
            }
            place(w, an);
            w.annots.add(an);
        }
    }

    /** Sets an annotation's box on page {@code w} from its /Rect. */
    static void place(PageWork w, Annot an) {
        double[] n = an.rect == null ? null : w.geo.normBox(an.rect[0], an.rect[1], an.rect[2], an.rect[3]);
        an.x0 = an.y0 = Double.MAX_VALUE;
        an.x1 = an.y1 = -Double.MAX_VALUE;
        if (n != null) an.grow(n[0] * w.width, n[1] * w.height, (n[0] + n[2]) * w.width, (n[1] + n[3]) * w.height);
        else an.grow(0, w.height, 0, w.height); // off the page: read last
    }

    // ---------------------------------------------------------------- layout

    /** Lays out every page read and builds the elements under {@link #document}. */
    void layout() {
        // the forms' drawings are counted over the whole document: known when every page was read, each once
        boolean whole = seen.size() == ed.doc.getNumberOfPages();
        List<PageWork> all = new ArrayList<>();
        // sheets that carry whole pages placed on them: the pages are counted, not the sheets
        Set<PageWork> sheets = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
        for (PageWork w : pages) {
            all.add(w);
            List<PageWork> parts = forms.look(this, w, whole);
            if (!parts.isEmpty()) sheets.add(w);
            all.addAll(parts);
        }
        pages.clear();
        pages.addAll(all);
        for (PageWork w : pages) bridges(w);
        List<Line> vector = new ArrayList<>(), ocr = new ArrayList<>();
        List<Running.PageView> views = new ArrayList<>();
        for (PageWork w : pages) {
            // recognised lines stay as recognition cut them, in its reading order: regrouped into rows
            // across the page they would mix the lines of two columns
            w.lines = w.ocr() ? Lines.each(w.frags) : Lines.build(w.frags, Lines.COLUMN_GAP, w.rules, null, w.bridges);
            for (Line l : w.lines) {
                l.ocr = w.ocr();
                (l.ocr ? ocr : vector).add(l);
            }
            List<Box> images = new ArrayList<>();
            // a logo may be an image or a form drawn at the same place on every page
            for (Graphic g : w.graphics) if (g.image || g.labels != null) images.add(g);
            w.view = new Running.PageView(w.lines, images, w.width, w.height, b -> picture(w, (Graphic) b));
            w.view.sheet = sheets.contains(w);
            views.add(w.view);
        }
        Blocks.Stats vs = Blocks.Stats.of(vector), os = Blocks.Stats.of(ocr);
        for (PageWork w : pages) if (!w.ocr()) Lines.numberedHeads(w.lines, vs::headingStyle);
        Running.mark(views, l -> (l.ocr ? os : vs).headingStyle(l), l -> (l.ocr ? os : vs).larger(l), l -> (l.ocr ? os : vs).smaller(l));
        for (PageWork w : pages) {
            w.allLines = new ArrayList<>(w.lines);
            w.lines.removeIf(l -> l.running != null);
            if (!w.ocr()) columns(w);
            if (w.ocr()) {
                // a cell border read as "|" stays in the text layer, as an artifact
                w.lines.removeIf(Lines::ruleOnly);
                w.tables = Tables.find(w.lines);
                // on a page of two columns, as on a page of the document's own text, each column is searched on its own
                double gutter = mode == Order.Mode.ONE ? Double.NaN : Order.gutter(w.lines, w.width, mode == Order.Mode.TWO);
                if (!Double.isNaN(gutter)) w.tables = Tables.inColumns(w.tables, w.lines, new ArrayList<>(w.lines), gutter);
            } else {
                tables(w);
            }
            List<Graphic> figureCandidates = new ArrayList<>();
            for (Graphic g : w.graphics) if (!w.view.runningImages.containsKey(g)) figureCandidates.add(g);
            Blocks.Stats stats = w.ocr() ? os : vs;
            w.figures = Figures.find(figureCandidates, w.lines, w.tables, w.width, w.height, l -> !stats.headingStyle(l));
            if (w.ocr()) {
                // an image under recognised text is the scan itself
                w.figures.removeIf(f -> {
                    for (Line l : w.allLines) if (l.insideShare(f) > 0.5) return true;
                    return false;
                });
            }
            // an included drawing that is no figure here (behind running text) gives its text back to the page
            Set<Unit> inFigures = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
            for (Figure f : w.figures) inFigures.addAll(f.units);
            for (Graphic g : w.included) if (!w.view.runningImages.containsKey(g) && !inFigures.contains(g.unit)) w.lines.addAll(g.labels);
            // a small picture set in a line of text is read in its place in the line
            List<Line> text = new ArrayList<>(w.lines);
            for (Table t : w.tables) for (List<List<Line>> row : t.rows) for (List<Line> cell : row) text.addAll(cell);
            Figures.inline(w.figures, text);
            orderPage(w, stats);
        }
        rankHeadings();
        for (PageWork w : pages) build(w);
        linkEntries();
        for (PageWork w : pages) attachLinks(w);
        for (PageWork w : pages) artifacts(w);
    }

    /**
     * Two columns may stand closer together than a column gap (LaTeX sets its
     * columns 10 points apart): the gutter is looked for among the page's
     * text, running headers and footers aside, cut at narrower gaps, and the
     * lines are cut at it.
     */
    private void columns(PageWork w) {
        if (mode == Order.Mode.ONE) return;
        List<Frag> text = Lines.frags(w.lines);
        w.gutter = Order.strip(Lines.build(text, Lines.GUTTER_GAP, w.rules, null, w.bridges), w.width, mode == Order.Mode.TWO);
        if (w.gutter != null) w.lines = Lines.build(text, Lines.COLUMN_GAP, w.rules, w.gutter, w.bridges);
    }

    /**
     * Finds the page's tables among lines cut at narrower gaps than columns
     * are (cells may stand closer than columns of text), then lays out the
     * rest of the text again in ordinary lines. On a page of two columns each
     * column is searched on its own as well, so that a table inside one
     * column is not mixed up with the text of the other.
     */
    private void tables(PageWork w) {
        List<Frag> rest = Lines.frags(w.lines);
        List<Line> fine = Lines.build(rest, Lines.CELL_GAP, w.rules, null, w.bridges);
        List<Line> whole = IncludedForms.whole(fine);
        if (!whole.isEmpty()) fine.removeIf(whole::contains);
        w.tables = Tables.find(fine);
        if (mode != Order.Mode.ONE) {
            // the gutter as the reading order will see it: among the text outside the tables (short cells would hide it)
            List<Frag> outside = Lines.frags(fine);
            outside.addAll(Lines.frags(whole));
            List<Line> text = Lines.build(outside, Lines.COLUMN_GAP, w.rules, w.gutter, w.bridges);
            double gutter = Order.gutter(text, w.width, mode == Order.Mode.TWO);
            if (!Double.isNaN(gutter)) w.tables = Tables.inColumns(w.tables, fine, text, gutter);
        }
        if (w.tables.isEmpty()) return;
        java.util.Set<Frag> used = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
        for (Table t : w.tables) for (List<List<Line>> row : t.rows) for (List<Line> cell : row) used.addAll(Lines.frags(cell));
        rest.removeIf(used::contains);
        w.lines = Lines.build(rest, Lines.COLUMN_GAP, w.rules, w.gutter, w.bridges);
    }

    /** Puts the page's items in reading order, numbers their text, and groups the lines of each flow into blocks. */
    private void orderPage(PageWork w, Blocks.Stats stats) {
        List<Order.Placed> placed;
        if (w.ocr()) {
            // recognised lines come in reading order, a table where its first line was recognised;
            // figures and annotations go where they stand
            placed = new ArrayList<>();
            Map<Unit, Integer> seq = new IdentityHashMap<>();
            for (Unit u : w.layer) seq.put(u, seq.size());
            List<Box> flow = new ArrayList<>(w.lines);
            flow.addAll(w.tables);
            flow.sort(Comparator.comparingInt(b -> firstRecognised(b, seq)));
            List<Box> others = new ArrayList<>(w.figures);
            others.addAll(positioned(w));
            others.sort(Comparator.comparingDouble(b -> b.y0));
            int k = 0;
            for (Box b : flow) {
                while (k < others.size() && others.get(k).y0 < b.y0) placed.add(new Order.Placed(others.get(k++), -1));
                placed.add(new Order.Placed(b, 0));
            }
            while (k < others.size()) placed.add(new Order.Placed(others.get(k++), -1));
        } else {
            List<Box> items = new ArrayList<>(w.lines);
            items.addAll(w.tables);
            items.addAll(w.figures);
            items.addAll(positioned(w));
            placed = Order.order(items, w.lines, w.width, mode);
        }
        List<Line> flow = new ArrayList<>();
        int flowId = Integer.MIN_VALUE;
        for (Order.Placed p : placed) {
            number(p.item);
            if (p.item instanceof Line && p.flow == flowId) {
                flow.add((Line) p.item);
                continue;
            }
            w.blocks.addAll(Blocks.build(flow, stats));
            flow = new ArrayList<>();
            flowId = Integer.MIN_VALUE;
            if (p.item instanceof Line) {
                flow.add((Line) p.item);
                flowId = p.flow;
            } else {
                w.blocks.add(p.item);
            }
        }
        w.blocks.addAll(Blocks.build(flow, stats));
    }

    /** Where a line or table of a text layer comes in the recognised order: its first line's place. */
    private static int firstRecognised(Box b, Map<Unit, Integer> seq) {
        int first = Integer.MAX_VALUE;
        List<Line> lines = new ArrayList<>();
        if (b instanceof Line) lines.add((Line) b);
        else for (List<List<Line>> row : ((Table) b).rows) for (List<Line> cell : row) lines.addAll(cell);
        for (Line l : lines) for (Frag f : l.frags) first = Math.min(first, seq.getOrDefault(f.unit, Integer.MAX_VALUE));
        return first;
    }

    /** The annotations read where they stand; a link over text waits to join the element of that text. */
    private static List<Annot> positioned(PageWork w) {
        List<Annot> out = new ArrayList<>();
        // bounded: on a page with countless links and fragments, links are read where they stand
        boolean look = (long) w.annots.size() * w.frags.size() <= 20_000_000L;
        for (Annot an : w.annots) {
            if (look && an.role.equals("Link") && !textUnder(w, an).isEmpty()) w.deferredLinks.add(an);
            else out.add(an);
        }
        return out;
    }

    /** Gives the text of an item its places in the reading order. */
    private void number(Box item) {
        if (item instanceof Line) {
            Line l = (Line) item;
            int k = 0;
            for (Frag f : l.frags) {
                // a picture in the line comes where it stands between the words
                for (; l.inline != null && k < l.inline.size() && l.inline.get(k).x0 < f.x0; k++) number(l.inline.get(k));
                f.order = ++counter;
            }
            for (; l.inline != null && k < l.inline.size(); k++) number(l.inline.get(k));
            for (Frag f : l.blanks) f.order = counter;
        } else if (item instanceof Table) {
            for (List<List<Line>> row : ((Table) item).rows) for (List<Line> cell : row) for (Line l : cell) number(l);
        } else if (item instanceof Figure) {
            ++counter;
            for (Unit u : ((Figure) item).units) u.order = Math.min(u.order, counter);
            for (Line l : ((Figure) item).labels) number(l);
        } else if (item instanceof Annot) {
            ((Annot) item).order = ++counter;
        }
    }

    /** Heading levels: the document's heading styles ranked by size (bold before regular), then no level skipped going down. */
    private void rankHeadings() {
        List<Para> headings = new ArrayList<>();
        for (PageWork w : pages) for (Object b : w.blocks) if (b instanceof Para && ((Para) b).heading) headings.add((Para) b);
        Map<Para, double[]> styleOf = new IdentityHashMap<>();
        for (Para p : headings) styleOf.put(p, style(p));
        recognisedSizes(headings, styleOf);
        List<double[]> styles = new ArrayList<>();
        for (Para p : headings) {
            double[] s = styleOf.get(p);
            boolean known = false;
            for (double[] x : styles) known |= x[0] == s[0] && x[1] == s[1] && x[2] == s[2];
            if (!known) styles.add(s);
        }
        styles.sort(Comparator.comparingDouble((double[] s) -> s[0]).thenComparingDouble(s -> -s[1]).thenComparingDouble(s -> -s[2]));
        int prev = 0;
        for (Para p : headings) {
            double[] s = styleOf.get(p);
            int rank = 1;
            for (double[] x : styles) {
                if (x[0] != s[0]) continue;
                if (x[1] == s[1] && x[2] == s[2]) break;
                rank++;
            }
            p.level = Math.min(Math.min(rank, 6), prev + 1);
            prev = p.level;
        }
    }

    /**
     * The sizes of recognised headings are estimates that differ a little
     * from line to line: sizes within a tenth of the largest of their group
     * are one style, the group's largest size.
     */
    private static void recognisedSizes(List<Para> headings, Map<Para, double[]> styleOf) {
        List<Para> ocr = new ArrayList<>();
        for (Para p : headings) if (p.lines.get(0).ocr) ocr.add(p);
        ocr.sort(Comparator.comparingDouble((Para p) -> -p.lines.get(0).size));
        double top = Double.NaN;
        for (Para p : ocr) {
            double size = p.lines.get(0).size;
            if (Double.isNaN(top) || size < top * 0.9) top = size;
            styleOf.get(p)[1] = Math.round(top * 2);
        }
    }

    /** {source (0 vector, 1 text layer), size in half points, bold}. */
    private static double[] style(Para p) {
        Line l = p.lines.get(0);
        return new double[] {l.ocr ? 1 : 0, Math.round(l.size * 2), l.bold ? 1 : 0};
    }

    // ---------------------------------------------------------------- elements

    private void build(PageWork w) {
        building = w;
        int first = document.children.size();
        for (Object b : w.blocks) {
            if (b instanceof Para) {
                Para p = (Para) b;
                Elem e = document.add(p.heading ? "H" + p.level : "P");
                StringBuilder text = new StringBuilder();
                for (Line l : p.lines) {
                    claim(l, e);
                    text.append(l.text).append(' ');
                }
                if (p.heading) headings.put(e, text.toString());
            } else if (b instanceof ListBlock) {
                list(document, (ListBlock) b, 0);
            } else if (b instanceof Table) {
                table(document, (Table) b);
            } else if (b instanceof Figure) {
                figure(document, (Figure) b, w);
            } else if (b instanceof Annot) {
                Annot an = (Annot) b;
                document.add(an.role).objrs.add(new Elem.Objr(an.dict, w.dict, an.order));
            }
        }
        for (int i = first; i < document.children.size(); i++) document.children.get(i).page = w.dict;
    }

    /** The Figure element of a figure: its graphics, its labels and its box. */
    private Elem figure(Elem parent, Figure f, PageWork w) {
        Elem e = parent.add("Figure");
        for (Unit u : f.units) claim(u, e, u.order);
        for (Line l : f.labels) claim(l, e);
        double[] a = w.geo.userPoint(f.x0 / w.width, f.y0 / w.height), c = w.geo.userPoint(f.x1 / w.width, f.y1 / w.height);
        COSArray bbox = new COSArray();
        for (double v : new double[] {Math.min(a[0], c[0]), Math.min(a[1], c[1]), Math.max(a[0], c[0]), Math.max(a[1], c[1])}) {
            bbox.add(new org.apache.pdfbox.cos.COSFloat((float) v));
        }
        e.attribute("Layout", "BBox", bbox);
        return e;
    }

    private void list(Elem parent, ListBlock lb, int depth) {
        Elem l = parent.add("L");
        l.attribute("List", "ListNumbering", COSName.getPDFName(Lists.numbering(lb.marker)));
        for (Blocks.Item it : lb.items) {
            Elem li = l.add("LI");
            Line head = it.head();
            if (head.markerFrag != null) claim(head.markerFrag.unit, li.add("Lbl"), head.markerFrag.order);
            Elem body = li.add("LBody");
            for (Line line : it.lines) claim(line, body);
            for (ListBlock n : it.nested) list(body, n, depth + 1);
        }
    }

    /** A table of contents: TOC > TOCI > P per entry, entries indented further in a TOC nested in the entry above. */
    private void contents(Elem parent, Table t) {
        List<Elem> tocs = new ArrayList<>();
        List<Double> indents = new ArrayList<>();
        tocs.add(parent.add("TOC"));
        indents.add(Double.NaN);
        Elem lastItem = null;
        for (List<List<Line>> row : t.rows) {
            Line first = row.get(0).isEmpty() ? null : row.get(0).get(0);
            double x = first == null ? 0 : first.x0, tol = 0.6 * Math.max(first == null ? 10 : first.size, 1);
            int top = tocs.size() - 1;
            if (Double.isNaN(indents.get(top))) {
                indents.set(top, x);
            } else if (x > indents.get(top) + tol && lastItem != null && tocs.size() < 8) {
                tocs.add(lastItem.add("TOC"));
                indents.add(x);
            } else {
                while (tocs.size() > 1 && x < indents.get(tocs.size() - 1) - tol) {
                    tocs.remove(tocs.size() - 1);
                    indents.remove(indents.size() - 1);
                }
            }
            lastItem = tocs.get(tocs.size() - 1).add("TOCI");
            Elem p = lastItem.add("P");
            StringBuilder text = new StringBuilder();
            for (List<Line> cell : row) {
                for (Line l : cell) {
                    claim(l, p);
                    text.append(l.text).append(' ');
                }
            }
            entries.put(lastItem, text.toString());
        }
    }

    /** Points each contents entry (/Ref) at the heading with its text, when there is one. */
    private void linkEntries() {
        if (entries.isEmpty()) return;
        Map<String, Elem> byText = new java.util.HashMap<>();
        for (Map.Entry<Elem, String> h : headings.entrySet()) byText.putIfAbsent(key(h.getValue()), h.getKey());
        for (Map.Entry<Elem, String> e : entries.entrySet()) {
            Elem h = byText.get(key(e.getValue().trim().replaceAll("[\\s.\u00B7\u2026_]+([0-9]{1,4}|[ivxlcdmIVXLCDM]{1,7})$", "")));
            if (h != null) e.getKey().refs.add(h);
        }
    }

    /** Text compared between a heading and an entry (without its leaders and page number): letters and digits. */
    private static String key(String text) {
        return text.replaceAll("[^\\p{L}\\p{N}]+", " ").trim().toLowerCase(java.util.Locale.ROOT);
    }

    private void table(Elem parent, Table t) {
        if (t.toc) {
            contents(parent, t);
            return;
        }
        if (!filled(t)) {
            // a grid of empty cells says nothing: its text (if any is left) is a paragraph
            Elem p = parent.add("P");
            for (List<List<Line>> row : t.rows) for (List<Line> cell : row) for (Line l : cell) claim(l, p);
            return;
        }
        Elem table = parent.add("Table");
        double last = Double.MAX_VALUE;
        for (int r = 0; r < t.rows.size(); r++) {
            Elem tr = table.add("TR");
            for (List<Line> cell : t.rows.get(r)) {
                boolean head = r == 0 && t.headerRow;
                Elem c = tr.add(head ? "TH" : "TD");
                c.keepEmpty = true;
                if (head) c.attribute("Table", "Scope", COSName.getPDFName("Column"));
                for (Line l : cell) claim(l, c);
                c.order = cell.isEmpty() ? last : c.firstOrder();
                if (c.order != Double.MAX_VALUE) last = c.order;
            }
        }
    }

    /**
     * True when the cells hold text of their own: at least two rows and two
     * columns, and a tenth of the cells, have text that no earlier element
     * or cell has taken. Where the lines of many cells are painted by one
     * piece of content (a page drawn as one form), that content goes to the
     * first cell and the others would stand empty.
     */
    static boolean filled(Table t) {
        Set<Unit> taken = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
        Set<Integer> rows = new java.util.HashSet<>(), columns = new java.util.HashSet<>();
        int cells = 0, full = 0;
        for (int r = 0; r < t.rows.size(); r++) {
            List<List<Line>> row = t.rows.get(r);
            for (int c = 0; c < row.size(); c++) {
                cells++;
                boolean own = false;
                for (Line l : row.get(c)) {
                    for (Frag f : l.frags) {
                        if (f.unit.labelled() || taken.contains(f.unit) || !visible(f.text)) continue;
                        taken.add(f.unit);
                        own = true;
                    }
                }
                if (!own) continue;
                full++;
                rows.add(r);
                columns.add(c);
            }
        }
        return rows.size() >= 2 && columns.size() >= 2 && full * 10 >= cells;
    }

    /** True when the text has a character that is neither white space nor a format or control character. */
    private static boolean visible(String text) {
        for (int i = 0; i < text.length(); ) {
            int cp = text.codePointAt(i);
            i += Character.charCount(cp);
            int type = Character.getType(cp);
            if (!Character.isWhitespace(cp) && !Character.isSpaceChar(cp) && type != Character.FORMAT && type != Character.CONTROL) return true;
        }
        return false;
    }

    private void claim(Line l, Elem e) {
        for (Frag f : l.frags) claim(f.unit, e, f.order);
        for (Frag f : l.blanks) claim(f.unit, e, f.order);
        if (l.inline != null) for (Figure f : l.inline) figure(e, f, building);
    }

    /** Gives a unit to an element unless an earlier element (in reading order) has it. */
    private static void claim(Unit u, Elem e, double order) {
        if (u.elem == null && u.artifact == null) u.elem = e;
        if (u.elem == e) {
            u.order = Math.min(u.order, order);
            e.order = Math.min(e.order, order);
        }
    }

    /** The fragments that lie inside a link's rectangle (mostly). */
    private static List<Frag> textUnder(PageWork w, Annot an) {
        List<Frag> out = new ArrayList<>();
        if (an.width() <= 0 || an.height() <= 0) return out;
        for (Frag f : w.frags) {
            Box fb = new Box() { };
            fb.grow(f.x0, f.y0, f.x1, f.y1);
            if (!f.blank() && fb.insideShare(an) >= 0.6) out.add(f);
        }
        return out;
    }

    /** A link over text becomes a Link element inside the element that holds that text, taking the text with it. */
    private void attachLinks(PageWork w) {
        for (Annot an : w.deferredLinks) {
            List<Frag> under = textUnder(w, an);
            under.sort(Comparator.comparingDouble(f -> f.order));
            Elem leaf = null;
            for (Frag f : under) {
                if (f.unit.elem != null) {
                    leaf = f.unit.elem;
                    break;
                }
            }
            if (leaf == null) {
                Elem link = document.add("Link");
                link.page = w.dict;
                link.objrs.add(new Elem.Objr(an.dict, w.dict, an.order));
                continue;
            }
            Elem link = leaf.add("Link");
            double first = Double.MAX_VALUE;
            for (Frag f : under) {
                if (f.unit.elem != leaf || !under.containsAll(w.fragsOf.get(f.unit))) continue;
                f.unit.elem = link;
                first = Math.min(first, f.order);
            }
            link.order = first == Double.MAX_VALUE ? an.order : first;
            link.objrs.add(new Elem.Objr(an.dict, w.dict, link.order));
        }
    }

    /**
     * Everything no element took is an artifact: running content as pagination
     * (a header, a footer, a watermark, or without a subtype in a side margin),
     * the rest as decoration.
     */
    private void artifacts(PageWork w) {
        Map<Unit, String> running = new IdentityHashMap<>();
        for (Line l : w.allLines) {
            if (l.running == null) continue;
            for (Frag f : l.frags) running.put(f.unit, l.running);
            for (Frag f : l.blanks) running.put(f.unit, l.running);
        }
        for (Map.Entry<Box, String> b : w.view.runningImages.entrySet()) running.put(((Graphic) b.getKey()).unit, b.getValue());
        List<Unit> all = new ArrayList<>(w.units.units);
        for (ContentUnits f : w.forms) all.addAll(f.units);
        all.addAll(w.layer);
        for (Unit u : all) {
            if (u.labelled()) continue;
            String r = running.get(u);
            u.artifact = r == null ? "/Artifact BMC" : "/Artifact <</Type /Pagination" + (r.isEmpty() ? "" : " /Subtype /" + r) + ">> BDC";
        }
    }

    /** A run of the text layer's lines that share a label. */
    static List<TextLayer.Run> layerRuns(List<Unit> layer) {
        List<TextLayer.Run> out = new ArrayList<>();
        List<Unit> cur = null;
        for (Unit u : layer) {
            if (cur == null || !cur.get(0).sameLabel(u)) {
                cur = new ArrayList<>();
                out.add(new TextLayer.Run(cur));
            }
            cur.add(u);
        }
        return out;
    }

    /** The fonts of the document's own text, for the results' "fontUsed". */
    String documentFonts() {
        if (fontNames.isEmpty()) return "the document's own fonts";
        List<String> names = new ArrayList<>(fontNames);
        String shown = String.join(", ", names.subList(0, Math.min(5, names.size())));
        return "the document's own fonts (" + shown + (names.size() > 5 ? " and " + (names.size() - 5) + " more" : "") + ")";
    }
}
