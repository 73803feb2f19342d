package tarvik.engine.tag;

import java.util.ArrayList;
import java.util.List;
import tarvik.engine.tag.Lines.Box;
import tarvik.engine.tag.Lines.Line;

/**
 * Figures of a page: images, and drawings made of vector paths. An image
 * under 8 points both ways, or under 2 points one way (a rule), is decoration; one that covers most of a
 * page with text on it is the page's background (a scan under its text
 * layer). Paths are grouped where they touch; a group is a drawing when it is
 * at least half an inch both ways and has several filled or outlined shapes
 * (or many strokes), holds no table and no running text; its short texts
 * (labels, axis values) belong to it. Paths that frame or underlay text, and
 * lone rules, stay decoration. A form drawn by one {@code Do} whose content
 * is a drawing or a picture ({@link IncludedForms}, judged by these same
 * rules) is a figure with its own text as labels, unless running text of the
 * page lies over it. Short texts laid over an image (inside its box) are its
 * labels, unless running text lies over it too (a backdrop). Figures that
 * overlap are one figure. A small picture set in a line of text (an icon) is
 * read in the line ({@link #inline}).
 */
final class Figures {
    private Figures() {}

    /** Images, and paths, of a page looked at for figures at most; beyond it they are all decoration. */
    static final int MAX_PATHS = 3000;

    /** Length of a line of running text: a line longer than this is no label. */
    static final int RUNNING_TEXT = 40;

    /**
     * A graphics unit of the page: an image, a path, a shading, a Form XObject
     * without text, or a form whose content is a drawing or a picture.
     */
    static final class Graphic extends Box {
        final Unit unit;
        final boolean image;
        /** A path that draws a curve or a slanted stroke (see {@link Tagger#drawnShape}). */
        boolean shape;
        /** For a form whose content is a drawing or a picture: its text, as lines; else null. */
        List<Line> labels;

        Graphic(Unit unit, boolean image) {
            this.unit = unit;
            this.image = image;
        }
    }

    static final class Figure extends Box {
        final List<Unit> units = new ArrayList<>();
        final List<Line> labels = new ArrayList<>();
        boolean drawing;
    }

    /** True when an image is decoration or the page's background rather than a figure. */
    static boolean background(Graphic g, double pageW, double pageH, List<Line> lines) {
        if (Math.max(g.width(), g.height()) < 8 || Math.min(g.width(), g.height()) < 2) return true;
        if (g.width() * g.height() < 0.7 * pageW * pageH) return false;
        for (Line l : lines) if (l.insideShare(g) > 0.5) return true;
        return false;
    }

    /**
     * The figures among the graphics; labels of drawings are taken out of {@code lines}.
     * {@code lines} are the page's remaining text lines, {@code tables} its tables:
     * a table found among a drawing's labels (a chart's axis values, a diagram's
     * states in rows) is taken out of {@code tables} and its text becomes labels.
     */
    static List<Figure> find(List<Graphic> graphics, List<Line> lines, List<Tables.Table> tables, double pageW, double pageH) {
        return find(graphics, lines, tables, pageW, pageH, l -> true);
    }

    /**
     * {@link #find(List, List, List, double, double)}, only lines that {@code label}
     * accepts (not a heading) becoming the labels of an image; labels of
     * images and drawings are taken out of {@code lines}.
     */
    static List<Figure> find(List<Graphic> graphics, List<Line> lines, List<Tables.Table> tables, double pageW, double pageH,
                             java.util.function.Predicate<Line> label) {
        List<Figure> found = new ArrayList<>();
        List<Graphic> paths = new ArrayList<>();
        int images = 0, others = 0;
        for (Graphic g : graphics) {
            if (g.image) images++;
            else others++;
        }
        for (Graphic g : graphics) {
            if (g.labels != null) {
                if (!holdsText(g, lines)) found.add(included(g, lines));
                continue;
            }
            // bounded: a page of countless images or paths leaves them all decoration
            if (g.image ? images > MAX_PATHS : others > MAX_PATHS) continue;
            if (g.image) {
                if (background(g, pageW, pageH, lines)) continue;
                Figure f = new Figure();
                f.units.add(g.unit);
                f.grow(g.x0, g.y0, g.x1, g.y1);
                if (!underRunningText(f, lines)) {
                    for (Line l : lines) if (!l.ocr && l.insideShare(f) >= 0.8 && !runningText(l) && label.test(l)) f.labels.add(l);
                }
                found.add(f);
            } else if (g.width() * g.height() < 0.9 * pageW * pageH && !holdsText(g, lines)) {
                paths.add(g);
            }
        }
        found.addAll(drawings(paths, lines, tables));
        List<Figure> merged = merge(found);
        for (Figure f : merged) lines.removeAll(f.labels);
        return merged;
    }

    /** True when the middle of a line of running text lies inside the box. */
    private static boolean underRunningText(Box b, List<Line> lines) {
        for (Line l : lines) {
            double cx = (l.x0 + l.x1) / 2, cy = (l.y0 + l.y1) / 2;
            if (cx > b.x0 && cx < b.x1 && cy > b.y0 && cy < b.y1 && runningText(l)) return true;
        }
        return false;
    }

    /**
     * Takes the small pictures set in lines of text out of {@code figures}
     * and gives each to its line ({@link Line#inline}): an image alone, with
     * no labels, no taller than two and a half times the line, half of it
     * level with the line, standing inside the line or at one of its ends
     * (within a word gap of a line and a half's size). It is read in its
     * place in the line, as a Figure inside the text's element, rather than
     * splitting a paragraph around it.
     */
    static void inline(List<Figure> figures, List<Line> lines) {
        if ((long) figures.size() * lines.size() > 20_000_000L) return;
        figures.removeIf(f -> {
            if (f.drawing || f.units.size() != 1 || !f.labels.isEmpty()) return false;
            Line best = null;
            double bestOverlap = 0;
            for (Line l : lines) {
                double h = Math.max(l.height(), 1), reach = Math.max(1.5 * Math.max(l.size, 1), 6), ov = f.vOverlap(l);
                if (f.height() > 2.5 * h || ov < 0.5 * Math.min(h, f.height()) || f.x0 < l.x0 - reach || f.x1 > l.x1 + reach) continue;
                if (ov > bestOverlap) {
                    bestOverlap = ov;
                    best = l;
                }
            }
            if (best == null) return false;
            if (best.inline == null) best.inline = new ArrayList<>();
            best.inline.add(f);
            best.inline.sort(java.util.Comparator.comparingDouble(x -> x.x0));
            return true;
        });
    }

    /** The figure of an included form: the form, its text, and short texts of the page set over it. */
    private static Figure included(Graphic g, List<Line> lines) {
        Figure f = new Figure();
        f.drawing = true;
        f.units.add(g.unit);
        f.grow(g.x0, g.y0, g.x1, g.y1);
        f.labels.addAll(g.labels);
        for (Line l : lines) if (l.insideShare(f) >= 0.8 && !runningText(l)) f.labels.add(l);
        return f;
    }

    /** True for a line of running text, too long to be a label. */
    static boolean runningText(Line l) {
        return l.text.length() > RUNNING_TEXT;
    }

    /**
     * A path behind running text, or a box tight around one line (a frame, a
     * highlight). A shape drawn tight around a word is a diagram's node, not
     * a frame.
     */
    private static boolean holdsText(Graphic g, List<Line> lines) {
        for (Line l : lines) {
            double cx = (l.x0 + l.x1) / 2, cy = (l.y0 + l.y1) / 2;
            if (cx > g.x0 && cx < g.x1 && cy > g.y0 && cy < g.y1 && runningText(l)) return true;
            if (!g.shape && l.insideShare(g) > 0.9 && g.width() < l.width() * 1.5 && g.height() < l.height() * 3) return true;
        }
        return false;
    }

    /** True when the middle of some line lies inside the box (a cell, a label box, a shaded line). */
    private static boolean underText(Box g, List<Line> lines) {
        for (Line l : lines) {
            double cx = (l.x0 + l.x1) / 2, cy = (l.y0 + l.y1) / 2;
            if (cx > g.x0 && cx < g.x1 && cy > g.y0 && cy < g.y1) return true;
        }
        return false;
    }

    /** True when some of the table's cells lie inside the drawing or are labels beside it (axis values beside a plot's frame). */
    private static boolean cellsInside(Tables.Table t, Figure f) {
        for (List<List<Line>> row : t.rows) for (List<Line> cell : row) for (Line l : cell) if (l.insideShare(f) >= 0.8 || besideLabel(l, f)) return true;
        return false;
    }

    /** Lines of the tables, for {@link #underText}. */
    private static List<Line> cells(List<Tables.Table> tables) {
        List<Line> out = new ArrayList<>();
        for (Tables.Table t : tables) for (List<List<Line>> row : t.rows) for (List<Line> cell : row) out.addAll(cell);
        return out;
    }

    /**
     * Paths grouped where they touch. A group at least half an inch both ways is
     * a drawing when it draws a shape (a curve or a slanted stroke: see
     * {@link Graphic#shape}) or two areas with no text on them (bars of a
     * chart): table rules, underlines, frames and boxes behind text do neither.
     * Short texts inside it, or just beside it, are its labels.
     */
    private static List<Figure> drawings(List<Graphic> paths, List<Line> lines, List<Tables.Table> tables) {
        int n = paths.size();
        int[] parent = new int[n];
        for (int i = 0; i < n; i++) parent[i] = i;
        for (int i = 0; i < n; i++) {
            for (int j = i + 1; j < n; j++) {
                if (near(paths.get(i), paths.get(j), 4)) union(parent, i, j);
            }
        }
        List<Figure> out = new ArrayList<>();
        List<List<Graphic>> groups = new ArrayList<>();
        int[] index = new int[n];
        java.util.Arrays.fill(index, -1);
        for (int i = 0; i < n; i++) {
            int r = find(parent, i);
            if (index[r] < 0) {
                index[r] = groups.size();
                groups.add(new ArrayList<>());
            }
            groups.get(index[r]).add(paths.get(i));
        }
        List<Line> text = new ArrayList<>(lines);
        text.addAll(cells(tables));
        for (List<Graphic> g : groups) {
            Figure f = new Figure();
            f.drawing = true;
            int shapes = 0, bare = 0;
            for (Graphic p : g) {
                f.grow(p.x0, p.y0, p.x1, p.y1);
                f.units.add(p.unit);
                if (p.shape) shapes++;
                else if (p.width() >= 3 && p.height() >= 3 && !underText(p, text)) bare++;
            }
            if (f.width() < 36 || f.height() < 36 || shapes == 0 && bare < 2) continue;
            boolean ok = true;
            List<Tables.Table> inside = new ArrayList<>(), across = new ArrayList<>();
            for (Tables.Table t : tables) {
                if (t.insideShare(f) >= 0.6) inside.add(t);
                else if (near(t, f, 0) && cellsInside(t, f)) across.add(t);
                else if (near(t, f, 0)) ok = false;
            }
            for (Line l : lines) {
                if (l.insideShare(f) < 0.8) continue;
                if (l.text.length() > 60) ok = false;
                f.labels.add(l);
            }
            if (!ok) continue;
            for (Tables.Table t : inside) {
                tables.remove(t);
                for (List<List<Line>> row : t.rows) for (List<Line> cell : row) f.labels.addAll(cell);
            }
            // a "table" whose rows run from the text beside the drawing into its labels is neither
            for (Tables.Table t : across) {
                tables.remove(t);
                for (List<List<Line>> row : t.rows) {
                    for (List<Line> cell : row) {
                        for (Line l : cell) {
                            if (l.insideShare(f) >= 0.8) f.labels.add(l);
                            else lines.add(l);
                        }
                    }
                }
            }
            besideLabels(f, lines);
            out.add(f);
        }
        return out;
    }

    /**
     * Short regular texts that touch a drawing (within half their height: axis
     * values, a legend) join it, as often as they keep coming.
     */
    private static void besideLabels(Figure f, List<Line> lines) {
        for (int round = 0; round < 8; round++) {
            boolean grew = false;
            for (Line l : lines) {
                if (f.labels.contains(l) || !besideLabel(l, f)) continue;
                f.labels.add(l);
                f.grow(l.x0, l.y0, l.x1, l.y1);
                grew = true;
            }
            if (!grew) return;
        }
    }

    /** A short regular text within half its height of the drawing, not a wider line that crosses its edge. */
    private static boolean besideLabel(Line l, Figure f) {
        if (l.bold || l.text.length() > 24 || l.letters() > 16) return false;
        double pad = 0.5 * Math.max(l.height(), 1);
        return near(l, f, pad) && !(l.insideShare(f) > 0 && l.insideShare(f) < 0.8 && l.width() > f.width());
    }

    private static boolean near(Box a, Box b, double pad) {
        return a.x0 - pad <= b.x1 && b.x0 - pad <= a.x1 && a.y0 - pad <= b.y1 && b.y0 - pad <= a.y1;
    }

    private static int find(int[] p, int i) {
        while (p[i] != i) {
            p[i] = p[p[i]];
            i = p[i];
        }
        return i;
    }

    private static void union(int[] p, int a, int b) {
        p[find(p, a)] = find(p, b);
    }

    /** Figures that overlap become one. */
    private static List<Figure> merge(List<Figure> figs) {
        List<Figure> out = new ArrayList<>();
        for (Figure f : figs) {
            Figure into = null;
            for (Figure o : out) {
                if (near(o, f, 0)) {
                    into = o;
                    break;
                }
            }
            if (into == null) {
                out.add(f);
                continue;
            }
            into.grow(f.x0, f.y0, f.x1, f.y1);
            into.units.addAll(f.units);
            into.labels.addAll(f.labels);
            into.drawing |= f.drawing;
        }
        return out;
    }
}
