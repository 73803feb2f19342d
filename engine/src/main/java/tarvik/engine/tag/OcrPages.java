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
