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
 * lone rules, stay decoration. Figures that overlap are one figure.
 */
final class Figures {
    private Figures() {}

    /** Images, and paths, of a page looked at for figures at most; beyond it they are all decoration. */
    static final int MAX_PATHS = 3000;

    /** A graphics unit of the page: an image, a path, a shading or a Form XObject without text. */
    static final class Graphic extends Box {
        final Unit unit;
        final boolean image;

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
     * {@code lines} are the page's remaining text lines, {@code tables} its tables.
     */
    static List<Figure> find(List<Graphic> graphics, List<Line> lines, List<? extends Box> tables, double pageW, double pageH) {
        List<Figure> found = new ArrayList<>();
        List<Graphic> paths = new ArrayList<>();
        int images = 0, others = 0;
        for (Graphic g : graphics) {
            if (g.image) images++;
            else others++;
        }
        for (Graphic g : graphics) {
            // bounded: a page of countless images or paths leaves them all decoration
            if (g.image ? images > MAX_PATHS : others > MAX_PATHS) continue;
            if (g.image) {
                if (background(g, pageW, pageH, lines)) continue;
                Figure f = new Figure();
                f.units.add(g.unit);
                f.grow(g.x0, g.y0, g.x1, g.y1);
                found.add(f);
            } else if (g.width() * g.height() < 0.9 * pageW * pageH && !holdsText(g, lines)) {
                paths.add(g);
            }
        }
        found.addAll(drawings(paths, lines, tables));
        List<Figure> merged = merge(found);
        for (Figure f : merged) if (f.drawing) lines.removeAll(f.labels);
        return merged;
    }

    private static boolean holdsText(Box g, List<Line> lines) {
        for (Line l : lines) {
            double cx = (l.x0 + l.x1) / 2, cy = (l.y0 + l.y1) / 2;
            if (cx > g.x0 && cx < g.x1 && cy > g.y0 && cy < g.y1 && l.text.length() > 40) return true;
            if (l.insideShare(g) > 0.9 && g.width() < l.width() * 1.5 && g.height() < l.height() * 3) return true;
        }
        return false;
    }

    private static List<Figure> drawings(List<Graphic> paths, List<Line> lines, List<? extends Box> tables) {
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
        for (List<Graphic> g : groups) {
            Figure f = new Figure();
            f.drawing = true;
            int solid = 0;
            for (Graphic p : g) {
                f.grow(p.x0, p.y0, p.x1, p.y1);
                f.units.add(p.unit);
                if (p.width() >= 3 && p.height() >= 3) solid++;
            }
            if (f.width() < 36 || f.height() < 36 || solid < 2 && g.size() < 6) continue;
            boolean ok = true;
            for (Box t : tables) if (near(t, f, 0)) ok = false;
            for (Line l : lines) {
                if (l.insideShare(f) < 0.8) continue;
                if (l.text.length() > 60) ok = false;
                f.labels.add(l);
            }
            if (ok) out.add(f);
        }
        return out;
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
