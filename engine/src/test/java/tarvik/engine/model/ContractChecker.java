package tarvik.engine.model;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import com.fasterxml.jackson.databind.JsonNode;
import java.util.HashSet;
import java.util.Set;

/**
 * Checks an "analyze" result against the shape its readers rely on: every
 * required member present with its JSON type, counts as non-negative JSON
 * integers, boxes as four finite fractions inside the page, page numbers
 * inside the page count, unique ids, one id per element across lists, and
 * the invariants between members.
 */
final class ContractChecker {
    private final String where;
    private final JsonNode insp;
    private final JsonNode val;
    private int pageCount;

    private ContractChecker(String where, JsonNode result) {
        this.where = where;
        assertTrue(result != null && result.isObject(), where + ": result is an object");
        this.insp = result.get("inspection");
        this.val = result.get("validation");
        assertTrue(insp != null && insp.isObject(), where + ": inspection is an object");
        assertTrue(val != null && val.isObject(), where + ": validation is an object");
    }

    static void check(String where, JsonNode result) {
        new ContractChecker(where, result).run();
    }

    private void run() {
        pageCount = count(insp, "pageCount");
        str(insp, "pdfVersion");
        assertTrue(insp.get("pdfVersion").asText().matches("\\d\\.\\d"), where + ": pdfVersion " + insp.get("pdfVersion"));
        count(insp, "fileSizeBytes");
        for (String s : new String[] {"title", "language", "pdfUaPart", "filePath"}) str(insp, s);
        for (String b : new String[] {"displayDocTitle", "marked", "hasStructTree", "isLikelyScanned"}) bool(insp, b);
        JsonNode scanned = arr(insp, "scannedPages");
        ascendingPages(scanned, "scannedPages");
        if (insp.get("isLikelyScanned").asBoolean()) assertTrue(scanned.size() > 0, where + ": isLikelyScanned needs scanned pages");

        JsonNode sizes = arr(insp, "pageSizes");
        assertEquals(pageCount, sizes.size(), where + ": one page size per page");
        for (int i = 0; i < sizes.size(); i++) {
            JsonNode e = sizes.get(i);
            assertEquals(i + 1, count(e, "page"));
            assertTrue(e.get("widthPt").isNumber() && e.get("widthPt").asDouble() > 0, where + ": widthPt");
            assertTrue(e.get("heightPt").isNumber() && e.get("heightPt").asDouble() > 0, where + ": heightPt");
        }
        for (JsonNode o : arr(insp, "outline")) {
            str(o, "title");
            page(o);
            count(o, "depth");
        }

        Set<String> blockIds = new HashSet<>();
        Set<String> srIds = new HashSet<>();
        for (JsonNode b : arr(insp, "readingOrder")) {
            String id = id(b, "nodeId");
            assertTrue(blockIds.add(id), where + ": duplicate reading-order id " + id);
            str(b, "parentId");
            str(b, "parentTag");
            str(b, "tag");
            str(b, "mappedTag");
            str(b, "textPreview");
            page(b);
            for (JsonNode w : arr(b, "warnings")) assertTrue(w.isTextual(), where + ": warning text");
            box(b);
            bool(b, "isHeading");
            int level = count(b, "headingLevel");
            assertTrue(level <= 6, where + ": headingLevel");
        }
        for (JsonNode b : insp.get("readingOrder")) {
            String parent = b.get("parentId").asText();
            assertTrue(parent.equals("root") || blockIds.contains(parent) || parent.matches("s\\d+.*|root\\.k\\d+.*"),
                    where + ": parentId " + parent);
        }
        for (JsonNode s : arr(insp, "screenReaderItems")) {
            String id = id(s, "nodeId");
            assertTrue(srIds.add(id), where + ": duplicate screen-reader id " + id);
            str(s, "tag");
            str(s, "mappedTag");
            str(s, "roleLabel");
            count(s, "depth");
            page(s);
            optStr(s, "text");
            optStr(s, "altText");
            optStr(s, "warning");
            optStr(s, "meta");
            box(s);
        }
        Set<String> tableIds = new HashSet<>();
        for (JsonNode t : arr(insp, "tables")) {
            assertTrue(tableIds.add(id(t, "tableId")), where + ": duplicate table id");
            page(t);
            box(t);
            int rows = count(t, "rowCount");
            int cols = count(t, "colCount");
            bool(t, "isRegular");
            int missing = count(t, "missingHeaderScopeCount");
            JsonNode rowsJson = arr(t, "rows");
            assertEquals(rows, rowsJson.size(), where + ": rowCount equals rows");
            int th = 0;
            Set<String> cellIds = new HashSet<>();
            for (JsonNode row : rowsJson) {
                assertTrue(row.isArray(), where + ": a row is an array");
                for (JsonNode c : row) {
                    assertTrue(cellIds.add(id(c, "cellId")), where + ": duplicate cell id");
                    String tag = str(c, "tag");
                    assertTrue(tag.equals("TH") || tag.equals("TD"), where + ": cell tag " + tag);
                    String scope = str(c, "scope");
                    assertTrue(Set.of("", "Row", "Column", "Both").contains(scope), where + ": scope " + scope);
                    if (tag.equals("TD")) assertEquals("", scope, where + ": TD has no scope");
                    if (tag.equals("TH") && scope.isEmpty()) th++;
                    int ri = count(c, "rowIndex");
                    assertTrue(ri < rows, where + ": rowIndex < rowCount");
                    int rs = count(c, "rowSpan");
                    int cs = count(c, "colSpan");
                    assertTrue(rs >= 1 && ri + rs <= rows, where + ": rowSpan inside the table");
                    assertTrue(cs >= 1, where + ": colSpan");
                    int ci = count(c, "colIndex");
                    assertTrue(ci + cs <= Math.max(cols, 1) || !t.get("isRegular").asBoolean(), where + ": cell inside the grid");
                    str(c, "text");
                }
            }
            assertEquals(th, missing, where + ": missingHeaderScopeCount counts TH without scope");
        }
        Set<String> figIds = new HashSet<>();
        for (JsonNode f : arr(insp, "figures")) {
            assertTrue(figIds.add(id(f, "figureId")), where + ": duplicate figure id");
            page(f);
            box(f);
            JsonNode alt = f.get("altText");
            assertTrue(alt != null && (alt.isNull() || alt.isTextual()), where + ": altText is text or null");
            boolean hasAlt = bool(f, "hasAlt");
            assertEquals(alt.isTextual() && !alt.asText().isBlank(), hasAlt, where + ": hasAlt follows altText");
            bool(f, "hasBBox");
        }
        Set<String> fieldIds = new HashSet<>();
        for (JsonNode w : arr(insp, "formFields")) {
            String id = id(w, "fieldId");
            assertTrue(fieldIds.add(id), where + ": duplicate field id");
            assertTrue(id.matches("f-p\\d+-a\\d+"), where + ": field id " + id);
            assertEquals(id, "f-p" + w.get("page").asInt() + "-a" + w.get("annotIndex").asInt(), where + ": field id matches page and annotIndex");
            str(w, "fieldGroupKey");
            str(w, "fieldName");
            str(w, "fieldType");
            int p = count(w, "page");
            assertTrue(p >= 1 && p <= pageCount, where + ": widget page");
            count(w, "annotIndex");
            JsonNode tu = w.get("tooltip");
            assertTrue(tu != null && (tu.isNull() || tu.isTextual()), where + ": tooltip text or null");
            assertEquals(tu.isTextual() && !tu.asText().isBlank(), bool(w, "hasTooltip"), where + ": hasTooltip follows tooltip");
            bool(w, "isTaggedInForm");
            assertTrue(count(w, "sharedWidgetCount") >= 1, where + ": sharedWidgetCount");
            box(w);
        }
        Set<String> untaggedIds = new HashSet<>();
        JsonNode items = arr(insp, "untaggedItems");
        for (JsonNode u : items) {
            String id = id(u, "untaggedId");
            assertTrue(id.startsWith("u-p"), where + ": untagged id prefix");
            assertTrue(untaggedIds.add(id), where + ": duplicate untagged id");
            int p = count(u, "page");
            assertTrue(p >= 1 && p <= pageCount, where + ": untagged page");
            assertTrue(id.startsWith("u-p" + p + "-"), where + ": untagged id names its page");
            str(u, "kind");
            str(u, "preview");
            box(u);
        }
        long untaggedTotal = count(insp, "untaggedTotalCount");
        assertTrue(untaggedTotal >= items.size(), where + ": untaggedTotalCount >= listed items");
        // the runs of every page, sent exactly when the list is only a sample
        JsonNode perPage = insp.get("untaggedPageCounts");
        assertEquals(untaggedTotal > items.size(), perPage != null, where + ": untaggedPageCounts when the list is a sample");
        if (perPage != null) {
            long sum = 0;
            for (java.util.Iterator<java.util.Map.Entry<String, JsonNode>> it = perPage.fields(); it.hasNext(); ) {
                java.util.Map.Entry<String, JsonNode> e = it.next();
                int p = Integer.parseInt(e.getKey());
                assertTrue(p >= 1 && p <= pageCount, where + ": untaggedPageCounts page " + p);
                assertTrue(e.getValue().isIntegralNumber() && e.getValue().asLong() > 0, where + ": untaggedPageCounts value");
                sum += e.getValue().asLong();
            }
            assertEquals(untaggedTotal, sum, where + ": untaggedPageCounts add up to untaggedTotalCount");
        }
        Set<String> fonts = new HashSet<>();
        for (JsonNode f : arr(insp, "missingToUnicodeFonts")) assertTrue(f.isTextual() && fonts.add(f.asText()), where + ": font names once");

        // Element ids: structure ids never start with "u-p" and never equal "root"; lists agree.
        for (Set<String> s : java.util.List.of(blockIds, srIds, tableIds, figIds)) {
            for (String id : s) {
                assertNotEquals("root", id, where + ": an element id is never root");
                assertFalse(id.startsWith("u-p"), where + ": only untagged ids start with u-p");
                assertTrue(id.matches("s\\d+(\\.k\\d+)*|root(\\.k\\d+)+"), where + ": element id form " + id);
            }
        }
        Set<String> elementIds = new HashSet<>(blockIds);
        elementIds.addAll(srIds);
        for (String id : tableIds) assertTrue(elementIds.contains(id), where + ": table " + id + " has the same id in the other lists");
        for (String id : figIds) assertTrue(elementIds.contains(id), where + ": figure " + id + " has the same id in the other lists");
        if (!insp.get("hasStructTree").asBoolean()) {
            assertEquals(0, insp.get("readingOrder").size(), where + ": no blocks without a structure tree");
        }

        // validation members this engine adds, and the types every reader relies on
        bool(val, "compliant");
        str(val, "profileName");
        count(val, "failedRules");
        count(val, "failedChecks");
        count(val, "totalRulesChecked");
        count(val, "durationMs");
        count(val, "autoFixableCheckCount");
        assertTrue(val.get("issues").isArray(), where + ": issues is an array");
        validationInvariants();
        boolean pf = bool(val, "parserFailed");
        String pe = str(val, "parserError");
        assertEquals(pf, !pe.isEmpty(), where + ": parserError set exactly when parserFailed");
    }

    /** The validation report's own invariants, which the UI strip, the batch tables and the oracle rely on. */
    private void validationInvariants() {
        JsonNode issues = val.get("issues");
        int failedRules = count(val, "failedRules");
        int failedChecks = count(val, "failedChecks");
        boolean compliant = val.get("compliant").asBoolean();
        assertEquals(issues.size(), failedRules, where + ": failedRules = number of issues");
        assertEquals(compliant, failedRules == 0, where + ": compliant exactly when no rule fails");
        assertEquals(compliant, failedChecks == 0, where + ": compliant exactly when no check fails");
        long sum = 0, fixable = 0;
        Set<String> issueIds = new HashSet<>();
        for (JsonNode is : issues) {
            assertTrue(issueIds.add(str(is, "id")), where + ": issue ids unique");
            int n = count(is, "failedChecks");
            assertTrue(n >= 1, where + ": an issue has at least one failed check");
            sum += n;
            for (String t : new String[] {"title", "matterhornCode", "clause", "fixCategory", "explanation", "howToFix"}) str(is, t);
            count(is, "testNumber");
            String cat = is.get("fixCategory").asText();
            assertTrue(Set.of("tier1_auto", "tier2_visual", "source_required").contains(cat), where + ": fixCategory " + cat);
            if (is.has("autoFixable")) assertEquals(cat.equals("tier1_auto"), bool(is, "autoFixable"), where + ": autoFixable follows fixCategory");
            if (cat.equals("tier1_auto")) fixable += n;
            if (is.has("affectedPages")) ascendingPages(arr(is, "affectedPages"), "affectedPages");
            for (JsonNode loc : arr(is, "locations")) {
                str(loc, "errorMessage");
                str(loc, "context");
                if (loc.has("page")) page(loc);
            }
        }
        assertEquals(sum, failedChecks, where + ": failedChecks = sum over issues");
        assertEquals(fixable, count(val, "autoFixableCheckCount"), where + ": autoFixableCheckCount = checks of tier-1 issues");
        JsonNode pic = val.get("pageIssueCounts");
        if (pic != null) {
            assertTrue(pic.isObject(), where + ": pageIssueCounts is an object");
            long total = 0;
            java.util.Iterator<java.util.Map.Entry<String, JsonNode>> it = pic.fields();
            while (it.hasNext()) {
                java.util.Map.Entry<String, JsonNode> e = it.next();
                int p = Integer.parseInt(e.getKey());
                assertTrue(p >= 1 && p <= pageCount, where + ": pageIssueCounts key " + p);
                assertTrue(e.getValue().isIntegralNumber() && e.getValue().asLong() > 0, where + ": pageIssueCounts value");
                total += e.getValue().asLong();
            }
            assertTrue(total <= failedChecks, where + ": page counts do not exceed failedChecks");
        }
    }

    private String id(JsonNode o, String name) {
        String s = str(o, name);
        assertFalse(s.isEmpty(), where + ": empty " + name);
        return s;
    }

    private int count(JsonNode o, String name) {
        JsonNode v = o.get(name);
        assertNotNull(v, where + ": missing " + name + " in " + o);
        assertTrue(v.isIntegralNumber() && v.canConvertToLong() && v.asLong() >= 0, where + ": " + name + " must be a non-negative integer, got " + v);
        return (int) Math.min(Integer.MAX_VALUE, v.asLong());
    }

    private String str(JsonNode o, String name) {
        JsonNode v = o.get(name);
        assertNotNull(v, where + ": missing " + name);
        assertTrue(v.isTextual(), where + ": " + name + " must be a string, got " + v);
        return v.asText();
    }

    private void optStr(JsonNode o, String name) {
        JsonNode v = o.get(name);
        if (v != null) assertTrue(v.isTextual(), where + ": " + name + " must be a string");
    }

    private boolean bool(JsonNode o, String name) {
        JsonNode v = o.get(name);
        assertNotNull(v, where + ": missing " + name);
        assertTrue(v.isBoolean(), where + ": " + name + " must be a boolean, got " + v);
        return v.asBoolean();
    }

    private JsonNode arr(JsonNode o, String name) {
        JsonNode v = o.get(name);
        assertNotNull(v, where + ": missing " + name);
        assertTrue(v.isArray(), where + ": " + name + " must be an array");
        return v;
    }

    private void page(JsonNode o) {
        int p = count(o, "page");
        assertTrue(p <= pageCount, where + ": page " + p + " beyond page count " + pageCount);
    }

    private void ascendingPages(JsonNode a, String name) {
        int last = 0;
        for (JsonNode p : a) {
            assertTrue(p.isIntegralNumber(), where + ": " + name + " entries are integers");
            int v = p.asInt();
            assertTrue(v > last && v <= pageCount, where + ": " + name + " ascending, unique, within the page count");
            last = v;
        }
    }

    private void box(JsonNode o) {
        JsonNode b = o.get("normBox");
        if (b == null) return;
        if (!b.isArray() || b.size() != 4) fail(where + ": normBox must be 4 numbers: " + b);
        double x = b.get(0).asDouble(), y = b.get(1).asDouble(), w = b.get(2).asDouble(), h = b.get(3).asDouble();
        for (JsonNode v : b) assertTrue(v.isNumber() && Double.isFinite(v.asDouble()), where + ": normBox numbers");
        assertTrue(x >= 0 && y >= 0 && w >= 0 && h >= 0 && x + w <= 1 + 1e-9 && y + h <= 1 + 1e-9, where + ": normBox inside [0,1]: " + b);
    }
}
