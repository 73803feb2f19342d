package tarvik.engine.validation;

import static tarvik.engine.validation.CheckSupport.CAT;
import static tarvik.engine.validation.CheckSupport.clip;
import static tarvik.engine.validation.CheckSupport.elemCtx;
import static tarvik.engine.validation.CheckSupport.empty;

import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSString;

/**
 * Checks of natural language: the catalog /Lang, the syntax of every /Lang value, and whether the
 * language of alternative texts, bookmarks, annotation texts, field tooltips and metadata can be
 * determined.
 */
final class LanguageChecks {
    private LanguageChecks() {}

    private static final java.util.regex.Pattern LANG_TAG = java.util.regex.Pattern.compile("[a-zA-Z]{1,8}(-[a-zA-Z0-9]{1,8})*");

    static Rule.Check catalogLang() {
        return (f, out) -> {
            if (f.catalogLang == null || f.catalogLang.trim().isEmpty()) out.fail(0, "The catalog has no non-empty /Lang", CAT);
        };
    }

    static boolean langDetermined(Facts f, Facts.Elem e) {
        return e != null && e.hasLangInChain() || f.catalogLang != null && !f.catalogLang.isEmpty();
    }

    static Rule.Check elemTextLang(String key) {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                String v = key.equals("Alt") ? e.alt : key.equals("ActualText") ? e.actualText : e.expansion;
                if (v != null && !langDetermined(f, e)) {
                    out.fail(e.page, "The language of /" + key + " cannot be determined (no /Lang on the element, its ancestors or the catalog)", elemCtx(e));
                }
            }
        };
    }

    static Rule.Check outlineLang() {
        return (f, out) -> {
            if (!f.hasOutlines || f.catalogLang != null && !f.catalogLang.isEmpty()) return;
            int shown = 0;
            for (String t : f.outlineTitles) {
                out.fail(0, "The language of the outline entries cannot be determined (no catalog /Lang)", "outline item \"" + ContentCollector.abbreviate(t) + "\"");
                shown++;
            }
            if (shown == 0) out.fail(0, "The language of the outline entries cannot be determined (no catalog /Lang)", "document outline");
            else if (f.outlineCount > shown) out.extra(0, f.outlineCount - shown);
        };
    }

    static Rule.Check annotContentsLang() {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (a.contents == null) continue;
                boolean own = a.dict.getDictionaryObject(COSName.LANG) instanceof COSString;
                if (!own && !langDetermined(f, a.elem)) out.fail(a.page, "The language of the annotation's /Contents cannot be determined", a.label());
            }
        };
    }

    /**
     * The language of a field's /TU: the catalog's, or the /Lang of the structure element that
     * encloses one of the field's widgets. The tooltip is no text of that element's ancestors, so
     * unlike an element's own Alt, ActualText or E it takes no language from them.
     */
    static Rule.Check fieldTuLang() {
        return (f, out) -> {
            for (Facts.Field fl : f.fields) {
                if (fl.tu == null) continue;
                boolean ok = f.catalogLang != null && !f.catalogLang.isEmpty();
                for (Facts.Annot w : fl.widgets) ok |= w.elem != null && w.elem.langPresent && !empty(w.elem.lang);
                if (!ok) out.fail(fl.widgets.isEmpty() ? 0 : fl.widgets.get(0).page, "The language of the field's /TU cannot be determined", "form field \"" + fl.name + "\"");
            }
        };
    }

    static boolean validLang(String v) {
        return v != null && LANG_TAG.matcher(v).matches();
    }

    static Rule.Check langSyntax() {
        return (f, out) -> {
            for (Facts.LangUse u : f.langValues) {
                if (!validLang(u.value)) out.fail(u.page, "\"" + clip(u.value) + "\" is not a valid language tag", u.where);
            }
        };
    }

    static Rule.Check metadataLang() {
        return (f, out) -> {
            if (f.xmp.langAltWithDefault && (f.catalogLang == null || f.catalogLang.isEmpty())) {
                out.fail(0, "The metadata has x-default text but the catalog has no /Lang to give its language", CAT + " /Metadata");
            }
        };
    }
}
