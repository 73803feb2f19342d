package tarvik.engine.validation;

import static tarvik.engine.validation.CheckSupport.clip;
import static tarvik.engine.validation.CheckSupport.eachElem;
import static tarvik.engine.validation.CheckSupport.elemCtx;
import static tarvik.engine.validation.CheckSupport.is;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSName;

/**
 * Checks of the structure tree as a whole and of entries its elements must carry: parent links,
 * role mapping, the single Document at the top (PDF/UA-2), structure types a profile forbids,
 * alternative text, note IDs and footnote references, TOC references and list numbering.
 */
final class StructureChecks {
    private StructureChecks() {}

    // ---------------------------------------------------------------- tree and role mapping

    static Rule.Check parentEntry() {
        return eachElem(e -> !e.hasP, "The structure element has no /P (parent) entry");
    }

    static Rule.Check unmapped() {
        return eachElem(e -> e.unmapped, e -> "The type /" + e.type + " is not standard and is not role-mapped to a standard type");
    }

    static Rule.Check circular() {
        return eachElem(e -> e.circular, e -> "The role mapping of /" + e.type + " runs in a circle");
    }

    static Rule.Check remapped() {
        return eachElem(e -> e.remappedStandard != null, e -> "The standard type /" + e.remappedStandard + " is remapped in the role map");
    }

    static Rule.Check sameNamespaceMap() {
        return eachElem(e -> e.mapsWithinNamespace, e -> "/" + e.type + " is role-mapped to a type of its own namespace");
    }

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
            if (!StructCollector.NS_PDF20.equals(d.stdNs)) out.fail(d.page, "The Document element is not in the PDF 2.0 namespace", elemCtx(d));
        };
    }

    static Rule.Check forbiddenType(String std, String message) {
        return eachElem(e -> is(e, std), message);
    }

    // ---------------------------------------------------------------- entries of elements

    static Rule.Check altOrActual(String std, boolean altMustBeNonEmpty) {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                if (!is(e, std)) continue;
                boolean alt = e.alt != null && (!altMustBeNonEmpty || !e.alt.isEmpty());
                if (!alt && e.actualText == null) out.fail(e.page, std + " has neither alternative text (/Alt) nor /ActualText", elemCtx(e));
            }
        };
    }

    static Rule.Check noteId() {
        return eachElem(e -> is(e, "Note") && (e.idEntry == null || e.idEntry.isEmpty()), "Note has no /ID");
    }

    static Rule.Check noteIdUnique() {
        return (f, out) -> {
            Map<String, Integer> seen = new HashMap<>();
            for (Facts.Elem e : f.elems) if (is(e, "Note") && e.idEntry != null && !e.idEntry.isEmpty()) seen.merge(e.idEntry, 1, Integer::sum);
            for (Facts.Elem e : f.elems) {
                if (is(e, "Note") && e.idEntry != null && seen.getOrDefault(e.idEntry, 0) > 1) out.fail(e.page, "The Note /ID \"" + clip(e.idEntry) + "\" is used more than once", elemCtx(e));
            }
        };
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
                    if (orphans && !back) out.fail(e.page, "The element refers to a footnote that does not refer back to it", elemCtx(e));
                }
            }
            if (orphans) return;
            for (Facts.Elem n : notes.values()) {
                for (COSBase r : n.refs) {
                    Facts.Elem target = f.elemByDict.get(r);
                    if (target == null || !containsIdentity(target.refs, n.dict)) {
                        out.fail(n.page, "The FENote refers to an element that does not refer to it", elemCtx(n));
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
                if (!s.equals("Footnote") && !s.equals("Endnote") && !s.equals("None")) out.fail(e.page, "NoteType is \"" + s + "\"", elemCtx(e));
            }
        };
    }

    static Rule.Check tociRef() {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                if (!is(e, "TOCI")) continue;
                boolean ref = !e.refs.isEmpty();
                for (Facts.Elem k : e.kids) ref |= !k.refs.isEmpty();
                if (!ref) out.fail(e.page, "TOCI has no /Ref to its target, neither on itself nor on a child", elemCtx(e));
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
                if (s == null || s.equals("None")) out.fail(e.page, "The list has labels (Lbl) but " + (s == null ? "no ListNumbering attribute" : "ListNumbering None"), elemCtx(e));
            }
        };
    }
}
