package tarvik.engine.tag;

import com.fasterxml.jackson.databind.JsonNode;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import tarvik.engine.EngineException;

/**
 * The recognised pages of a request ("pages" of "ocrTag", "ocrPages" of
 * "vectorAutoTag"): {@code [{"lines":[{"box":[x,y,w,h],"confidence":c,"text":t},…],"page":n},…]}.
 * Boxes are fractions of the page as shown (origin top left). A page listed
 * twice keeps its first entry; a line whose box is missing, null or not four
 * finite numbers is skipped, and so is a line whose text is empty once control
 * characters are removed. A page number outside the document is an error.
 */
final class OcrPages {
    /** Lines read per page at most. */
    static final int MAX_LINES_PER_PAGE = 20_000;
    /** Characters of one line at most; the rest is dropped. */
    static final int MAX_LINE_CHARS = 4_000;

    /** One recognised line: its box in fractions of the displayed page and its text. */
    static final class Line {
        final double x, y, w, h;
        final String text;

        Line(double x, double y, double w, double h, String text) {
            this.x = x;
            this.y = y;
            this.w = w;
            this.h = h;
            this.text = text;
        }
    }

    private OcrPages() {}

    /**
     * The lines of each listed page (1-based), in the order the pages were
     * first listed. {@code name} is the parameter's name for messages.
     */
    static Map<Integer, List<Line>> parse(JsonNode pages, String name, int pageCount) throws EngineException {
        if (pages == null || !pages.isArray()) throw new EngineException("Parameter \"" + name + "\" must be an array of recognised pages");
        Map<Integer, List<Line>> out = new LinkedHashMap<>();
        for (int i = 0; i < pages.size(); i++) {
            JsonNode p = pages.get(i);
            if (!p.isObject()) throw new EngineException("Entry " + (i + 1) + " of \"" + name + "\" is not an object");
            JsonNode n = p.get("page");
            if (n == null || !n.isIntegralNumber()) throw new EngineException("Entry " + (i + 1) + " of \"" + name + "\" has no whole page number");
            if (!n.canConvertToInt() || n.asInt() < 1 || n.asInt() > pageCount) {
                throw new EngineException("Page " + n.asText() + " of \"" + name + "\" is outside the document (it has "
                        + pageCount + " page" + (pageCount == 1 ? "" : "s") + ")");
            }
            int page = n.asInt();
            JsonNode lines = p.get("lines");
            if (lines == null || !lines.isArray()) throw new EngineException("Page " + page + " of \"" + name + "\" has no \"lines\" array");
            if (out.containsKey(page)) continue; // a repeated page keeps its first entry
            List<Line> list = new ArrayList<>();
            for (int k = 0; k < lines.size() && list.size() < MAX_LINES_PER_PAGE; k++) {
                JsonNode l = lines.get(k);
                if (!l.isObject()) throw new EngineException("Line " + (k + 1) + " of page " + page + " is not an object");
                JsonNode t = l.get("text");
                if (t == null || !t.isTextual()) throw new EngineException("Line " + (k + 1) + " of page " + page + " has no text");
                String text = clean(t.asText());
                double[] box = box(l.get("box"));
                if (box == null || text.isEmpty()) continue;
                list.add(new Line(box[0], box[1], box[2], box[3], text));
            }
            out.put(page, list);
        }
        return out;
    }

    /** Four finite numbers, clipped to the page; null when absent, null or malformed (the line is skipped). */
    private static double[] box(JsonNode b) {
        if (b == null || !b.isArray() || b.size() != 4) return null;
        double[] v = new double[4];
        for (int i = 0; i < 4; i++) {
            JsonNode x = b.get(i);
            if (x == null || !x.isNumber() || !Double.isFinite(x.asDouble())) return null;
            v[i] = x.asDouble();
        }
        double x0 = clamp(v[0]), y0 = clamp(v[1]);
        double x1 = clamp(v[0] + Math.max(0, v[2])), y1 = clamp(v[1] + Math.max(0, v[3]));
        if (x1 - x0 <= 0 || y1 - y0 <= 0) return null;
        return new double[] {x0, y0, x1 - x0, y1 - y0};
    }

    private static double clamp(double v) {
        return v < 0 ? 0 : v > 1 ? 1 : v;
    }

    /** Glyphs that rise to the cap height or above (capitals, digits, ascenders). */
    private static final String TALL = "bdfhklt0123456789'\"!?/\\&%$#@";
    /** Glyphs that reach below the baseline. */
    private static final String DEEP = "gjpqy,;_Q@";
    /** Glyphs that reach from above the cap height to below the baseline. */
    private static final String BRACKETS = "()[]{}|";
    /** Glyphs about a quarter of an em wide in a proportional face (spaces, thin letters, punctuation). */
    private static final String THIN = " iljtfr.,;:'!|()[]{}/\\-`\"I1";
    private static final String BROAD = "mwMW@%";

    /** Shares of the em from the baseline: the x-height, the top of capitals and ascenders, the depth of descenders; brackets reach further both ways. */
    private static final double X_HEIGHT = 0.46, TOP = 0.70, DEPTH = 0.21, BRACKET_TOP = 0.75, BRACKET_DEPTH = 0.25;
    /** The share of the em that a line of capitals or ascenders and descenders covers, as most lines of running text do. */
    private static final double FULL_LINE = TOP + DEPTH;

    /**
     * The text size (points) of each recognised line of a page, its box
     * given in points by {@code width} × {@code height} of the page: what both
     * the box's height and its width allow (a box swollen by a frame or a mark
     * read with the line, or a column of line numbers read as one word, holds
     * no larger text). Recognition that boxes the ink of the words gives
     * shorter boxes to lines without descenders, and their height is read as
     * such ({@link #reach}); recognition that gives every line a box
     * of one height does not. Which of the two made the page is seen in its
     * lines: those with capitals or ascenders but no descenders stand lower
     * for their width (by about a quarter) than those with both only when
     * the boxes hold the ink.
     */
    static double[] sizes(List<Line> lines, double width, double height) {
        List<Double> both = new ArrayList<>(), above = new ArrayList<>();
        for (Line l : lines) {
            if (l.text.length() < 4 || l.text.codePoints().filter(Character::isLetter).count() < 3) continue;
            double reach = reach(l.text), tall = l.h * height / sizeFromWidth(l.text, l.w * width);
            if (reach == FULL_LINE) both.add(tall);
            else if (reach == TOP) above.add(tall);
        }
        boolean ink = both.size() >= 2 && above.size() >= 2 && median(above) < 0.85 * median(both);
        double[] out = new double[lines.size()];
        for (int i = 0; i < lines.size(); i++) {
            Line l = lines.get(i);
            double h = l.h * height;
            out[i] = Math.min(ink ? h / reach(l.text) : h / FULL_LINE, sizeFromWidth(l.text, l.w * width));
        }
        return out;
    }

    private static double median(List<Double> v) {
        List<Double> s = new ArrayList<>(v);
        s.sort(Double::compare);
        return s.get(s.size() / 2);
    }

    /**
     * The share of the em that a box holding the ink of the text covers: half
     * an em for a line of x-height letters, about seven tenths with capitals
     * or ascenders, nine tenths with descenders too, a whole em with brackets.
     */
    private static double reach(String text) {
        double up = X_HEIGHT, down = 0;
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if (BRACKETS.indexOf(c) >= 0) {
                up = Math.max(up, BRACKET_TOP);
                down = Math.max(down, BRACKET_DEPTH);
            } else if (Character.isUpperCase(c) || Character.isDigit(c) || TALL.indexOf(c) >= 0) {
                up = Math.max(up, TOP);
            }
            if (DEEP.indexOf(c) >= 0) down = Math.max(down, DEPTH);
        }
        return up + down;
    }

    /**
     * The text size (points) that a recognised line's box width suggests: its
     * width over the ems its characters take in a proportional face (a
     * quarter of an em for spaces and thin glyphs, seven tenths for
     * capitals, half an em for the rest). Bold type comes out about a tenth
     * larger than regular type of the same size.
     */
    static double sizeFromWidth(String text, double width) {
        double ems = 0;
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            ems += THIN.indexOf(c) >= 0 ? 0.28 : BROAD.indexOf(c) >= 0 ? 0.85 : Character.isUpperCase(c) ? 0.7 : 0.5;
        }
        return width / Math.max(ems, 0.1);
    }

    /**
     * The text with control characters, byte-order marks, non-characters and
     * unpaired surrogates dropped, white space runs made single blanks, trimmed.
     */
    static String clean(String s) {
        StringBuilder sb = new StringBuilder(Math.min(s.length(), MAX_LINE_CHARS));
        boolean space = false;
        for (int i = 0; i < s.length() && sb.length() < MAX_LINE_CHARS; ) {
            int cp = s.codePointAt(i);
            i += Character.charCount(cp);
            if (Character.isWhitespace(cp) || Character.isSpaceChar(cp)) {
                space = sb.length() > 0;
                continue;
            }
            if (Character.isISOControl(cp) || cp == 0xFEFF || (cp & 0xFFFE) == 0xFFFE
                    || (cp >= 0xD800 && cp <= 0xDFFF) || Character.getType(cp) == Character.UNASSIGNED) {
                continue;
            }
            if (space) sb.append(' ');
            space = false;
            sb.appendCodePoint(cp);
        }
        return sb.toString();
    }
}
