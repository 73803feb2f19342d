package tarvik.engine.validation;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.HashSet;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.function.Predicate;
import org.apache.fontbox.cmap.CMap;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.font.PDCIDFont;
import org.apache.pdfbox.pdmodel.font.PDCIDFontType2;
import org.apache.pdfbox.pdmodel.font.PDCIDSystemInfo;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.pdmodel.font.PDFontDescriptor;
import org.apache.pdfbox.pdmodel.font.PDTrueTypeFont;
import org.apache.pdfbox.pdmodel.font.PDType0Font;
import org.apache.pdfbox.pdmodel.font.PDType1CFont;
import org.apache.pdfbox.pdmodel.font.PDType1Font;
import org.apache.pdfbox.pdmodel.font.PDType3Font;

/** The checks behind the rules; each reads {@link Facts} and reports failures to a sink. */
final class Checks {
    private Checks() {}

    static final String CAT = "catalog";

    // ---------------------------------------------------------------- document level

    static Rule.Check header() {
        return (f, out) -> {
            if (f.header != null && !f.header.matches("%PDF-1\\.[0-7]")) out.fail(0, "The file header is \"" + clip(f.header) + "\", not %PDF-1.0 to %PDF-1.7 on a line of its own", "file header");
        };
    }

    static Rule.Check unreadableContent() {
        return (f, out) -> {
            for (int i = 0; i < f.unreadablePages.size(); i++) {
                int p = f.unreadablePages.get(i);
                out.fail(p, "The page content could not be read to the end (" + clip(f.unreadable.get(i)) + "); it was not fully checked", "page " + p);
            }
        };
    }

    static Rule.Check marked() {
        return (f, out) -> {
            if (!f.markInfoMarked) out.fail(0, "The catalog has no MarkInfo dictionary with /Marked true", CAT + " /MarkInfo");
        };
    }

    static Rule.Check suspects() {
        return (f, out) -> {
            if (f.suspects) out.fail(0, "MarkInfo /Suspects is true", CAT + " /MarkInfo");
        };
    }

    static Rule.Check pdfuaIdPresent() {
        return (f, out) -> {
            if (!f.metadataStream) return;
            if (!f.xmp.hasPart) out.fail(0, "The XMP metadata has no PDF/UA identification (pdfuaid:part)", CAT + " /Metadata");
        };
    }

    static Rule.Check pdfuaPart(String expected) {
        return (f, out) -> {
            if (f.xmp.hasPart && !expected.equals(f.xmp.part)) {
                out.fail(0, "pdfuaid:part is \"" + clip(f.xmp.part) + "\" instead of " + expected, CAT + " /Metadata");
            }
        };
    }

    static Rule.Check pdfuaPrefix(String property) {
        return (f, out) -> {
            String p;
            switch (property) {
                case "part": p = f.xmp.partPrefix; break;
                case "amd": p = f.xmp.amdPrefix; break;
                case "corr": p = f.xmp.corrPrefix; break;
                default: p = f.xmp.revPrefix; break;
            }
            if (p != null && !p.equals("pdfuaid")) {
                out.fail(0, "The PDF/UA property \"" + property + "\" uses the prefix \"" + p + "\" instead of \"pdfuaid\"", CAT + " /Metadata");
            }
        };
    }

    static Rule.Check pdfuaRev() {
        return (f, out) -> {
            if (!f.xmp.hasPart) return;
            if (f.xmp.rev == null || !f.xmp.rev.matches("\\d{4}")) {
                out.fail(0, f.xmp.rev == null ? "pdfuaid:rev is missing" : "pdfuaid:rev is \"" + clip(f.xmp.rev) + "\", not a four-digit year", CAT + " /Metadata");
            }
        };
    }

    static Rule.Check metadata() {
        return (f, out) -> {
            if (!f.metadataStream) out.fail(0, "The catalog has no /Metadata stream", CAT);
        };
    }

    static Rule.Check dcTitle(boolean nonEmpty) {
        return (f, out) -> {
            if (!f.metadataStream) return;
            if (!f.xmp.hasTitle) out.fail(0, "The XMP metadata has no dc:title", CAT + " /Metadata");
            else if (nonEmpty && (f.xmp.title == null || f.xmp.title.trim().isEmpty())) out.fail(0, "dc:title is empty", CAT + " /Metadata");
        };
    }

    static Rule.Check displayDocTitle() {
        return (f, out) -> {
            if (f.displayDocTitle == null) out.fail(0, "ViewerPreferences has no DisplayDocTitle entry", CAT + " /ViewerPreferences");
            else if (!f.displayDocTitle) out.fail(0, "07-002|ViewerPreferences /DisplayDocTitle is false", CAT + " /ViewerPreferences");
        };
    }

    static Rule.Check structTree() {
        return (f, out) -> {
            if (!f.hasStructTree) out.fail(0, "The catalog has no StructTreeRoot: the document is not tagged", CAT);
        };
    }

    static Rule.Check encryption() {
        return (f, out) -> {
            if (!f.encrypted) return;
            if (f.encryptP == null) out.fail(0, "26-001|The encryption dictionary has no /P entry", "encryption dictionary");
            else if ((f.encryptP & 512) == 0) out.fail(0, "The permissions (/P " + f.encryptP + ") forbid extracting content for accessibility", "encryption dictionary");
        };
    }

    static Rule.Check catalogLang() {
        return (f, out) -> {
            if (f.catalogLang == null || f.catalogLang.trim().isEmpty()) out.fail(0, "The catalog has no non-empty /Lang", CAT);
        };
    }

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

    // ---------------------------------------------------------------- content events

    static Rule.Check events(Facts.ContentEvent.Kind kind, String message) {
        return (f, out) -> {
            int total = f.eventCounts[kind.ordinal()];
            int shown = 0;
            for (Facts.ContentEvent e : f.contentEvents) {
                if (e.kind != kind) continue;
                shown++;
                out.fail(e.page, message, e.what);
            }
            if (total > shown) out.extra(total - shown);
        };
    }

    // ---------------------------------------------------------------- structure elements

    static Rule.Check eachElem(Predicate<Facts.Elem> bad, String message) {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) if (bad.test(e)) out.fail(e.page, message, elemCtx(e));
        };
    }

    static String elemCtx(Facts.Elem e) {
        return (e.page > 0 ? "page " + e.page + " · " : "") + "structure element " + e.label();
    }

    static boolean is(Facts.Elem e, String std) {
        return std.equals(e.std);
    }

    static String parentStd(Facts.Elem e) {
        return e.parent == null ? "StructTreeRoot" : e.parent.std == null ? "" : e.parent.std;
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

    /** The element's kids that are not among {@code allowed}. */
    static Rule.Check kidsOnly(String parent, String... allowed) {
        return kidsOnly(false, parent, allowed);
    }

    /** As {@link #kidsOnly(String, String...)}; with {@code captionFirst} a Caption is allowed only as the first kid. */
    static Rule.Check kidsOnly(boolean captionFirst, String parent, String... allowed) {
        Set<String> ok = new HashSet<>(Arrays.asList(allowed));
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                if (!is(e, parent)) continue;
                List<String> kids = kidTypes(e);
                for (int i = 0; i < kids.size(); i++) {
                    String t = kids.get(i);
                    if (!ok.contains(t)) {
                        out.fail(e.page, parent + " contains " + (t.isEmpty() ? "an unknown element" : t) + ", which it may not hold", elemCtx(e));
                        break;
                    }
                    if (captionFirst && i > 0 && t.equals("Caption")) {
                        out.fail(e.page, parent + " holds a Caption that is not its first child", elemCtx(e));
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

    static Rule.Check needsBodyWith(String kid) {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                if (is(e, "Table") && countKids(e, kid) > 0 && countKids(e, "TBody") == 0) out.fail(e.page, "Table has a " + kid + " but no TBody", elemCtx(e));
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

    static Rule.Check parentEntry() {
        return eachElem(e -> !e.hasP, "The structure element has no /P (parent) entry");
    }

    static Rule.Check unmapped() {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                if (e.unmapped) out.fail(e.page, "The type /" + e.type + " is not standard and is not role-mapped to a standard type", elemCtx(e));
            }
        };
    }

    static Rule.Check circular() {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) if (e.circular) out.fail(e.page, "The role mapping of /" + e.type + " runs in a circle", elemCtx(e));
        };
    }

    static Rule.Check remapped() {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                if (e.remappedStandard != null) out.fail(e.page, "The standard type /" + e.remappedStandard + " is remapped in the role map", elemCtx(e));
            }
        };
    }

    static Rule.Check sameNamespaceMap() {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                if (e.mapsWithinNamespace) out.fail(e.page, "/" + e.type + " is role-mapped to a type of its own namespace", elemCtx(e));
            }
        };
    }

    static Rule.Check altOrActual(String std, boolean altMustBeNonEmpty) {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                if (!is(e, std)) continue;
                boolean alt = e.alt != null && (!altMustBeNonEmpty || !e.alt.isEmpty());
                if (!alt && e.actualText == null) out.fail(e.page, std + " has neither alternative text (/Alt) nor /ActualText", elemCtx(e));
            }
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
            else if (f.outlineCount > shown) out.extra(f.outlineCount - shown);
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

    static Rule.Check fieldTuLang() {
        return (f, out) -> {
            for (Facts.Field fl : f.fields) {
                if (fl.tu == null) continue;
                boolean ok = f.catalogLang != null && !f.catalogLang.isEmpty();
                for (Facts.Annot w : fl.widgets) ok |= w.elem != null && w.elem.hasLangInChain();
                if (!ok) out.fail(fl.widgets.isEmpty() ? 0 : fl.widgets.get(0).page, "The language of the field's /TU cannot be determined", "form field \"" + fl.name + "\"");
            }
        };
    }

    static boolean validLang(String v) {
        return v != null && v.matches("[a-zA-Z]{1,8}(-[a-zA-Z0-9]{1,8})*");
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

    // ---------------------------------------------------------------- headings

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

    // ---------------------------------------------------------------- tables

    /** The grid of one table: cells placed row by row with their spans. */
    static final class Grid {
        Facts.Elem table;
        final List<List<Facts.Elem>> rows = new ArrayList<>();
        final Map<Facts.Elem, int[]> place = new IdentityHashMap<>(); // row, col, rowspan, colspan
        boolean intersection;
        Facts.Elem intersecting;
        boolean spanOverflow;
        int[] rowWidths;
        boolean anyColSpan;
        Facts.Elem wrongSpanCell;
        Map<Integer, List<Facts.Elem>> rowHeaders, colHeaders;
    }

    static int span(Facts.Elem c, String key) {
        COSBase v = c.attr("Table", key);
        int n = v instanceof COSNumber ? ((COSNumber) v).intValue() : 1;
        return Math.max(1, Math.min(n, 1000));
    }

    /** The grid of {@code table}, worked out once and kept on the element for the other table rules. */
    static Grid grid(Facts.Elem table) {
        if (!(table.grid instanceof Grid)) table.grid = buildGrid(table);
        return (Grid) table.grid;
    }

    private static Grid buildGrid(Facts.Elem table) {
        Grid g = new Grid();
        g.table = table;
        for (Facts.Elem k : table.kids) {
            if (is(k, "TR")) g.rows.add(cells(k));
            else if (is(k, "THead") || is(k, "TBody") || is(k, "TFoot")) {
                for (Facts.Elem r : k.kids) if (is(r, "TR")) g.rows.add(cells(r));
            }
        }
        int n = g.rows.size();
        Set<Long> used = new HashSet<>();
        long budget = 2_000_000; // cells times spans: a hostile span cannot make the grid unbounded
        int[] widths = new int[n];
        for (int r = 0; r < n && r < 5000; r++) {
            int c = 0;
            for (Facts.Elem cell : g.rows.get(r)) {
                while (used.contains(key(r, c))) c++;
                int rs = span(cell, "RowSpan"), cs = span(cell, "ColSpan");
                if (cs > 1) g.anyColSpan = true;
                if (r + rs > n) g.spanOverflow = true;
                for (int i = 0; i < rs && budget > 0; i++) {
                    for (int j = 0; j < cs && budget-- > 0; j++) {
                        if (!used.add(key(r + i, c + j)) && !g.intersection) {
                            g.intersection = true;
                            g.intersecting = cell;
                        }
                        if (r + i < n) widths[r + i] = Math.max(widths[r + i], c + j + 1);
                    }
                }
                g.place.put(cell, new int[] {r, c, rs, cs});
                c += cs;
            }
        }
        g.rowWidths = widths;
        return g;
    }

    private static long key(int r, int c) {
        return ((long) r << 32) | (c & 0xffffffffL);
    }

    private static List<Facts.Elem> cells(Facts.Elem tr) {
        List<Facts.Elem> out = new ArrayList<>();
        for (Facts.Elem c : tr.kids) if (is(c, "TH") || is(c, "TD")) out.add(c);
        return out;
    }

    static Rule.Check tableIntersection() {
        return (f, out) -> {
            for (Facts.Elem t : f.elems) {
                if (!is(t, "Table")) continue;
                Grid g = grid(t);
                if (g.intersection) out.fail(g.intersecting.page, "A table cell overlaps another cell through its row or column span", elemCtx(g.intersecting));
            }
        };
    }

    static Rule.Check tableRowSpans() {
        return (f, out) -> {
            for (Facts.Elem t : f.elems) {
                if (!is(t, "Table")) continue;
                Grid g = grid(t);
                if (g.spanOverflow) out.fail(t.page, "A row span reaches below the last row, so the columns have different numbers of rows", elemCtx(t));
            }
        };
    }

    /**
     * Rows of different widths. A row whose width differs from the most common width is wrong;
     * {@code spanRelated} selects the case where such a row holds a cell with a column span (the
     * span is wrong) rather than a missing or extra cell.
     */
    static Rule.Check tableRowWidths(boolean spanRelated) {
        return (f, out) -> {
            for (Facts.Elem t : f.elems) {
                if (!is(t, "Table")) continue;
                Grid g = grid(t);
                if (g.rows.isEmpty()) continue;
                Map<Integer, Integer> freq = new HashMap<>();
                for (int w : g.rowWidths) freq.merge(w, 1, Integer::sum);
                if (freq.size() < 2) continue;
                int common = g.rowWidths[0];
                for (Map.Entry<Integer, Integer> en : freq.entrySet()) {
                    if (en.getValue() > freq.get(common) || en.getValue().equals(freq.get(common)) && en.getKey() > common) common = en.getKey();
                }
                int bad = -1;
                boolean spanInBad = false;
                for (int r = 0; r < g.rowWidths.length; r++) {
                    if (g.rowWidths[r] == common) continue;
                    if (bad < 0) bad = r;
                    for (Facts.Elem c : g.rows.get(r)) if (span(c, "ColSpan") > 1) spanInBad = true;
                }
                if (spanInBad != spanRelated) continue;
                out.fail(t.page, "Row " + (bad + 1) + " covers " + g.rowWidths[bad] + " columns while most rows cover " + common
                        + (spanRelated ? " (a ColSpan is wrong)" : ""), elemCtx(t));
            }
        };
    }

    /**
     * Header association: a data cell must be tied to its headers through /Headers (all ids known) or
     * through the Scope of the header cells in its row or column.
     * {@code unknownIds} selects the failure kind: references to unknown ids, or no association at all.
     */
    static Rule.Check tableHeaders(boolean unknownIds) {
        return (f, out) -> {
            for (Facts.Elem t : f.elems) {
                if (!is(t, "Table")) continue;
                Grid g = grid(t);
                Map<String, Facts.Elem> ids = new HashMap<>();
                boolean anyTh = false;
                for (Facts.Elem c : g.place.keySet()) {
                    if (c.idEntry != null) ids.put(c.idEntry, c);
                    anyTh |= is(c, "TH");
                }
                collectIds(t, ids, 0);
                for (Map.Entry<Facts.Elem, int[]> en : g.place.entrySet()) {
                    Facts.Elem c = en.getKey();
                    if (!is(c, "TD")) continue;
                    List<String> headers = headerIds(c);
                    if (headers != null && !headers.isEmpty()) {
                        List<String> unknown = new ArrayList<>();
                        for (String h : headers) if (!ids.containsKey(h)) unknown.add(h);
                        if (unknownIds && !unknown.isEmpty()) out.fail(c.page, "/Headers names unknown header ids: " + String.join(", ", unknown), elemCtx(c));
                        continue;
                    }
                    if (unknownIds || !anyTh) continue;
                    if (c.contentItems == 0 && c.kids.isEmpty() && c.objrCount == 0) continue; // an empty cell has nothing to associate
                    if (!connected(g, en.getValue())) out.fail(c.page, "The data cell cannot be tied to any header cell (no /Headers, and no header with a Scope covers it)", elemCtx(c));
                }
            }
        };
    }

    private static void collectIds(Facts.Elem e, Map<String, Facts.Elem> ids, int depth) {
        if (depth > 64) return;
        for (Facts.Elem k : e.kids) {
            if (k.idEntry != null) ids.putIfAbsent(k.idEntry, k);
            collectIds(k, ids, depth + 1);
        }
    }

    static List<String> headerIds(Facts.Elem c) {
        COSBase v = c.attr("Table", "Headers");
        if (!(v instanceof COSArray)) return null;
        List<String> out = new ArrayList<>();
        for (COSBase b : (COSArray) v) {
            COSBase o = b instanceof org.apache.pdfbox.cos.COSObject ? ((org.apache.pdfbox.cos.COSObject) b).getObject() : b;
            if (o instanceof COSString) out.add(((COSString) o).getString());
        }
        return out;
    }

    static String scope(Facts.Elem th) {
        COSBase v = th.attr("Table", "Scope");
        return v instanceof COSName ? ((COSName) v).getName() : null;
    }

    /** Header cells per grid row and per grid column (a spanning header is listed in each). */
    private static void indexHeaders(Grid g) {
        if (g.rowHeaders != null) return;
        g.rowHeaders = new HashMap<>();
        g.colHeaders = new HashMap<>();
        for (Map.Entry<Facts.Elem, int[]> en : g.place.entrySet()) {
            if (!is(en.getKey(), "TH")) continue;
            int[] q = en.getValue();
            for (int r = q[0]; r < q[0] + q[2] && r < q[0] + 5000; r++) g.rowHeaders.computeIfAbsent(r, k -> new ArrayList<>()).add(en.getKey());
            for (int c = q[1]; c < q[1] + q[3] && c < q[1] + 5000; c++) g.colHeaders.computeIfAbsent(c, k -> new ArrayList<>()).add(en.getKey());
        }
    }

    private static boolean connected(Grid g, int[] p) {
        indexHeaders(g);
        boolean headerNear = false;
        for (int r = p[0]; r < p[0] + p[2] && r < p[0] + 5000; r++) {
            for (Facts.Elem h : g.rowHeaders.getOrDefault(r, java.util.Collections.emptyList())) {
                headerNear = true;
                String s = scope(h);
                if ("Both".equals(s) || "Row".equals(s)) return true;
            }
        }
        for (int c = p[1]; c < p[1] + p[3] && c < p[1] + 5000; c++) {
            for (Facts.Elem h : g.colHeaders.getOrDefault(c, java.util.Collections.emptyList())) {
                headerNear = true;
                String s = scope(h);
                if ("Both".equals(s) || "Column".equals(s)) return true;
            }
        }
        return !headerNear;
    }

    // ---------------------------------------------------------------- notes, forms, lists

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

    // ---------------------------------------------------------------- annotations

    static boolean exempt(Facts.Annot a) {
        return a.outsideCrop || a.hidden();
    }

    static String std(Facts.Annot a) {
        return a.elem == null ? null : a.elem.std;
    }

    static Rule.Check annotInAnnotTag() {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (a.subtype.equals("Widget") || a.subtype.equals("PrinterMark") || a.subtype.equals("Link") || a.subtype.equals("Popup") || exempt(a)) continue;
                if (!"Annot".equals(std(a))) out.fail(a.page, a.elem == null ? "The annotation is not in the structure tree" : "The annotation sits in " + a.elem.label() + " instead of an Annot element", a.label());
            }
        };
    }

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

    static Rule.Check linkContents() {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (a.subtype.equals("Link") && !exempt(a) && (a.contents == null || a.contents.isEmpty())) out.fail(a.page, "The link has no /Contents description", a.label());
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

    static Rule.Check printerMarkNotTagged() {
        return (f, out) -> {
            for (Facts.Annot a : f.annots) {
                if (a.subtype.equals("PrinterMark") && !exempt(a) && a.elem != null) out.fail(a.page, "The PrinterMark annotation is part of the structure tree; it must be an artifact", a.label());
            }
        };
    }

    // ---------------------------------------------------------------- misc objects

    static Rule.Check ocName(boolean onlyWithConfigs) {
        return (f, out) -> {
            if (onlyWithConfigs && !f.ocHasConfigs) return;
            for (Facts.OcConfig c : f.ocConfigs) {
                if (empty(c.name)) out.fail(0, (c.where.startsWith("default") ? "20-002|" : "20-001|") + "The optional content configuration has no non-empty /Name", c.where);
            }
        };
    }

    static Rule.Check ocAs() {
        return (f, out) -> {
            for (Facts.OcConfig c : f.ocConfigs) if (c.hasAS) out.fail(0, "The optional content configuration has an /AS entry", c.where);
        };
    }

    static Rule.Check embeddedFileNames() {
        return (f, out) -> {
            for (Facts.FileSpec s : f.fileSpecs) {
                if (s.hasEF && (empty(s.f) || empty(s.uf))) out.fail(s.page, "The embedded file's specification lacks a non-empty /F and /UF", s.where);
            }
        };
    }

    static Rule.Check embeddedFileDesc() {
        return (f, out) -> {
            for (Facts.FileSpec s : f.fileSpecs) if (s.inEmbeddedFiles && !s.hasDesc) out.fail(0, "The embedded file's specification has no /Desc", s.where);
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

    // ---------------------------------------------------------------- fonts

    static String fontCtx(Facts.FontUse u) {
        return "page " + u.firstPage + " · font " + u.name + " (" + subtype(u.dict) + ")";
    }

    static String subtype(COSDictionary d) {
        COSName s = d.getCOSName(COSName.SUBTYPE);
        return s == null ? "?" : s.getName();
    }

    static Rule.Check glyphs(String kind, String message) {
        return (f, out) -> {
            for (Facts.GlyphFail g : f.glyphFails) {
                if (!g.ruleKey.equals(kind)) continue;
                String detail = g.detail;
                String prefix = "";
                java.util.regex.Matcher cm = Validator.CODE.matcher(detail);
                if (cm.lookingAt()) {
                    prefix = detail.substring(0, cm.end());
                    detail = detail.substring(cm.end());
                }
                String m = prefix + message + " (code " + g.code + (detail.isEmpty() ? "" : "; " + detail) + ")";
                out.fail(g.page, m, fontCtx(g.font));
            }
        };
    }

    interface FontCheck {
        String check(Facts.FontUse u);
    }

    static Rule.Check eachFont(boolean renderedOnly, FontCheck c) {
        return (f, out) -> {
            for (Facts.FontUse u : f.fonts.values()) {
                if (renderedOnly && !u.rendered) continue;
                String m;
                try {
                    m = c.check(u);
                } catch (RuntimeException e) {
                    m = null;
                }
                if (m != null) out.fail(u.firstPage, m, fontCtx(u));
            }
        };
    }

    static Rule.Check cidSystemInfo() {
        return eachFont(false, u -> {
            if (!(u.font instanceof PDType0Font)) return null;
            PDType0Font t0 = (PDType0Font) u.font;
            COSBase enc = u.dict.getDictionaryObject(COSName.ENCODING);
            String cmapName = enc instanceof COSName ? ((COSName) enc).getName() : null;
            if ("Identity-H".equals(cmapName) || "Identity-V".equals(cmapName)) return null;
            PDCIDFont cid = t0.getDescendantFont();
            if (cid == null) return null;
            PDCIDSystemInfo fi = cid.getCIDSystemInfo();
            String reg = null, ord = null;
            Integer sup = null;
            if (enc instanceof COSStream) {
                COSDictionary csi = Collector.dict(((COSStream) enc).getDictionaryObject(COSName.getPDFName("CIDSystemInfo")));
                if (csi != null) {
                    reg = FontChecker.string(csi, "Registry");
                    ord = FontChecker.string(csi, "Ordering");
                    COSBase s = csi.getDictionaryObject(COSName.SUPPLEMENT);
                    if (s instanceof COSNumber) sup = ((COSNumber) s).intValue();
                }
            }
            if (reg == null) {
                CMap cm = t0.getCMap();
                if (cm != null) {
                    reg = cm.getRegistry();
                    ord = cm.getOrdering();
                    sup = cm.getSupplement();
                }
            }
            if (fi == null) return "The CIDFont has no CIDSystemInfo";
            if (reg == null || !reg.equals(fi.getRegistry()) || ord == null || !ord.equals(fi.getOrdering())) {
                return (reg != null && reg.equals(fi.getRegistry()) ? "31-002|" : "") + "CIDSystemInfo of the CIDFont (" + fi.getRegistry() + "-" + fi.getOrdering() + ") differs from the CMap's (" + reg + "-" + ord + ")";
            }
            if (sup == null || fi.getSupplement() > sup) return "31-003|The CIDFont's Supplement " + fi.getSupplement() + " is above the CMap's " + sup;
            return null;
        });
    }

    static Rule.Check cidToGidMap() {
        return eachFont(false, u -> {
            if (!(u.font instanceof PDType0Font)) return null;
            PDCIDFont cid = ((PDType0Font) u.font).getDescendantFont();
            if (!(cid instanceof PDCIDFontType2) || !FontChecker.embedded(u.font)) return null;
            COSBase m = cid.getCOSObject().getDictionaryObject(COSName.CID_TO_GID_MAP);
            if (m == null) return "The embedded CIDFontType2 has no CIDToGIDMap";
            if (!(m instanceof COSStream) && !COSName.IDENTITY.equals(m)) return "The CIDToGIDMap is neither a stream nor /Identity";
            return null;
        });
    }

    static Rule.Check cmapEmbedded() {
        return eachFont(false, u -> {
            if (!(u.font instanceof PDType0Font)) return null;
            COSBase enc = u.dict.getDictionaryObject(COSName.ENCODING);
            if (enc instanceof COSName && !FontChecker.PREDEFINED_CMAPS.contains(((COSName) enc).getName())) {
                return "The CMap /" + ((COSName) enc).getName() + " is neither predefined nor embedded";
            }
            return null;
        });
    }

    static Rule.Check cmapWMode() {
        return eachFont(false, u -> {
            if (!(u.font instanceof PDType0Font)) return null;
            COSBase enc = u.dict.getDictionaryObject(COSName.ENCODING);
            if (!(enc instanceof COSStream)) return null;
            int dictMode = ((COSStream) enc).getInt(COSName.getPDFName("WMode"), 0);
            CMap cm = ((PDType0Font) u.font).getCMap();
            if (cm == null) return null;
            if (cm.getWMode() != dictMode) return "The CMap dictionary says WMode " + dictMode + " but the CMap stream says " + cm.getWMode();
            return null;
        });
    }

    static Rule.Check cmapUsesOther() {
        return eachFont(false, u -> {
            if (!(u.font instanceof PDType0Font)) return null;
            COSBase enc = u.dict.getDictionaryObject(COSName.ENCODING);
            if (!(enc instanceof COSStream)) return null;
            COSBase use = ((COSStream) enc).getDictionaryObject(COSName.getPDFName("UseCMap"));
            if (use instanceof COSStream) return "The embedded CMap uses another embedded CMap";
            if (use instanceof COSName && !FontChecker.PREDEFINED_CMAPS.contains(((COSName) use).getName())) {
                return "The embedded CMap uses /" + ((COSName) use).getName() + ", which is not a predefined CMap";
            }
            return null;
        });
    }

    static Rule.Check fontEmbedded() {
        return eachFont(true, u -> {
            PDFont font = u.font;
            if (font instanceof PDType3Font) return null;
            if (font instanceof PDType0Font) {
                PDCIDFont cid = ((PDType0Font) font).getDescendantFont();
                if (cid == null) return null;
                PDFontDescriptor fd = cid.getFontDescriptor();
                boolean emb = fd != null && (fd.getFontFile() != null || fd.getFontFile2() != null || fd.getFontFile3() != null);
                return emb ? null : "The font program of the CIDFont is not embedded";
            }
            return FontChecker.embedded(font) ? null : "The font program is not embedded";
        });
    }

    static final java.util.regex.Pattern SUBSET = java.util.regex.Pattern.compile("^[A-Z]{6}\\+");

    static Rule.Check type1CharSet() {
        return eachFont(false, u -> {
            if (!(u.font instanceof PDType1Font || u.font instanceof PDType1CFont) || !FontChecker.embedded(u.font)) return null;
            if (!SUBSET.matcher(u.name).find()) return null;
            PDFontDescriptor fd = u.font.getFontDescriptor();
            Set<String> cs = fd == null ? null : FontChecker.charSet(fd);
            if (cs == null) return null;
            Set<String> prog = FontChecker.type1GlyphNames(u.font);
            if (prog == null) return null;
            Set<String> missing = new java.util.TreeSet<>(prog);
            missing.removeAll(cs);
            Set<String> extra = new java.util.TreeSet<>(cs);
            extra.removeAll(prog);
            if (!missing.isEmpty()) return "The CharSet misses glyphs of the font program: " + sample(missing);
            if (!extra.isEmpty()) return "31-013|The CharSet lists glyphs the font program lacks: " + sample(extra);
            return null;
        });
    }

    static Rule.Check cidSet() {
        return eachFont(false, u -> {
            if (!(u.font instanceof PDType0Font) || !FontChecker.embedded(u.font)) return null;
            PDCIDFont cid = ((PDType0Font) u.font).getDescendantFont();
            if (cid == null || !SUBSET.matcher(cid.getBaseFont() == null ? "" : cid.getBaseFont()).find() && !SUBSET.matcher(u.name).find()) return null;
            PDFontDescriptor fd = cid.getFontDescriptor();
            Set<Integer> set = fd == null ? null : FontChecker.cidSet(fd);
            if (set == null) return null;
            Set<Integer> prog = FontChecker.programCids(cid);
            if (prog == null) return null;
            Set<Integer> extra = new java.util.TreeSet<>(set);
            extra.removeAll(prog);
            extra.remove(0);
            if (!extra.isEmpty()) return "31-015|The CIDSet lists CIDs the font program lacks: " + sample(extra);
            if (!(cid instanceof PDCIDFontType2)) {
                Set<Integer> missing = new java.util.TreeSet<>(prog);
                missing.removeAll(set);
                missing.remove(0);
                if (!missing.isEmpty()) return "The CIDSet misses CIDs of the font program: " + sample(missing);
            }
            return null;
        });
    }

    static boolean embeddedTrueType(Facts.FontUse u) {
        return u.font instanceof PDTrueTypeFont && FontChecker.embedded(u.font);
    }

    static Rule.Check ttNonSymbolicCmap(boolean ua2) {
        return eachFont(true, u -> {
            if (!embeddedTrueType(u) || FontChecker.isSymbolic(u.font)) return null;
            int[][] ids = FontChecker.cmapIds(u.font);
            if (ids == null) return null;
            if (ua2) {
                if (!FontChecker.hasCmap(ids, 3, 1) && !FontChecker.hasCmap(ids, 1, 0)) return "The non-symbolic TrueType program has neither a (3,1) nor a (1,0) cmap subtable";
                return null;
            }
            boolean has30 = FontChecker.hasCmap(ids, 3, 0);
            if (has30 ? ids.length <= 1 : ids.length == 0) return "The non-symbolic TrueType program has no non-symbolic cmap subtable";
            return null;
        });
    }

    static Rule.Check ttNonSymbolicEncoding() {
        return eachFont(true, u -> {
            if (!(u.font instanceof PDTrueTypeFont) || FontChecker.isSymbolic(u.font)) return null;
            String enc = FontChecker.encodingName(u.dict);
            if (!"MacRomanEncoding".equals(enc) && !"WinAnsiEncoding".equals(enc)) {
                return enc == null ? "31-019|The non-symbolic TrueType font has no MacRoman or WinAnsi encoding" : "The non-symbolic TrueType font uses /" + enc + " instead of MacRoman or WinAnsi";
            }
            if (FontChecker.hasDifferences(u.dict)) {
                Set<String> bad = FontChecker.nonAglDifferences(u.dict);
                if (bad != null && !bad.isEmpty()) return "31-022|The /Differences use glyph names outside the Adobe Glyph List: " + sample(bad);
                int[][] ids = FontChecker.cmapIds(u.font);
                if (ids != null && !FontChecker.hasCmap(ids, 3, 1)) return "31-023|The font has /Differences but its program has no (3,1) cmap subtable";
            }
            return null;
        });
    }

    static Rule.Check ttSymbolicNoEncoding() {
        return eachFont(true, u -> {
            if (!(u.font instanceof PDTrueTypeFont) || !FontChecker.isSymbolic(u.font)) return null;
            return u.dict.getDictionaryObject(COSName.ENCODING) != null ? "The symbolic TrueType font has an /Encoding entry" : null;
        });
    }

    static Rule.Check ttSymbolicCmap(boolean ua2) {
        return eachFont(true, u -> {
            if (!embeddedTrueType(u) || !FontChecker.isSymbolic(u.font)) return null;
            int[][] ids = FontChecker.cmapIds(u.font);
            if (ids == null) return null;
            if (ua2) {
                if (!FontChecker.hasCmap(ids, 3, 0) && !FontChecker.hasCmap(ids, 1, 0)) return "The symbolic TrueType program has neither a (3,0) nor a (1,0) cmap subtable";
                return null;
            }
            if (ids.length == 0) return "31-025|The symbolic TrueType program has no cmap table";
            if (ids.length != 1 && !FontChecker.hasCmap(ids, 3, 0)) return "The symbolic TrueType program has " + ids.length + " cmap subtables and no (3,0) subtable";
            return null;
        });
    }

    // ---------------------------------------------------------------- helpers

    static boolean empty(String s) {
        return s == null || s.isEmpty();
    }

    static String clip(String s) {
        return ContentCollector.abbreviate(s == null ? "" : s);
    }

    static String sample(Set<?> s) {
        StringBuilder b = new StringBuilder();
        int i = 0;
        for (Object o : s) {
            if (i++ == 8) {
                b.append(", …");
                break;
            }
            if (b.length() > 0) b.append(", ");
            b.append(o);
        }
        return b.toString();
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
