package tarvik.engine.validation;

import java.util.ArrayList;
import java.util.List;
import java.util.function.Function;
import java.util.function.Predicate;

/**
 * What the rule checks share: the context texts of failures, the predicates on structure elements
 * and annotations that many rules ask, and small text helpers.
 */
final class CheckSupport {
    private CheckSupport() {}

    static final String CAT = "catalog";
    private static final java.util.regex.Pattern TAG = java.util.regex.Pattern.compile("<[^>]*>");
    private static final java.util.regex.Pattern SPACES = java.util.regex.Pattern.compile("\\s+");

    // ---------------------------------------------------------------- sampled failures

    /**
     * After the kept samples of a kind of failure went to {@link Rule.Sink#fail} ({@code shown}
     * of them per page), counts the rest on their pages: {@code all} holds every failure of the
     * kind per page (index = page, 0 = no page; see {@link Facts#tally}).
     */
    static void unsampled(Rule.Sink out, int[] all, int[] shown) {
        for (int p = 0; p < all.length; p++) {
            int rest = all[p] - (p < shown.length ? shown[p] : 0);
            if (rest > 0) out.extra(p, rest);
        }
    }

    // ---------------------------------------------------------------- structure elements

    static boolean is(Facts.Elem e, String std) {
        return std.equals(e.std);
    }

    static Rule.Check eachElem(Predicate<Facts.Elem> bad, String message) {
        return eachElem(bad, e -> message);
    }

    /** A failure for every element that is {@code bad}, with the message {@code message} gives for it. */
    static Rule.Check eachElem(Predicate<Facts.Elem> bad, Function<Facts.Elem, String> message) {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) if (bad.test(e)) out.fail(e.page, message.apply(e), elemCtx(e));
        };
    }

    static String elemCtx(Facts.Elem e) {
        return (e.page > 0 ? "page " + e.page + " · " : "") + "structure element " + e.label();
    }

    static List<String> kidTypes(Facts.Elem e) {
        List<String> out = new ArrayList<>();
        for (Facts.Elem k : e.kids) out.add(k.std == null ? k.type : k.std);
        return out;
    }

    static int countKids(Facts.Elem e, String std) {
        int n = 0;
        for (Facts.Elem k : e.kids) if (std.equals(k.std)) n++;
        return n;
    }

    // ---------------------------------------------------------------- annotations

    static boolean exempt(Facts.Annot a) {
        return a.outsideCrop || a.hidden();
    }

    static String std(Facts.Annot a) {
        return a.elem == null ? null : a.elem.std;
    }

    static boolean artifact(Facts.Annot a) {
        return a.elem != null && "Artifact".equals(a.elem.std);
    }

    // ---------------------------------------------------------------- text

    static boolean empty(String s) {
        return s == null || s.isEmpty();
    }

    static String clip(String s) {
        return ContentCollector.abbreviate(s == null ? "" : s);
    }

    static String plain(String rich) {
        if (rich == null) return null;
        String s = TAG.matcher(rich).replaceAll(" ").replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">")
                .replace("&quot;", "\"").replace("&apos;", "'");
        return SPACES.matcher(s).replaceAll(" ").trim();
    }

    static boolean hasPua(String s) {
        if (s == null) return false;
        for (int i = 0; i < s.length(); ) {
            int cp = s.codePointAt(i);
            if (cp >= 0xE000 && cp <= 0xF8FF || cp >= 0xF0000 && cp <= 0xFFFFD || cp >= 0x100000 && cp <= 0x10FFFD) return true;
            i += Character.charCount(cp);
        }
        return false;
    }
}
