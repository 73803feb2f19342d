package tarvik.engine.validation;

import static tarvik.engine.validation.CheckSupport.elemCtx;
import static tarvik.engine.validation.CheckSupport.exempt;
import static tarvik.engine.validation.CheckSupport.is;

import java.util.HashMap;
import java.util.Map;

/**
 * The checks only the WCAG 2.2 profile has: characters and spaces repeated for layout, mixed page
 * orientation, figures without a bounding box, link purpose, empty elements and TOC entries
 * without text.
 */
final class WcagChecks {
    private WcagChecks() {}

    static Rule.Check repeatedCharacters(boolean spaces) {
        return (f, out) -> {
            for (Facts.TextChunk c : f.textChunks) {
                if (spaces && c.inCode) continue; // indentation is part of program code
                int run = 1;
                String s = c.text;
                for (int i = 1; i < s.length(); i++) {
                    char ch = s.charAt(i);
                    if (ch == s.charAt(i - 1)) run++;
                    else run = 1;
                    boolean isSpace = Character.isWhitespace(ch);
                    if (spaces ? isSpace && run >= 3 : !isSpace && run >= 5) {
                        out.fail(c.page, spaces ? "The text uses repeated spaces for layout" : "The text repeats the character '" + ch + "' " + run + " or more times",
                                "page " + c.page + " · text \"" + ContentCollector.abbreviate(s) + "\"");
                        break;
                    }
                }
            }
        };
    }

    static String orientation(double[] size) {
        double w = size[0], h = size[1];
        if (((int) size[2] / 90) % 2 != 0) {
            double t = w;
            w = h;
            h = t;
        }
        return Math.abs(w - h) < 0.5 ? "Square" : w > h ? "Landscape" : "Portrait";
    }

    static Rule.Check orientation() {
        return (f, out) -> {
            Map<String, Integer> count = new HashMap<>();
            for (double[] s : f.pageSizes) count.merge(orientation(s), 1, Integer::sum);
            count.remove("Square");
            if (count.size() < 2) return;
            String common = count.getOrDefault("Portrait", 0) >= count.getOrDefault("Landscape", 0) ? "Portrait" : "Landscape";
            for (int i = 0; i < f.pageSizes.size(); i++) {
                String o = orientation(f.pageSizes.get(i));
                if (!o.equals("Square") && !o.equals(common)) out.fail(i + 1, "The page is " + o.toLowerCase() + " while most pages are " + common.toLowerCase(), "page " + (i + 1));
            }
        };
    }

    static Rule.Check figureBBox() {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                if (!is(e, "Figure") || e.minPage == 0 || e.minPage != e.maxPage) continue;
                if (e.attr("Layout", "BBox") == null) out.fail(e.page, "The figure has no BBox attribute giving its area on the page", elemCtx(e));
            }
        };
    }

    static boolean looksLikeUrl(String s) {
        String t = s.trim().toLowerCase();
        return t.startsWith("http://") || t.startsWith("https://") || t.startsWith("www.") || t.startsWith("mailto:") || t.startsWith("ftp://");
    }

    static Rule.Check linkPurpose() {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (!a.subtype.equals("Link") || exempt(a)) continue;
                boolean ok = a.contents != null && !a.contents.trim().isEmpty() && !looksLikeUrl(a.contents);
                if (a.elem != null) {
                    String text = a.elem.actualText != null ? a.elem.actualText : a.elem.text.toString();
                    ok |= !text.trim().isEmpty() && !looksLikeUrl(text);
                    ok |= a.elem.alt != null && !a.elem.alt.trim().isEmpty() && !looksLikeUrl(a.elem.alt);
                }
                if (!ok) out.fail(a.page, "The link's purpose is not described (no text, /Contents or /Alt other than a bare address)", a.label());
            }
        };
    }

    static Rule.Check redundant(String std, boolean numbered) {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                boolean match = numbered ? e.isHn() : is(e, std);
                if (!match) continue;
                boolean empty = e.kids.isEmpty() && e.contentItems == 0 && e.objrCount == 0 && e.actualText == null && e.alt == null;
                if (empty) out.fail(e.page, (numbered ? e.std : std) + " has no content at all", elemCtx(e));
            }
        };
    }

    static Rule.Check tociText() {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                if (!is(e, "TOCI")) continue;
                if (e.text.toString().trim().isEmpty() && e.actualText == null && e.alt == null) out.fail(e.page, "The TOC entry has no text", elemCtx(e));
            }
        };
    }
}
