package tarvik.engine.validation;

import static tarvik.engine.validation.CheckSupport.countKids;
import static tarvik.engine.validation.CheckSupport.elemCtx;
import static tarvik.engine.validation.CheckSupport.is;

/** Checks of headings: the order of numbered levels, one H per section, and H not mixed with H1–H6. */
final class HeadingChecks {
    private HeadingChecks() {}

    static Rule.Check headingOrder() {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) if (is(e, "H")) return; // strongly structured: levels do not apply
            int prev = 0;
            for (Facts.Elem e : f.elems) {
                if (!e.isHn()) continue;
                int l = e.headingLevel();
                if (prev == 0 && l != 1) out.fail(e.page, "14-002|The first heading is H" + l + ", not H1", elemCtx(e));
                else if (prev > 0 && l > prev + 1) out.fail(e.page, "The heading level jumps from H" + prev + " to H" + l, elemCtx(e));
                prev = l;
            }
        };
    }

    static Rule.Check oneHPerNode() {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) if (countKids(e, "H") > 1) out.fail(e.page, "The element holds " + countKids(e, "H") + " H children", elemCtx(e));
            int rootH = 0;
            for (Facts.Elem e : f.rootKids) if (is(e, "H")) rootH++;
            if (rootH > 1) out.fail(0, "The structure tree root holds " + rootH + " H children", "StructTreeRoot");
        };
    }

    static Rule.Check mixedHeadings(boolean reportH) {
        return (f, out) -> {
            boolean hasH = false, hasHn = false;
            for (Facts.Elem e : f.elems) {
                hasH |= is(e, "H");
                hasHn |= e.isHn();
            }
            if (!hasH || !hasHn) return;
            for (Facts.Elem e : f.elems) {
                if (reportH ? is(e, "H") : e.isHn()) out.fail(e.page, "The document uses both H and numbered headings (H1–H6)", elemCtx(e));
            }
        };
    }
}
