package tarvik.engine.validation;

import static tarvik.engine.validation.CheckSupport.artifact;
import static tarvik.engine.validation.CheckSupport.elemCtx;
import static tarvik.engine.validation.CheckSupport.empty;
import static tarvik.engine.validation.CheckSupport.exempt;
import static tarvik.engine.validation.CheckSupport.plain;
import static tarvik.engine.validation.CheckSupport.std;

import java.util.Arrays;
import java.util.Collections;
import java.util.HashSet;
import java.util.IdentityHashMap;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSString;
import tarvik.engine.pdf.TextStrings;

/**
 * Checks of annotations other than form widgets: how they are tagged (Annot, Link, Reference or
 * artifact), their descriptions, annotation types a profile forbids, the page tab order, link
 * targets, and destinations that must point into the structure.
 */
final class AnnotationChecks {
    private AnnotationChecks() {}

    // ---------------------------------------------------------------- tagging

    static final Set<String> MARKUP = Set.of("Text", "FreeText", "Line", "Square", "Circle", "Polygon", "PolyLine",
            "Highlight", "Underline", "Squiggly", "StrikeOut", "Caret", "Stamp", "Ink", "FileAttachment", "Sound", "Redact");

    static Rule.Check annotInAnnotTag() {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (a.subtype.equals("Widget") || a.subtype.equals("PrinterMark") || a.subtype.equals("Link") || a.subtype.equals("Popup") || exempt(a)) continue;
                if (!"Annot".equals(std(a))) out.fail(a.page, a.elem == null ? "The annotation is not in the structure tree" : "The annotation sits in " + a.elem.label() + " instead of an Annot element", a.label());
            }
        };
    }

    static Rule.Check markupInAnnot() {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (!MARKUP.contains(a.subtype)) continue;
                if (!"Annot".equals(std(a))) out.fail(a.page, a.elem == null ? "The markup annotation is not in the structure tree" : "The markup annotation sits in " + a.elem.label() + " instead of Annot", a.label());
            }
        };
    }

    static Rule.Check annotParent(String subtype, boolean honourExempt, String... stds) {
        Set<String> ok = new HashSet<>(Arrays.asList(stds));
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (!a.subtype.equals(subtype) || honourExempt && exempt(a)) continue;
                if (!ok.contains(std(a))) {
                    out.fail(a.page, a.elem == null ? "The " + subtype + " annotation is not in the structure tree"
                            : "The " + subtype + " annotation sits in " + a.elem.label() + " instead of " + String.join(" or ", stds), a.label());
                }
            }
        };
    }

    static Rule.Check printerMarkNotTagged() {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (a.subtype.equals("PrinterMark") && !exempt(a) && a.elem != null) out.fail(a.page, "The PrinterMark annotation is part of the structure tree; it must be an artifact", a.label());
            }
        };
    }

    static Rule.Check flaggedAnnotArtifact(int flag, int unless, String message) {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (a.elem == null || artifact(a)) continue;
                if ((a.flags & flag) != 0 && (unless == 0 || (a.flags & unless) == 0)) out.fail(a.page, message, a.label());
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

    // ---------------------------------------------------------------- descriptions

    static Rule.Check annotDescription(boolean skipLinks) {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (a.subtype.equals("Widget") || a.subtype.equals("Popup") || skipLinks && a.subtype.equals("Link") || exempt(a)) continue;
                boolean contents = a.contents != null && !a.contents.isEmpty();
                boolean alt = a.elem != null && a.elem.alt != null && !a.elem.alt.isEmpty();
                if (!contents && !alt) out.fail(a.page, "The annotation has neither /Contents nor /Alt on its structure element", a.label());
            }
        };
    }

    static Rule.Check linkContents() {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (a.subtype.equals("Link") && !exempt(a) && (a.contents == null || a.contents.isEmpty())) out.fail(a.page, "The link has no /Contents description", a.label());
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

    static Rule.Check rcMatchesContents() {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (!MARKUP.contains(a.subtype) || !a.hasRC || a.contents == null) continue;
                String rc = plain(a.rcText);
                if (rc != null && !rc.equals(plain(a.contents))) out.fail(a.page, "The rich text (/RC) and /Contents say different things", a.label());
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

    static Rule.Check mediaClip(boolean ct) {
        return (f, out) -> {
            for (Facts.MediaClip m : f.mediaClips) {
                if (ct && !m.hasCT) out.fail(m.page, "The media clip data has no /CT (content type)", m.where);
                if (!ct && !m.altOk) out.fail(m.page, "The media clip data has no usable /Alt text", m.where);
            }
        };
    }

    static Rule.Check fileAttachmentNames() {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (!a.subtype.equals("FileAttachment")) continue;
                Facts.FileSpec s = null;
                for (Facts.FileSpec x : f.fileSpecs) if (x.dict == a.fileSpec) s = x;
                if (s == null) {
                    out.fail(a.page, "The file attachment has no file specification dictionary", a.label());
                } else if (empty(s.f) || empty(s.uf)) {
                    out.fail(a.page, "The attached file's specification lacks a non-empty /F and /UF", a.label());
                }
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

    // ---------------------------------------------------------------- types and tab order

    static Rule.Check annotSubtype(String subtype, boolean honourExempt, String message) {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (a.subtype.equals(subtype) && !(honourExempt && exempt(a))) out.fail(a.page, message, a.label());
            }
        };
    }

    static Rule.Check tabs(String... allowed) {
        Set<String> ok = new HashSet<>(Arrays.asList(allowed));
        return (f, out) -> {
            for (int[] t : f.pageTabs) {
                String name = Collector.tabsName(t[1]);
                if (!ok.contains(name)) out.fail(t[0], t[1] == 0 ? "The page has annotations but no /Tabs entry" : "The page's /Tabs is " + name + ", not " + String.join(", ", allowed), "page " + t[0]);
            }
        };
    }

    // ---------------------------------------------------------------- links and destinations

    static Rule.Check linkTargets() {
        return (f, out) -> {
            Map<Facts.Elem, String> target = new IdentityHashMap<>();
            Set<Facts.Elem> reported = Collections.newSetFromMap(new IdentityHashMap<>());
            Map<COSBase, Integer> ids = new IdentityHashMap<>();
            for (Facts.Annot a : f.annots) {
                if (!a.subtype.equals("Link") || a.elem == null) continue;
                String t = linkTarget(a.dict, ids);
                String prev = target.putIfAbsent(a.elem, t);
                if (prev != null && !prev.equals(t) && reported.add(a.elem)) {
                    out.fail(a.page, "Links to different targets share one " + a.elem.std + " element", elemCtx(a.elem));
                }
            }
        };
    }

    /** A link's target as text; objects without a text of their own are named by their number in {@code ids}. */
    private static String linkTarget(COSDictionary link, Map<COSBase, Integer> ids) {
        COSBase d = link.getDictionaryObject(COSName.DEST);
        if (d != null) return "D:" + describe(d, ids);
        COSDictionary a = Collector.dict(link.getDictionaryObject(COSName.A));
        if (a == null) return "none";
        COSBase uri = a.getDictionaryObject(COSName.URI);
        if (uri instanceof COSString) return "U:" + ((COSString) uri).getString();
        COSBase sd = a.getDictionaryObject(COSName.getPDFName("SD"));
        if (sd != null) return "S:" + describe(sd, ids);
        COSBase ad = a.getDictionaryObject(COSName.D);
        if (ad != null) return "D:" + describe(ad, ids);
        return "A:" + idOf(a, ids);
    }

    /** Objects told apart by identity, numbered as first seen, so that two never share a name. */
    private static int idOf(COSBase b, Map<COSBase, Integer> ids) {
        return ids.computeIfAbsent(b, x -> ids.size());
    }

    private static String describe(COSBase b, Map<COSBase, Integer> ids) {
        if (b instanceof COSString) return TextStrings.decode((COSString) b);
        if (b instanceof COSName) return ((COSName) b).getName();
        if (b instanceof org.apache.pdfbox.cos.COSArray) {
            StringBuilder s = new StringBuilder();
            for (COSBase x : (org.apache.pdfbox.cos.COSArray) b) {
                COSBase o = x instanceof org.apache.pdfbox.cos.COSObject ? ((org.apache.pdfbox.cos.COSObject) x).getObject() : x;
                s.append(o instanceof COSDictionary ? "#" + idOf(o, ids) : String.valueOf(o)).append(' ');
            }
            return s.toString();
        }
        return String.valueOf(idOf(b, ids));
    }

    static Rule.Check structDestinations(boolean actions) {
        return (f, out) -> {
            for (Facts.Dest d : f.dests) {
                if (d.isAction != actions || d.structural) continue;
                out.fail(d.page, actions ? "The GoTo action has no structure destination (/SD)" : "The destination points at a page, not at a structure element", d.where);
            }
        };
    }
}
