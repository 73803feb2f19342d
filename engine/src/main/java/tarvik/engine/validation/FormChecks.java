package tarvik.engine.validation;

import static tarvik.engine.validation.CheckSupport.artifact;
import static tarvik.engine.validation.CheckSupport.elemCtx;
import static tarvik.engine.validation.CheckSupport.exempt;
import static tarvik.engine.validation.CheckSupport.is;
import static tarvik.engine.validation.CheckSupport.plain;

import java.util.HashMap;
import java.util.Map;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;

/**
 * Checks of interactive forms: XFA, Form elements and the widgets they tag, field descriptions and
 * labels, rich text values and signature graphics.
 */
final class FormChecks {
    private FormChecks() {}

    // ---------------------------------------------------------------- XFA

    static Rule.Check xfaDynamic() {
        return (f, out) -> {
            if (f.xfaDynamic) out.fail(0, "The form is a dynamic XFA form (dynamicRender is required)", "AcroForm /XFA");
        };
    }

    static Rule.Check xfaPresent() {
        return (f, out) -> {
            if (f.hasXfa) out.fail(0, "The interactive form carries an XFA form", "AcroForm /XFA");
        };
    }

    // ---------------------------------------------------------------- Form elements and widgets

    static Rule.Check formElement() {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                if (!is(e, "Form")) continue;
                if (e.attr("PrintField", "Role") != null) continue;
                boolean one = e.objrCount == 1 && e.kids.isEmpty();
                if (!one) out.fail(e.page, "Form without a Role attribute must hold exactly one widget annotation reference", elemCtx(e));
            }
        };
    }

    static Rule.Check widgetInForm() {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (!a.subtype.equals("Widget") || a.elem == null || artifact(a) || "Form".equals(a.elem.std)) continue;
                out.fail(a.page, "The widget sits in " + a.elem.label() + " instead of a Form element", a.label());
            }
        };
    }

    static Rule.Check formOneWidget() {
        return (f, out) -> {
            Map<Facts.Elem, Integer> n = new HashMap<>();
            for (Facts.Annot a : f.annots) if (a.subtype.equals("Widget") && a.elem != null && "Form".equals(a.elem.std)) n.merge(a.elem, 1, Integer::sum);
            for (Facts.Elem e : f.elems) {
                if (!"Form".equals(e.std)) continue;
                int widgets = 0;
                for (COSDictionary o : e.objrs) if (COSName.getPDFName("Widget").equals(o.getCOSName(COSName.SUBTYPE))) widgets++;
                widgets = Math.max(widgets, n.getOrDefault(e, 0));
                if (widgets > 1) out.fail(e.page, "The Form element holds " + widgets + " widget annotations", elemCtx(e));
            }
        };
    }

    static Rule.Check widgetDescription() {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (!a.subtype.equals("Widget") || exempt(a)) continue;
                boolean tu = a.field != null && a.field.tu != null && !a.field.tu.isEmpty();
                boolean alt = a.elem != null && a.elem.alt != null && !a.elem.alt.isEmpty();
                if (!tu && !alt) out.fail(a.page, "The form field has no /TU and its widget's structure element has no /Alt", a.label() + (a.field != null ? " · field \"" + a.field.name + "\"" : ""));
            }
        };
    }

    static boolean hasLabel(Facts.Elem e) {
        if (e == null) return false;
        for (Facts.Elem k : e.kids) if ("Lbl".equals(k.std)) return true;
        if (e.parent != null) for (Facts.Elem k : e.parent.kids) if ("Lbl".equals(k.std)) return true;
        return false;
    }

    static Rule.Check widgetLabel() {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (!a.subtype.equals("Widget") || artifact(a)) continue;
                if (!hasLabel(a.elem) && a.contents == null) out.fail(a.page, "The widget has no label (Lbl) and no /Contents", a.label());
            }
        };
    }

    static Rule.Check widgetActionContents() {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (a.subtype.equals("Widget") && a.hasAA && a.contents == null) out.fail(a.page, "The widget has additional actions (/AA) but no /Contents", a.label());
            }
        };
    }

    // ---------------------------------------------------------------- field values and signatures

    static Rule.Check richValue() {
        return (f, out) -> {
            for (Facts.Field fl : f.fields) {
                if (!"Tx".equals(fl.ft) || !fl.hasRV) continue;
                String rv = plain(fl.rv);
                if (fl.v == null || rv == null || !rv.equals(plain(fl.v))) out.fail(fl.widgets.isEmpty() ? 0 : fl.widgets.get(0).page, "The text field's /RV and /V differ", "form field \"" + fl.name + "\"");
            }
        };
    }

    static Rule.Check signatureGraphicAlt() {
        return (f, out) -> {
            for (Facts.Field fl : f.fields) {
                if (!"Sig".equals(fl.ft)) continue;
                for (Facts.Annot w : fl.widgets) {
                    Facts.Elem e = w.elem;
                    if (e == null || !imageBelow(e, 0)) continue;
                    if (!altBelow(e, 0)) out.fail(w.page, "The signature's appearance includes a graphic without alternative text", w.label());
                }
            }
        };
    }

    private static boolean imageBelow(Facts.Elem e, int depth) {
        if (e.hasImage) return true;
        if (depth > 16) return false;
        for (Facts.Elem k : e.kids) if (imageBelow(k, depth + 1)) return true;
        return false;
    }

    private static boolean altBelow(Facts.Elem e, int depth) {
        if (e.alt != null) return true;
        if (depth > 16) return false;
        for (Facts.Elem k : e.kids) if (altBelow(k, depth + 1)) return true;
        return false;
    }
}
