package tarvik.engine.validation;

import static tarvik.engine.validation.CheckSupport.clip;
import static tarvik.engine.validation.CheckSupport.hasPua;

/**
 * Checks of page content and text: what the content walk recorded as events (untagged content,
 * artifact nesting, languages of Span texts, contrast, text size, private-use characters), form
 * XObjects that are references or drawn more than once, and private-use characters in text strings.
 */
final class ContentChecks {
    private ContentChecks() {}

    /** A failure for every event of {@code kind}: the kept samples with their texts, the rest counted on their pages. */
    static Rule.Check events(Facts.ContentEvent.Kind kind, String message) {
        return (f, out) -> {
            int[] shown = new int[f.pageCount + 1];
            for (Facts.ContentEvent e : f.contentEvents) {
                if (e.kind != kind) continue;
                shown[f.pageSlot(e.page)]++;
                out.fail(e.page, message, e.what);
            }
            CheckSupport.unsampled(out, f.tallies(kind), shown);
        };
    }

    static Rule.Check referenceXObject() {
        return (f, out) -> {
            for (Facts.FormUse u : f.forms.values()) if (u.hasRef) out.fail(u.firstPage, "A reference XObject (form with /Ref) is used", "form XObject on page " + u.firstPage);
        };
    }

    static Rule.Check formXObjectReuse() {
        return (f, out) -> {
            for (Facts.FormUse u : f.forms.values()) {
                if (u.draws > 1 && u.hasMcid) out.fail(u.firstPage, "A form XObject with marked-content ids is drawn " + u.draws + " times", "form XObject first drawn on page " + u.firstPage);
            }
        };
    }

    static Rule.Check puaStrings(String key) {
        return (f, out) -> {
            for (Facts.TextString t : f.textStrings) {
                if (key != null && !key.equals(t.key)) continue;
                if (hasPua(t.value)) out.fail(t.page, "The text \"" + clip(t.value) + "\" uses private-use Unicode characters", t.where);
            }
            if (key != null) return;
            for (Facts.LangUse u : f.langValues) {
                if (hasPua(u.value)) out.fail(u.page, "The language value uses private-use Unicode characters", u.where);
            }
        };
    }
}
