package tarvik.engine.validation;

import static tarvik.engine.validation.CheckSupport.countKids;
import static tarvik.engine.validation.CheckSupport.eachElem;
import static tarvik.engine.validation.CheckSupport.elemCtx;
import static tarvik.engine.validation.CheckSupport.is;
import static tarvik.engine.validation.CheckSupport.kidTypes;

import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * Checks of which structure types an element may hold and sit in (lists, tables, TOCs, captions,
 * Ruby and Warichu, MathML), as PDF/UA-1 and PDF/UA-2 state them rule by rule. The PDF 2.0 table of
 * parent-child relationships as a whole is {@link AnnexL}.
 */
final class NestingChecks {
    private NestingChecks() {}

    static String parentStd(Facts.Elem e) {
        return e.parent == null ? "StructTreeRoot" : e.parent.std == null ? "" : e.parent.std;
    }

    /** The element's kids that are not among {@code allowed}. */
    static Rule.Check kidsOnly(String parent, String... allowed) {
        Set<String> ok = new HashSet<>(Arrays.asList(allowed));
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                if (!is(e, parent)) continue;
                for (String t : kidTypes(e)) {
                    if (!ok.contains(t)) {
                        out.fail(e.page, parent + " contains " + (t.isEmpty() ? "an unknown element" : t) + ", which it may not hold", elemCtx(e));
                        break;
                    }
                }
            }
        };
    }

    static Rule.Check parentOnly(String child, String... allowed) {
        Set<String> ok = new HashSet<>(Arrays.asList(allowed));
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                if (is(e, child) && !ok.contains(parentStd(e))) {
                    out.fail(e.page, child + " sits in " + (parentStd(e).isEmpty() ? "an unknown element" : parentStd(e)) + " instead of " + String.join(" or ", allowed), elemCtx(e));
                }
            }
        };
    }

    static Rule.Check atMostKids(String parent, String kid, int max) {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                if (is(e, parent) && countKids(e, kid) > max) out.fail(e.page, parent + " has " + countKids(e, kid) + " " + kid + " children", elemCtx(e));
            }
        };
    }

    /** Caption strictly between other kids of {@code parent} (null: any element). */
    static Rule.Check captionInMiddle(String parent) {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                if (parent != null && !is(e, parent)) continue;
                List<String> k = kidTypes(e);
                for (int i = 1; i < k.size() - 1; i++) {
                    if ("Caption".equals(k.get(i))) {
                        out.fail(e.page, "Caption is neither the first nor the last child", elemCtx(e));
                        break;
                    }
                }
            }
        };
    }

    static Rule.Check captionNotFirst(String parent) {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                if (!is(e, parent)) continue;
                List<String> k = kidTypes(e);
                for (int i = 1; i < k.size(); i++) {
                    if ("Caption".equals(k.get(i))) {
                        out.fail(e.page, parent + " has a Caption that is not its first child", elemCtx(e));
                        break;
                    }
                }
            }
        };
    }

    static Rule.Check kidSequence(String parent, String... sequences) {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                if (!is(e, parent)) continue;
                String seq = String.join("&", kidTypes(e));
                boolean ok = false;
                for (String s : sequences) ok |= s.equals(seq);
                if (!ok) out.fail(e.page, parent + " holds [" + seq.replace("&", ", ") + "] instead of " + String.join(" or ", sequences).replace("&", ", "), elemCtx(e));
            }
        };
    }

    static Rule.Check liContent() {
        return eachElem(e -> is(e, "LI") && e.contentItems > 0, "LI holds content directly instead of in Lbl or LBody");
    }

    static Rule.Check mathParent() {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                if (!StructCollector.NS_MATHML.equals(e.stdNs) || !"math".equals(e.std)) continue;
                boolean ok = e.parent != null && ("Formula".equals(e.parent.std) || StructCollector.NS_MATHML.equals(e.parent.stdNs));
                if (!ok) out.fail(e.page, "The MathML math element is not a child of Formula", elemCtx(e));
            }
        };
    }
}
