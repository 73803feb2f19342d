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
import tarvik.engine.pdf.PageGeometry;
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
 * place it, its text the figure's labels.
 *
 * <p>Any other form drawn once in the whole document (a page included whole, a
 * typeset paragraph, a page laid over a letterhead) is opened: its own content
 * is split into units and tagged as the page's own, marked inside the form
 * ({@link #open}); forms it draws are looked at the same way. Whole pages
 * placed by forms (one per sheet, or side by side) are laid out as the pages
 * they were ({@link #regions}). A form drawn more than once (a letterhead on
 * every page, a logo) cannot carry one set of MCIDs for all its places: it
 * stays one unit wherever it is drawn, marked around its {@code Do}, its text
 * the page's text (a running header or footer, mostly, and so an artifact).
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
    /** Drawings of each form in the document, counted as the pages are scanned (nested forms once per drawing of the form around them). */
    private final Map<COSStream, Integer> draws = new IdentityHashMap<>();
    /** Set once every page of the document was scanned, each once: {@link #draws} counts every drawing then. */
    private boolean counted;
    /** Forms opened in one document at most; the forms beyond stay one unit each. */
    static final int MAX_OPENED = 100_000;
    private int opened;
    /** The forms annotations' appearances are or draw; read when first needed. */
    private java.util.Set<COSStream> appearances;

    /** A form drawn by an operator of the page content or of another form. */
    static final class Drawn {
        final COSStream form;
        /** The transformation in force at its {@code Do}. */
        final Matrix ctm;
        /** The form whose content draws it; null when the page content does. */
        final Drawn parent;
        /** False when a path inside it (or inside a form it draws) could not be matched with the form's operators. */
        boolean sure = true;

        Drawn(COSStream form, Matrix ctm, Drawn parent) {
            this.form = form;
            this.ctm = ctm;
            this.parent = parent;
        }

        /** It, and every form that draws it, holds a path not matched with its form's operators. */
        void unsure() {
            for (Drawn d = this; d != null; d = d.parent) d.sure = false;
        }
    }

    /** One form being drawn, as the scan goes through it. */
    private static final class Frame {
        final boolean[] shapes;
        final Drawn drawn;
        int next;

        Frame(boolean[] shapes, Drawn drawn) {
            this.shapes = shapes;
            this.drawn = drawn;
        }
    }

    /**
     * Follows the scan of one page: for every path painted (and shading
     * filled) in scan order, whether it draws a shape when it lies inside a
     * form (null for the page's own paths, which are read from the page's
     * operators, and where not known); and every form drawn, by its drawing
     * in the scan, with the transformation at its {@code Do}. It counts the
     * drawings of each form in the document as it goes.
     */
    final class Recorder implements ContentScanner.Listener {
        private final Deque<Frame> stack = new ArrayDeque<>();
        final List<Boolean> pathShapes = new ArrayList<>();
        final Map<ContentScanner.Visit, Drawn> drawn = new IdentityHashMap<>();
        /** Per path painting of the scan, whether it draws a shape, where known (see {@link #shapes(List)}). */
        private Map<ContentScanner.Paint, Boolean> shapeOf;
        private boolean shapesRead;

        @Override
        public void beginForm(ContentScanner s, COSStream form) {
            Drawn d = new Drawn(form, s.ctm().clone(), stack.isEmpty() ? null : stack.peek().drawn);
            if (s.visit() != null) drawn.put(s.visit(), d);
            draws.merge(form, 1, Integer::sum);
            stack.push(new Frame(IncludedForms.this.shapes(form), d));
        }

        @Override
        public void endForm(ContentScanner s, COSStream form) {
            Frame f = stack.pop();
            if (f.shapes == null || f.next != f.shapes.length) f.drawn.unsure();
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
                f.drawn.unsure();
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

        /** Whether each path painted inside a form draws a shape, null when the scan and the record disagree. */
        Map<ContentScanner.Paint, Boolean> shapes(List<ContentScanner.Paint> paints) {
            if (shapesRead) return shapeOf;
            shapesRead = true;
            List<ContentScanner.Paint> paths = new ArrayList<>();
            for (ContentScanner.Paint p : paints) if (p.kind == ContentScanner.Kind.PATH) paths.add(p);
            if (paths.size() != pathShapes.size()) return null; // nothing is known of the forms' paths
            shapeOf = new IdentityHashMap<>();
            for (int i = 0; i < paths.size(); i++) if (pathShapes.get(i) != null) shapeOf.put(paths.get(i), pathShapes.get(i));
            return shapeOf;
        }

        /** The form that unit {@code u} draws with its {@code Do}, or null when it is no such unit. */
        Drawn of(Unit u) {
            ContentScanner.Visit v = visitOf(u);
            return v == null ? null : drawn.get(v);
        }
    }

    /** The drawing of the form that unit {@code u} draws with one {@code Do}, or null when it is no such unit. */
    static ContentScanner.Visit visitOf(Unit u) {
        if (u.in == null || u.first != u.last || u.paints.isEmpty() || u.in.ops == null || u.first >= u.in.ops.size()) return null;
        if (!u.in.ops.get(u.first).op.equals("Do")) return null;
        ContentScanner.Visit v = u.paints.get(0).visit;
        while (v != null && v.parent != u.in.visit) v = v.parent;
        return v != null && v.doIndex == u.first ? v : null;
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
     * Makes the forms drawn by content {@code cu} of a scanned page whose
     * content is a drawing or a picture figure candidates: each gets a graphic
     * of its own (in place of the one it had, if any) carrying its text as
     * labels, and its fragments leave the page's text.
     */
    void figures(Tagger.PageWork w, ContentUnits cu) {
        Map<ContentScanner.Paint, Boolean> shapes = w.drawn.shapes(w.scan.paints);
        if (shapes == null) return;
        Map<Unit, Graphic> found = new java.util.LinkedHashMap<>(); // units are equal only to themselves
        for (Unit u : cu.units) {
            Drawn d = w.drawn.of(u);
            if (d == null || !d.sure) continue;
            Graphic g = candidate(w, u, d, shapes);
            if (g != null) found.put(u, g);
        }
        if (found.isEmpty()) return;
        w.graphics.removeIf(g -> found.containsKey(g.unit));
        w.frags.removeIf(f -> found.containsKey(f.unit));
        w.graphics.addAll(found.values());
        w.included.addAll(found.values());
    }

    /**
     * Looks at the forms page {@code w} draws once the pages are read: those that are
     * drawings or pictures become figure candidates ({@link #figures}); when {@code whole}
     * (every page of the document was read, each once, so that every form's drawings are
     * counted) the forms drawn once are opened ({@link #open}) and the parts of the page
     * shown as pages of their own returned ({@link #regions}).
     */
    List<Tagger.PageWork> look(Tagger t, Tagger.PageWork w, boolean whole) {
        counted = whole;
        figures(w, w.units);
        if (!whole) return List.of();
        open(t, w);
        return regions(t, w);
    }

    /**
     * Opens the forms of page {@code w} whose content is the page's own: a form drawn once in
     * the whole document and nowhere else (no annotation's appearance), that is no drawing
     * or picture (those are one figure, see {@link #figures}) and has no /StructParents, whose
     * operators read as the scan read them. Its {@code Do} is no unit any more: the form's
     * own content is split into units as the page's is ({@link ContentUnits}), looked at as
     * the page's (its figures too), and marked inside the form. The forms it draws are looked
     * at in turn. Call only when every page of the document was scanned once: the drawings
     * are counted over the whole document.
     */
    void open(Tagger t, Tagger.PageWork w) {
        List<ContentUnits> level = List.of(w.units);
        // a level of forms at a time: the units that open leave the page's text and graphics in one pass
        while (!level.isEmpty()) {
            java.util.Set<Unit> gone = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
            List<ContentUnits> next = new ArrayList<>();
            for (ContentUnits cu : level) {
                java.util.Set<Unit> mine = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
                for (Unit u : cu.units) {
                    if (opened >= MAX_OPENED) break;
                    ContentUnits inner = opened(t, w, u);
                    if (inner == null) continue;
                    opened++;
                    mine.add(u);
                    next.add(inner);
                }
                cu.remove(mine);
                gone.addAll(mine);
            }
            if (gone.isEmpty()) return;
            w.frags.removeIf(f -> gone.contains(f.unit));
            w.fragsOf.keySet().removeIf(gone::contains);
            w.graphics.removeIf(g -> gone.contains(g.unit));
            for (ContentUnits inner : next) {
                t.units(w, inner);
                figures(w, inner);
                w.forms.add(inner);
            }
            level = next;
        }
    }

    /** The units of the form unit {@code u} draws, when it opens (see {@link #open}); else null. */
    private ContentUnits opened(Tagger t, Tagger.PageWork w, Unit u) {
        ContentScanner.Visit v = visitOf(u);
        if (v == null || draws.getOrDefault(v.form, 0) != 1 || appearances(t.ed.doc).contains(v.form)) return null;
        for (Graphic g : w.included) if (g.unit == u) return null; // a drawing or a picture: one figure
        if (v.form.containsKey(COSName.STRUCT_PARENTS) || v.form.containsKey(COSName.STRUCT_PARENT)) return null;
        byte[] data;
        List<ContentTokens.Op> ops;
        try {
            data = Contents.read(v.form);
            ops = ContentTokens.parse(data);
        } catch (EngineException | RuntimeException e) {
            return null; // stays one unit of the content that draws it
        }
        if (ops.size() != v.ops.size()) return null;
        for (int i = 0; i < ops.size(); i++) if (!ops.get(i).op.equals(v.ops.get(i).name)) return null;
        ContentUnits cu = ContentUnits.of(v.ops, u.paints, v);
        cu.data = data;
        cu.ops = ops;
        return cu;
    }

    /** The forms that annotations' appearances are or draw (nested ones too), on every page. */
    private java.util.Set<COSStream> appearances(org.apache.pdfbox.pdmodel.PDDocument doc) {
        if (appearances != null) return appearances;
        appearances = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
        for (org.apache.pdfbox.pdmodel.PDPage p : doc.getPages()) {
            COSBase a = p.getCOSObject().getDictionaryObject(COSName.ANNOTS);
            if (!(a instanceof org.apache.pdfbox.cos.COSArray)) continue;
            org.apache.pdfbox.cos.COSArray arr = (org.apache.pdfbox.cos.COSArray) a;
            for (int i = 0; i < arr.size() && i < 10_000; i++) {
                COSBase d = arr.getObject(i);
                COSBase ap = d instanceof COSDictionary ? ((COSDictionary) d).getDictionaryObject(COSName.AP) : null;
                if (!(ap instanceof COSDictionary)) continue;
                for (COSBase kind : ((COSDictionary) ap).getValues()) {
                    COSBase k = kind instanceof org.apache.pdfbox.cos.COSObject ? ((org.apache.pdfbox.cos.COSObject) kind).getObject() : kind;
                    List<COSBase> streams = new ArrayList<>();
                    if (k instanceof COSStream) streams.add(k);
                    else if (k instanceof COSDictionary) for (COSBase v : ((COSDictionary) k).getValues()) streams.add(v instanceof org.apache.pdfbox.cos.COSObject ? ((org.apache.pdfbox.cos.COSObject) v).getObject() : v);
                    for (COSBase st : streams) {
                        if (!(st instanceof COSStream) || appearances.size() >= OldTags.MAX_FORMS) continue;
                        appearances.add((COSStream) st);
                        COSBase r = ((COSStream) st).getDictionaryObject(COSName.RESOURCES);
                        if (r instanceof COSDictionary) OldTags.collectForms((COSDictionary) r, appearances);
                    }
                }
            }
        }
        return appearances;
    }

    /**
     * The lines holding text of a form kept as one unit (drawn more than once, or not
     * opened): its text is marked as a whole around its {@code Do}, so no table can be cut
     * from it (one cell would hold everything, the others nothing); it is read as the
     * paragraph it falls in.
     */
    static List<Line> whole(List<Line> lines) {
        List<Line> out = new ArrayList<>();
        for (Line l : lines) {
            for (Frag f : l.frags) {
                if (visitOf(f.unit) == null) continue;
                out.add(l);
                break;
            }
        }
        return out;
    }

    /** Share of a page that a form must cover to be shown as a page of its own ({@link #regions}). */
    static final double REGION = 0.05;

    /**
     * The parts of page {@code w} that are pages of their own, as typesetters place whole
     * pages (one page per sheet, scaled to the paper; several side by side): forms the page
     * content draws, opened ({@link #open}), each covering at least {@link #REGION} of the
     * page, drawn upright or turned by quarter-turns and scaled alike both ways, standing
     * apart from each other, on a page that shows no text of its own besides them and no
     * drawing over them (a frame around each is no matter). Each is laid out as the
     * page it was, in the form's own space and at its own size (headings, running headers and
     * footers, columns, tables and reading order as for the page drawn directly): its units,
     * text, figures and annotations move to it from {@code w}. In reading order (rows top to
     * bottom, left to right in a row); none when the page has a text layer.
     */
    List<Tagger.PageWork> regions(Tagger t, Tagger.PageWork w) {
        if (w.ocr() || w.forms.isEmpty()) return List.of();
        List<Region> found = new ArrayList<>();
        Map<ContentScanner.Visit, List<ContentUnits>> inside = new IdentityHashMap<>();
        for (ContentUnits cu : w.forms) if (cu.visit.parent != null) inside.computeIfAbsent(cu.visit.parent, k -> new ArrayList<>()).add(cu);
        for (ContentUnits cu : w.forms) {
            if (cu.visit.parent != null) continue;
            // a form that only draws another (a page wrapped once more) shows the space of the one inside
            ContentUnits shows = cu;
            while (shows.units.isEmpty() && inside.getOrDefault(shows.visit, List.of()).size() == 1) shows = inside.get(shows.visit).get(0);
            Drawn d = w.drawn.drawn.get(shows.visit);
            Region r = d == null ? null : region(w, d, cu.visit);
            if (r != null) found.add(r);
        }
        if (found.isEmpty()) return List.of();
        for (int i = 0; i < found.size(); i++) {
            for (int j = i + 1; j < found.size(); j++) {
                Region a = found.get(i), b = found.get(j);
                if (Math.max(a.shown.insideShare(b.shown), b.shown.insideShare(a.shown)) > 0.05) return List.of(); // overlap: no pages side by side
            }
        }
        Map<ContentScanner.Visit, Region> byVisit = new IdentityHashMap<>();
        for (Region r : found) byVisit.put(r.visit, r);
        for (ContentUnits cu : w.forms) {
            Region r = byVisit.get(top(cu.visit));
            if (r != null) r.units.add(cu);
        }
        // the page's own text would be read apart from them, before them: they are no pages of their own then
        for (Frag f : w.frags) if (!inRegion(f.unit, byVisit)) return List.of();
        for (Graphic g : w.graphics) {
            if (g.unit == null || inRegion(g.unit, byVisit)) continue;
            for (Region r : found) {
                if (g.insideShare(r.shown) >= 0.5 && g.width() * g.height() < 0.9 * r.shown.width() * r.shown.height()) return List.of();
            }
        }
        // rows from the top, each row from the left: a region joins the row of the one above it when they stand level
        found.sort(java.util.Comparator.comparingDouble(r -> r.shown.y0));
        List<Region> ordered = new ArrayList<>();
        for (int i = 0; i < found.size(); ) {
            Region first = found.get(i);
            int end = i + 1;
            while (end < found.size() && first.shown.vOverlap(found.get(end).shown) > 0.5 * Math.min(first.shown.height(), found.get(end).shown.height())) end++;
            List<Region> row = new ArrayList<>(found.subList(i, end));
            row.sort(java.util.Comparator.comparingDouble(r -> r.shown.x0));
            ordered.addAll(row);
            i = end;
        }
        found = ordered;
        List<Tagger.PageWork> out = new ArrayList<>();
        List<ContentScanner.Paint> rest = new ArrayList<>();
        Map<Region, List<ContentScanner.Paint>> paints = new IdentityHashMap<>();
        for (ContentScanner.Paint p : w.scan.paints) {
            Region r = p.visit == null ? null : byVisit.get(top(p.visit));
            if (r == null) rest.add(p);
            else paints.computeIfAbsent(r, k -> new ArrayList<>()).add(p);
        }
        java.util.Set<ContentUnits> moved = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
        for (Region r : found) moved.addAll(r.units);
        w.forms.removeIf(moved::contains);
        w.frags.removeIf(f -> moved.contains(f.unit.in));
        w.fragsOf.keySet().removeIf(u -> moved.contains(u.in));
        w.graphics.removeIf(g -> g.unit != null && moved.contains(g.unit.in));
        w.included.removeIf(g -> g.unit != null && moved.contains(g.unit.in));
        Tagger.rules(w, rest);
        for (Region r : found) {
            Tagger.PageWork part = new Tagger.PageWork(w, r.geo, r.scale);
            part.forms.addAll(r.units);
            Tagger.rules(part, paints.getOrDefault(r, List.of()));
            for (ContentUnits cu : r.units) t.units(part, cu);
            for (ContentUnits cu : r.units) figures(part, cu);
            for (java.util.Iterator<Tagger.Annot> it = w.annots.iterator(); it.hasNext(); ) {
                Tagger.Annot an = it.next();
                double cx = (an.x0 + an.x1) / 2, cy = (an.y0 + an.y1) / 2;
                if (an.rect == null || cx < r.shown.x0 || cx > r.shown.x1 || cy < r.shown.y0 || cy > r.shown.y1) continue;
                it.remove();
                Tagger.place(part, an);
                part.annots.add(an);
            }
            out.add(part);
        }
        return out;
    }

    /** A form shown as a page of its own. */
    private static final class Region {
        final ContentScanner.Visit visit;
        /** Where its box shows on the page (points from the top left of the page as shown). */
        final Box shown;
        final PageGeometry geo;
        final double scale;
        final List<ContentUnits> units = new ArrayList<>();

        Region(ContentScanner.Visit visit, Box shown, PageGeometry geo, double scale) {
            this.visit = visit;
            this.shown = shown;
            this.geo = geo;
            this.scale = scale;
        }
    }

    /**
     * The region of form {@code d} drawn by the page content, when its box covers at least
     * {@link #REGION} of the page and shows upright or turned by a quarter-turn (as a page's
     * /Rotate turns it), not mirrored, scaled alike both ways; else null.
     */
    private static Region region(Tagger.PageWork w, Drawn d, ContentScanner.Visit v) {
        COSBase b = d.form.getDictionaryObject(COSName.BBOX);
        if (!(b instanceof org.apache.pdfbox.cos.COSArray) || ((org.apache.pdfbox.cos.COSArray) b).size() != 4) return null;
        PDRectangle r = new PDRectangle((org.apache.pdfbox.cos.COSArray) b);
        double[] box = {r.getLowerLeftX(), r.getLowerLeftY(), r.getUpperRightX(), r.getUpperRightY()};
        double bw = box[2] - box[0], bh = box[3] - box[1];
        if (!(bw > 0 && bh > 0)) return null;
        double[] shown = shownBox(w, d);
        if (shown == null || (shown[2] - shown[0]) * (shown[3] - shown[1]) < REGION * w.width * w.height) return null;
        java.awt.geom.AffineTransform toUser = new org.apache.pdfbox.pdmodel.graphics.form.PDFormXObject(d.form).getMatrix().multiply(d.ctm)
                .createAffineTransform();
        // where the box's corner and its two sides show, in points of the page as shown
        double[] o = shownPoint(w, toUser, box[0], box[1]), xs = shownPoint(w, toUser, box[2], box[1]), ys = shownPoint(w, toUser, box[0], box[3]);
        double xdx = xs[0] - o[0], xdy = xs[1] - o[1], ydx = ys[0] - o[0], ydy = ys[1] - o[1];
        double xl = Math.hypot(xdx, xdy), yl = Math.hypot(ydx, ydy);
        if (!(xl > 0 && yl > 0) || Math.abs(xl / bw - yl / bh) > 0.01 * (xl / bw)) return null;
        double tol = 0.01;
        int rotate;
        // the form's x axis runs right, down, left or up on the page as shown; its y axis a quarter-turn before
        if (xdx > 0 && Math.abs(xdy) <= tol * xl && ydy < 0 && Math.abs(ydx) <= tol * yl) rotate = 0;
        else if (xdy > 0 && Math.abs(xdx) <= tol * xl && ydx > 0 && Math.abs(ydy) <= tol * yl) rotate = 90;
        else if (xdx < 0 && Math.abs(xdy) <= tol * xl && ydy > 0 && Math.abs(ydx) <= tol * yl) rotate = 180;
        else if (xdy < 0 && Math.abs(xdx) <= tol * xl && ydx < 0 && Math.abs(ydy) <= tol * yl) rotate = 270;
        else return null;
        PageGeometry geo = PageGeometry.within(box, rotate, toUser);
        if (geo == null) return null;
        return new Region(v, box(shown[0], shown[1], shown[2], shown[3]), geo, xl / bw);
    }

    /** A point of a form's space (taken to the page's user space by {@code toUser}) on page {@code w} as shown, in points from the top left. */
    private static double[] shownPoint(Tagger.PageWork w, java.awt.geom.AffineTransform toUser, double x, double y) {
        double[] q = {x, y};
        toUser.transform(q, 0, q, 0, 1);
        double[] f = w.geo.point(q[0], q[1]);
        return new double[] {f[0] * w.width, f[1] * w.height};
    }

    /** The outermost form around drawing {@code v}. */
    private static ContentScanner.Visit top(ContentScanner.Visit v) {
        while (v.parent != null) v = v.parent;
        return v;
    }

    private static boolean inRegion(Unit u, Map<ContentScanner.Visit, Region> byVisit) {
        return u.in != null && u.in.visit != null && byVisit.containsKey(top(u.in.visit));
    }

    private static Box box(double x0, double y0, double x1, double y1) {
        Box b = new Box() { };
        b.grow(x0, y0, x1, y1);
        return b;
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
        // a form drawn once may be opened instead: a figure only when its figures fill the box it is given too
        Box reserved = counted && draws.getOrDefault(d.form, 0) == 1 && clip != null ? box(clip[0], clip[1], clip[2], clip[3]) : null;
        List<Double> place = place(d, w);
        Map<List<Double>, Boolean> kept = place == null ? null : verdicts.computeIfAbsent(d.form, k -> new HashMap<>());
        Boolean verdict = kept == null ? null : kept.get(place);
        if (verdict == null) {
            // bounded: a document of countless forms, each drawn elsewhere, has the rest left as they are
            if (looked + inner.size() > MAX_LOOKED) return null;
            looked += inner.size();
            verdict = drawing(inner, lines, shown, reserved, w.width, w.height);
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
     * {@link #COVER} of what the form shows ({@code shown}) and of the box it is
     * given ({@code reserved}, unless null), and at most one line of running
     * text stands outside them.
     */
    private static boolean drawing(List<Graphic> inner, List<Line> lines, Box shown, Box reserved, double pageW, double pageH) {
        List<Line> rest = new ArrayList<>(lines);
        List<Figure> found = Figures.find(inner, rest, new ArrayList<>(), pageW, pageH);
        if (found.isEmpty() || !covers(found, shown) || reserved != null && !covers(found, reserved)) return false;
        int running = 0;
        for (Line l : rest) {
            boolean inside = false;
            for (Figure f : found) inside |= l.insideShare(f) >= 0.8;
            if (!inside && Figures.runningText(l)) running++;
        }
        return running <= 1;
    }

    /** True when figures cover at least {@link #COVER} of {@code box}. */
    private static boolean covers(List<Figure> found, Box box) {
        double covered = 0;
        for (Figure f : found) {
            double cw = Math.min(f.x1, box.x1) - Math.max(f.x0, box.x0), ch = Math.min(f.y1, box.y1) - Math.max(f.y0, box.y0);
            if (cw > 0 && ch > 0) covered += cw * ch;
        }
        return covered >= COVER * box.width() * box.height();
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
