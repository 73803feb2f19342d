package tarvik.engine.validation;

import java.util.ArrayList;
import java.util.Collections;
import java.util.HashMap;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSString;

/** Checks of the PDF/UA-2 and WCAG profiles that the PDF/UA-1 profile does not have. */
final class Checks2 {
    private Checks2() {}

    static boolean is(Facts.Elem e, String std) {
        return std.equals(e.std);
    }

    static boolean artifact(Facts.Annot a) {
        return a.elem != null && "Artifact".equals(a.elem.std);
    }

    // ---------------------------------------------------------------- structure (PDF/UA-2)

    static Rule.Check rootDocument() {
        return (f, out) -> {
            if (!f.hasStructTree) return;
            if (f.rootKids.size() != 1 || !"Document".equals(f.rootKids.get(0).std) || f.rootContentItems > 0) {
                List<String> t = new ArrayList<>();
                for (Facts.Elem e : f.rootKids) t.add(e.std == null ? e.type : e.std);
                out.fail(0, "The structure tree root holds [" + String.join(", ", t) + "] instead of a single Document element", "StructTreeRoot");
            }
        };
    }

    static Rule.Check rootDocumentNamespace() {
        return (f, out) -> {
            if (f.rootKids.size() != 1 || !"Document".equals(f.rootKids.get(0).std)) return;
            Facts.Elem d = f.rootKids.get(0);
            if (!StructCollector.NS_PDF20.equals(d.stdNs)) out.fail(d.page, "The Document element is not in the PDF 2.0 namespace", Checks.elemCtx(d));
        };
    }

    static Rule.Check tociRef() {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                if (!is(e, "TOCI")) continue;
                boolean ref = !e.refs.isEmpty();
                for (Facts.Elem k : e.kids) ref |= !k.refs.isEmpty();
                if (!ref) out.fail(e.page, "TOCI has no /Ref to its target, neither on itself nor on a child", Checks.elemCtx(e));
            }
        };
    }

    static Rule.Check forbiddenType(String std, String message) {
        return Checks.eachElem(e -> is(e, std), message);
    }

    /** FENote cross references: orphans (a referrer the note does not list) or ghosts (the note lists a non-referrer). */
    static Rule.Check feNoteRefs(boolean orphans) {
        return (f, out) -> {
            Map<COSBase, Facts.Elem> notes = new IdentityHashMap<>();
            for (Facts.Elem e : f.elems) if (is(e, "FENote")) notes.put(e.dict, e);
            if (notes.isEmpty()) return;
            for (Facts.Elem e : f.elems) {
                if (is(e, "FENote")) continue;
                for (COSBase r : e.refs) {
                    Facts.Elem n = notes.get(r);
                    if (n == null) continue;
                    boolean back = containsIdentity(n.refs, e.dict);
                    if (orphans && !back) out.fail(e.page, "The element refers to a footnote that does not refer back to it", Checks.elemCtx(e));
                }
            }
            if (orphans) return;
            for (Facts.Elem n : notes.values()) {
                for (COSBase r : n.refs) {
                    Facts.Elem target = f.elemByDict.get(r);
                    if (target == null || !containsIdentity(target.refs, n.dict)) {
                        out.fail(n.page, "The FENote refers to an element that does not refer to it", Checks.elemCtx(n));
                        break;
                    }
                }
            }
        };
    }

    private static boolean containsIdentity(List<COSBase> l, COSBase x) {
        for (COSBase b : l) if (b == x) return true;
        return false;
    }

    static Rule.Check noteType() {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                if (!is(e, "FENote")) continue;
                COSBase v = e.attr(null, "NoteType");
                if (v == null) continue;
                String s = v instanceof COSName ? ((COSName) v).getName() : String.valueOf(v);
                if (!s.equals("Footnote") && !s.equals("Endnote") && !s.equals("None")) out.fail(e.page, "NoteType is \"" + s + "\"", Checks.elemCtx(e));
            }
        };
    }

    static Rule.Check kidSequence(String parent, String... sequences) {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                if (!is(e, parent)) continue;
                String seq = String.join("&", Checks.kidTypes(e));
                boolean ok = false;
                for (String s : sequences) ok |= s.equals(seq);
                if (!ok) out.fail(e.page, parent + " holds [" + seq.replace("&", ", ") + "] instead of " + String.join(" or ", sequences).replace("&", ", "), Checks.elemCtx(e));
            }
        };
    }

    static Rule.Check listNumbering() {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                if (!is(e, "L")) continue;
                boolean labels = false;
                for (Facts.Elem li : e.kids) for (Facts.Elem k : li.kids) labels |= is(k, "Lbl");
                if (!labels) continue;
                COSBase v = e.attr("List", "ListNumbering");
                String s = v instanceof COSName ? ((COSName) v).getName() : null;
                if (s == null || s.equals("None")) out.fail(e.page, "The list has labels (Lbl) but " + (s == null ? "no ListNumbering attribute" : "ListNumbering None"), Checks.elemCtx(e));
            }
        };
    }

    static Rule.Check liContent() {
        return Checks.eachElem(e -> is(e, "LI") && e.contentItems > 0, "LI holds content directly instead of in Lbl or LBody");
    }

    static Rule.Check mathParent() {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                if (!StructCollector.NS_MATHML.equals(e.stdNs) || !"math".equals(e.std)) continue;
                boolean ok = e.parent != null && ("Formula".equals(e.parent.std) || StructCollector.NS_MATHML.equals(e.parent.stdNs));
                if (!ok) out.fail(e.page, "The MathML math element is not a child of Formula", Checks.elemCtx(e));
            }
        };
    }

    // ---------------------------------------------------------------- text strings

    static Rule.Check puaStrings(String key) {
        return (f, out) -> {
            for (Facts.TextString t : f.textStrings) {
                if (key != null && !key.equals(t.key)) continue;
                if (Checks.hasPua(t.value)) out.fail(t.page, "The text \"" + Checks.clip(t.value) + "\" uses private-use Unicode characters", t.where);
            }
            if (key != null) return;
            for (Facts.LangUse u : f.langValues) {
                if (Checks.hasPua(u.value)) out.fail(u.page, "The language value uses private-use Unicode characters", u.where);
            }
        };
    }

    // ---------------------------------------------------------------- destinations

    static Rule.Check structDestinations(boolean actions) {
        return (f, out) -> {
            for (Facts.Dest d : f.dests) {
                if (d.isAction != actions || d.structural) continue;
                out.fail(d.page, actions ? "The GoTo action has no structure destination (/SD)" : "The destination points at a page, not at a structure element", d.where);
            }
        };
    }

    // ---------------------------------------------------------------- annotations (PDF/UA-2)

    static Rule.Check flaggedAnnotArtifact(int flag, int unless, String message) {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (a.elem == null || artifact(a)) continue;
                if ((a.flags & flag) != 0 && (unless == 0 || (a.flags & unless) == 0)) out.fail(a.page, message, a.label());
            }
        };
    }

    static final Set<String> MARKUP = Set.of("Text", "FreeText", "Line", "Square", "Circle", "Polygon", "PolyLine",
            "Highlight", "Underline", "Squiggly", "StrikeOut", "Caret", "Stamp", "Ink", "FileAttachment", "Sound", "Redact");

    static Rule.Check markupInAnnot() {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (!MARKUP.contains(a.subtype)) continue;
                if (!"Annot".equals(Checks.std(a))) out.fail(a.page, a.elem == null ? "The markup annotation is not in the structure tree" : "The markup annotation sits in " + a.elem.label() + " instead of Annot", a.label());
            }
        };
    }

    static String plain(String rich) {
        if (rich == null) return null;
        return rich.replaceAll("<[^>]*>", " ").replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">")
                .replace("&quot;", "\"").replace("&apos;", "'").replaceAll("\\s+", " ").trim();
    }

    static Rule.Check rcMatchesContents() {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (!MARKUP.contains(a.subtype) || !a.hasRC || a.contents == null) continue;
                String rc = plain(a.rcText);
                if (rc != null && !rc.equals(plain(a.contents))) out.fail(a.page, "The rich text (/RC) and /Contents say different things", a.label());
            }
        };
    }

    static Rule.Check annotNeeds(String subtype, boolean nameWillDo, String message) {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (!a.subtype.equals(subtype)) continue;
                if (a.contents == null && !(nameWillDo && a.name != null)) out.fail(a.page, message, a.label());
            }
        };
    }

    static Rule.Check notInTree(String subtype, String message) {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) if (a.subtype.equals(subtype) && a.elem != null) out.fail(a.page, message, a.label());
        };
    }

    static Rule.Check inTreeMustBeArtifact(String subtype, boolean zeroSizeOnly, String message) {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (!a.subtype.equals(subtype) || a.elem == null || artifact(a)) continue;
                if (zeroSizeOnly && (a.width != 0 || a.height != 0)) continue;
                out.fail(a.page, message, a.label());
            }
        };
    }

    static Rule.Check watermark() {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (!a.subtype.equals("Watermark") || a.elem == null || artifact(a) || "Annot".equals(a.elem.std)) continue;
                out.fail(a.page, "The watermark annotation is real content but not in an Annot element", a.label());
            }
        };
    }

    static Rule.Check attachmentRelationship() {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (!a.subtype.equals("FileAttachment") || a.fileSpec == null) continue;
                if (a.fileSpec.getDictionaryObject(COSName.getPDFName("AFRelationship")) == null) out.fail(a.page, "The attached file's specification has no /AFRelationship", a.label());
            }
        };
    }

    static Rule.Check contentsEqualsAlt() {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (a.contents == null || a.elem == null || a.elem.alt == null) continue;
                if (!a.contents.equals(a.elem.alt)) out.fail(a.page, "The annotation's /Contents differs from the /Alt of its structure element", a.label());
            }
        };
    }

    static Rule.Check linkTargets() {
        return (f, out) -> {
            Map<Facts.Elem, String> target = new IdentityHashMap<>();
            Set<Facts.Elem> reported = Collections.newSetFromMap(new IdentityHashMap<>());
            for (Facts.Annot a : f.annots) {
                if (!a.subtype.equals("Link") || a.elem == null) continue;
                String t = linkTarget(a.dict);
                String prev = target.putIfAbsent(a.elem, t);
                if (prev != null && !prev.equals(t) && reported.add(a.elem)) {
                    out.fail(a.page, "Links to different targets share one " + a.elem.std + " element", Checks.elemCtx(a.elem));
                }
            }
        };
    }

    private static String linkTarget(COSDictionary link) {
        COSBase d = link.getDictionaryObject(COSName.DEST);
        if (d != null) return "D:" + describe(d);
        COSDictionary a = Collector.dict(link.getDictionaryObject(COSName.A));
        if (a == null) return "none";
        COSBase uri = a.getDictionaryObject(COSName.URI);
        if (uri instanceof COSString) return "U:" + ((COSString) uri).getString();
        COSBase sd = a.getDictionaryObject(COSName.getPDFName("SD"));
        if (sd != null) return "S:" + describe(sd);
        COSBase ad = a.getDictionaryObject(COSName.D);
        if (ad != null) return "D:" + describe(ad);
        return "A:" + System.identityHashCode(a);
    }

    private static String describe(COSBase b) {
        if (b instanceof COSString) return ((COSString) b).getString();
        if (b instanceof COSName) return ((COSName) b).getName();
        if (b instanceof org.apache.pdfbox.cos.COSArray) {
            StringBuilder s = new StringBuilder();
            for (COSBase x : (org.apache.pdfbox.cos.COSArray) b) {
                COSBase o = x instanceof org.apache.pdfbox.cos.COSObject ? ((org.apache.pdfbox.cos.COSObject) x).getObject() : x;
                s.append(o instanceof COSDictionary ? "#" + System.identityHashCode(o) : String.valueOf(o)).append(' ');
            }
            return s.toString();
        }
        return String.valueOf(System.identityHashCode(b));
    }

    // ---------------------------------------------------------------- forms (PDF/UA-2)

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
                if (widgets > 1) out.fail(e.page, "The Form element holds " + widgets + " widget annotations", Checks.elemCtx(e));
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

    // ---------------------------------------------------------------- WCAG

    static Rule.Check repeatedCharacters(boolean spaces) {
        return (f, out) -> {
            for (Facts.TextChunk c : f.textChunks) {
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
                if (e.attr("Layout", "BBox") == null) out.fail(e.page, "The figure has no BBox attribute giving its area on the page", Checks.elemCtx(e));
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
                if (!a.subtype.equals("Link") || Checks.exempt(a)) continue;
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
                if (empty) out.fail(e.page, (numbered ? e.std : std) + " has no content at all", Checks.elemCtx(e));
            }
        };
    }

    static Rule.Check tociText() {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                if (!is(e, "TOCI")) continue;
                if (e.text.toString().trim().isEmpty() && e.actualText == null && e.alt == null) out.fail(e.page, "The TOC entry has no text", Checks.elemCtx(e));
            }
        };
    }
}
