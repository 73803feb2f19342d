package tarvik.engine.tag;

import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Deque;
import java.util.HashMap;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDResources;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.util.Matrix;
import tarvik.engine.EngineException;
import tarvik.engine.edit.ContentTokens;
import tarvik.engine.edit.Contents;
import tarvik.engine.pdf.ContentScanner;
import tarvik.engine.tag.Figures.Figure;
import tarvik.engine.tag.Figures.Graphic;
import tarvik.engine.tag.Lines.Box;
import tarvik.engine.tag.Lines.Frag;
import tarvik.engine.tag.Lines.Line;

/**
 * Forms included whole: a Form XObject that the page content draws with one
 * {@code Do} (a figure a typesetter took from another PDF: paths, images and
 * text labels in a form with its own /BBox and /Matrix) is one unit of the
 * page, marked as a whole. Its content is looked at the way the page's own
 * drawings and images are ({@link Figures#find}, each path's shape read from
 * the operators of the form that draws it by {@link Tagger#drawnShape}), nested
 * forms included. When the figures found there cover most of what the form
 * shows and at most one line of running text stands outside them, the form is
 * a drawing or a picture: one figure candidate, its box the form's painting
 * clipped to its /BBox as the /Matrix and the transformation at its {@code Do}
 * place it, its text the figure's labels. A form of running text, a table or
 * a small decoration stays what it was: its text is the page's text.
 */
final class IncludedForms {
    /** Share of a form's box that its figures must cover for the form to be one. */
    static final double COVER = 0.5;
    /** Paths of one form looked at one by one at most; beyond it they count as one drawing of their shapes. */
    static final int MAX_PATHS = 500;
    /** Graphics of forms looked at in one document at most; the forms beyond stay as they are. */
    static final long MAX_LOOKED = 1_000_000;

    /** Per form stream: whether each of its path-painting operators draws a shape; null when its operators could not be read. */
    private final Map<COSStream, boolean[]> shapesOf = new IdentityHashMap<>();
    /**
     * Per form stream with resources of its own: whether it is a drawing or a picture, by where it is
     * drawn (the transformation at its {@code Do} and the page's box): a form drawn at the same place
     * on many pages (a logo) is looked at once.
     */
    private final Map<COSStream, Map<List<Double>, Boolean>> verdicts = new IdentityHashMap<>();
    private long looked;

    /** A form drawn by an operator of the page content. */
    static final class Drawn {
        final COSStream form;
        /** The transformation in force at its {@code Do}. */
        final Matrix ctm;
        /** False when a path inside it (or inside a form it draws) could not be matched with the form's operators. */
        boolean sure = true;

        Drawn(COSStream form, Matrix ctm) {
            this.form = form;
            this.ctm = ctm;
        }
    }

    /** One form being drawn, as the scan goes through it. */
    private static final class Frame {
        final boolean[] shapes;
        final Drawn top;
        int next;

        Frame(boolean[] shapes, Drawn top) {
            this.shapes = shapes;
            this.top = top;
        }
    }

    /**
     * Follows the scan of one page: for every path painted (and shading
     * filled) in scan order, whether it draws a shape when it lies inside a
     * form (null for the page's own paths, which are read from the page's
     * operators, and where not known); and every form the page content draws,
     * with the transformation at its {@code Do}.
     */
    final class Recorder implements ContentScanner.Listener {
        private final Deque<Frame> stack = new ArrayDeque<>();
        final List<Boolean> pathShapes = new ArrayList<>();
        final List<Drawn> drawn = new ArrayList<>();

        @Override
        public void beginForm(ContentScanner s, COSStream form) {
            Drawn top;
            if (stack.isEmpty()) {
                top = new Drawn(form, s.ctm().clone());
                drawn.add(top);
            } else {
                top = stack.peek().top;
            }
            stack.push(new Frame(shapes(form), top));
        }

        @Override
        public void endForm(ContentScanner s, COSStream form) {
            Frame f = stack.pop();
            if (f.shapes == null || f.next != f.shapes.length) f.top.sure = false;
        }

        @Override
        public void path(ContentScanner s, boolean fill, List<double[]> points) {
            Frame f = stack.peek();
            if (f == null) {
                pathShapes.add(null);
                return;
            }
            if (f.shapes != null && f.next < f.shapes.length) {
                pathShapes.add(f.shapes[f.next]);
            } else {
                pathShapes.add(null);
                f.top.sure = false;
            }
            f.next++;
        }

        @Override
        public void shading(ContentScanner s) {
            // an area, as a shading of the page is
            pathShapes.add(stack.isEmpty() ? null : Boolean.FALSE);
        }

        @Override
        public void beginMarked(ContentScanner s, String tag, COSDictionary properties) {
        }

        @Override
        public void endMarked(ContentScanner s) {
        }

        @Override
        public void beginString(ContentScanner s, PDFont font) {
        }

        @Override
        public void glyph(ContentScanner s, PDFont font, int code) {
        }

        @Override
        public void endString(ContentScanner s) {
        }

        @Override
        public void image(ContentScanner s) {
        }
    }

    Recorder recorder() {
        return new Recorder();
    }

    /** Whether each path-painting operator of a form's own content draws a shape, in order; read once per form. */
    private boolean[] shapes(COSStream form) {
        if (shapesOf.containsKey(form)) return shapesOf.get(form);
        boolean[] out = null;
        try {
            List<ContentTokens.Op> ops = ContentTokens.parse(Contents.read(form));
            List<Boolean> found = new ArrayList<>();
            int start = -1;
            for (int i = 0; i < ops.size(); i++) {
                String n = ops.get(i).op;
                if (ContentUnits.PATH_CONSTRUCTION.contains(n)) {
                    if (start < 0) start = i;
                } else if (ContentUnits.PATH_PAINT.contains(n)) {
                    found.add(Tagger.drawnShape(ops, start >= 0 ? start : i, i));
                    start = -1;
                } else if (n.equals("n")) {
                    start = -1;
                }
            }
            out = new boolean[found.size()];
            for (int i = 0; i < out.length; i++) out[i] = found.get(i);
        } catch (EngineException | RuntimeException e) {
            out = null; // its paths' shapes stay unknown: the form is looked at as before
        }
        shapesOf.put(form, out);
        return out;
    }

    /**
     * Makes the forms of a scanned page whose content is a drawing or a
     * picture figure candidates: each gets a graphic of its own (in place of
     * the one it had, if any) carrying its text as labels, and its fragments
     * leave the page's text.
     */
    void figures(Tagger.PageWork w, Recorder rec) {
        Map<ContentScanner.Paint, Boolean> shapes = new IdentityHashMap<>();
        List<ContentScanner.Paint> paths = new ArrayList<>();
        for (ContentScanner.Paint p : w.scan.paints) if (p.kind == ContentScanner.Kind.PATH) paths.add(p);
        if (paths.size() != rec.pathShapes.size()) return; // the scan and the record disagree: nothing is known of the forms' paths
        for (int i = 0; i < paths.size(); i++) if (rec.pathShapes.get(i) != null) shapes.put(paths.get(i), rec.pathShapes.get(i));
        Map<Integer, Drawn> drawnAt = drawnAt(w, rec);
        Map<Unit, Graphic> old = new IdentityHashMap<>();
        for (Graphic g : w.graphics) old.put(g.unit, g);
        for (Unit u : w.units.units) {
            Drawn d = u.first == u.last ? drawnAt.get(u.first) : null;
            if (d == null || !d.sure) continue;
            Graphic g = candidate(w, u, d, shapes);
            if (g == null) continue;
            Graphic before = old.get(u);
            if (before != null) w.graphics.remove(before);
            w.graphics.add(g);
            w.included.add(g);
            List<Frag> frags = w.fragsOf.getOrDefault(u, List.of());
            if (!frags.isEmpty()) {
                java.util.Set<Frag> gone = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
                gone.addAll(frags);
                w.frags.removeIf(gone::contains);
            }
        }
    }

    /** The forms drawn by the page content, by the index of their {@code Do}: each matched with the scan's record, in order. */
    private static Map<Integer, Drawn> drawnAt(Tagger.PageWork w, Recorder rec) {
        Map<Integer, Drawn> out = new HashMap<>();
        PDResources res = w.page.getResources();
        COSBase xo = res == null ? null : res.getCOSObject().getDictionaryObject(COSName.XOBJECT);
        if (!(xo instanceof COSDictionary)) return out;
        int k = 0;
        for (int i = 0; i < w.ops.size() && k < rec.drawn.size(); i++) {
            ContentTokens.Op op = w.ops.get(i);
            if (!op.op.equals("Do") || !(op.operand(0) instanceof ContentTokens.Name)) continue;
            COSBase x = ((COSDictionary) xo).getDictionaryObject(COSName.getPDFName(((ContentTokens.Name) op.operand(0)).value));
            if (!(x instanceof COSStream) || !COSName.FORM.equals(((COSStream) x).getCOSName(COSName.SUBTYPE))) continue;
            if (rec.drawn.get(k).form != x) return out; // drawn otherwise than read: the rest stay as they are
            out.put(i, rec.drawn.get(k++));
        }
        return out;
    }

    /**
     * Where form {@code d} is drawn on page {@code w}: the transformation at its {@code Do} and the
     * page's box; null for a form without resources of its own, whose content depends on the page's.
     */
    private static List<Double> place(Drawn d, Tagger.PageWork w) {
        if (!(d.form.getDictionaryObject(COSName.RESOURCES) instanceof COSDictionary)) return null;
        List<Double> key = new ArrayList<>();
        for (int i = 0; i < 9; i++) key.add((double) d.ctm.getValue(i / 3, i % 3));
        key.addAll(List.of(w.geo.cx0, w.geo.cy0, w.geo.cx1, w.geo.cy1, (double) w.geo.rotate));
        return key;
    }

    /** The figure candidate of form {@code d} drawn by unit {@code u}, or null when its content is no drawing or picture. */
    private Graphic candidate(Tagger.PageWork w, Unit u, Drawn d, Map<ContentScanner.Paint, Boolean> shapes) {
        double[] clip = shownBox(w, d);
        Box shown = new Box() { };
        List<Graphic> inner = new ArrayList<>();
        List<Graphic> paths = new ArrayList<>();
        for (ContentScanner.Paint p : u.paints) {
            if (p.mark.artifact) continue;
            double[] b = Tagger.display(w, p);
            if (b == null) continue;
            if (clip != null) {
                b = new double[] {Math.max(b[0], clip[0]), Math.max(b[1], clip[1]), Math.min(b[2], clip[2]), Math.min(b[3], clip[3])};
                if (b[0] > b[2] || b[1] > b[3]) continue; // clipped away by the form's box
            }
            shown.grow(b[0], b[1], b[2], b[3]);
            if (p.kind == ContentScanner.Kind.TEXT) continue;
            Graphic g = new Graphic(u, p.kind == ContentScanner.Kind.IMAGE);
            g.grow(b[0], b[1], b[2], b[3]);
            if (!g.image) {
                Boolean s = shapes.get(p);
                if (s == null) return null;
                g.shape = s;
                paths.add(g);
            }
            inner.add(g);
        }
        if (inner.isEmpty() || shown.width() <= 0 || shown.height() <= 0) return null;
        if (paths.size() > MAX_PATHS) {
            // countless paths (markers of a scatter plot, hatching): one drawing of their shapes
            inner.removeIf(g -> !g.image);
            Graphic all = new Graphic(u, false);
            for (Graphic g : paths) {
                all.grow(g.x0, g.y0, g.x1, g.y1);
                all.shape |= g.shape;
            }
            inner.add(all);
        }
        List<Frag> frags = new ArrayList<>();
        for (Frag f : w.fragsOf.getOrDefault(u, List.of())) {
            Box fb = new Box() { };
            fb.grow(f.x0, f.y0, f.x1, f.y1);
            if (fb.insideShare(shown) > 0) frags.add(f);
        }
        List<Line> lines = Lines.build(frags, Lines.COLUMN_GAP, Lines.rules(paths));
        List<Double> place = place(d, w);
        Map<List<Double>, Boolean> kept = place == null ? null : verdicts.computeIfAbsent(d.form, k -> new HashMap<>());
        Boolean verdict = kept == null ? null : kept.get(place);
        if (verdict == null) {
            // bounded: a document of countless forms, each drawn elsewhere, has the rest left as they are
            if (looked + inner.size() > MAX_LOOKED) return null;
            looked += inner.size();
            verdict = drawing(inner, lines, shown, w.width, w.height);
            if (kept != null && kept.size() < 1000) kept.put(place, verdict);
        }
        if (!verdict) return null;
        Graphic g = new Graphic(u, false);
        g.shape = true;
        g.grow(shown.x0, shown.y0, shown.x1, shown.y1);
        g.labels = new ArrayList<>();
        // every text of the form is the figure's, also what lies outside its box (clipped away)
        g.labels.addAll(frags.size() == w.fragsOf.getOrDefault(u, List.of()).size() ? lines
                : Lines.build(w.fragsOf.get(u), Lines.COLUMN_GAP, Lines.rules(paths)));
        return g;
    }

    /**
     * True when a form's graphics and lines (in page space) are a drawing or a
     * picture: the figures {@link Figures#find} finds among them cover at least
     * {@link #COVER} of the form's box, and at most one line of running text
     * stands outside them.
     */
    private static boolean drawing(List<Graphic> inner, List<Line> lines, Box shown, double pageW, double pageH) {
        List<Line> rest = new ArrayList<>(lines);
        List<Figure> found = Figures.find(inner, rest, new ArrayList<>(), pageW, pageH);
        if (found.isEmpty()) return false;
        double covered = 0;
        for (Figure f : found) {
            double cw = Math.min(f.x1, shown.x1) - Math.max(f.x0, shown.x0), ch = Math.min(f.y1, shown.y1) - Math.max(f.y0, shown.y0);
            if (cw > 0 && ch > 0) covered += cw * ch;
        }
        if (covered < COVER * shown.width() * shown.height()) return false;
        int running = 0;
        for (Line l : rest) {
            boolean inside = false;
            for (Figure f : found) inside |= l.insideShare(f) >= 0.8;
            if (!inside && Figures.runningText(l)) running++;
        }
        return running <= 1;
    }

    /**
     * Where a form's /BBox shows on the page, in points from the top left of
     * the page as shown (its /Matrix and the transformation at its {@code Do}
     * applied); null when it has no usable box.
     */
    private static double[] shownBox(Tagger.PageWork w, Drawn d) {
        COSBase b = d.form.getDictionaryObject(COSName.BBOX);
        if (!(b instanceof org.apache.pdfbox.cos.COSArray) || ((org.apache.pdfbox.cos.COSArray) b).size() != 4) return null;
        PDRectangle r = new PDRectangle((org.apache.pdfbox.cos.COSArray) b);
        Matrix m = new org.apache.pdfbox.pdmodel.graphics.form.PDFormXObject(d.form).getMatrix().multiply(d.ctm);
        double x0 = Double.MAX_VALUE, y0 = Double.MAX_VALUE, x1 = -Double.MAX_VALUE, y1 = -Double.MAX_VALUE;
        for (float[] c : new float[][] {{r.getLowerLeftX(), r.getLowerLeftY()}, {r.getUpperRightX(), r.getLowerLeftY()},
            {r.getLowerLeftX(), r.getUpperRightY()}, {r.getUpperRightX(), r.getUpperRightY()}}) {
            java.awt.geom.Point2D.Float p = m.transformPoint(c[0], c[1]);
            x0 = Math.min(x0, p.x);
            y0 = Math.min(y0, p.y);
            x1 = Math.max(x1, p.x);
            y1 = Math.max(y1, p.y);
        }
        return Tagger.display(w, x0, y0, x1, y1);
    }
}
