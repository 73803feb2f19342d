package tarvik.engine.validation;

import static tarvik.engine.validation.CheckSupport.countKids;
import static tarvik.engine.validation.CheckSupport.elemCtx;
import static tarvik.engine.validation.CheckSupport.is;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSString;
import tarvik.engine.pdf.TextStrings;

/**
 * Checks of tables beyond their nesting: row groups, the grid of cells with their row and column
 * spans, and how data cells are tied to their header cells.
 */
final class TableChecks {
    private TableChecks() {}

    static Rule.Check needsBodyWith(String kid) {
        return (f, out) -> {
            for (Facts.Elem e : f.elems) {
                if (is(e, "Table") && countKids(e, kid) > 0 && countKids(e, "TBody") == 0) out.fail(e.page, "Table has a " + kid + " but no TBody", elemCtx(e));
            }
        };
    }

    /** The grid of one table: cells placed row by row with their spans. */
    static final class Grid {
        Facts.Elem table;
        final List<List<Facts.Elem>> rows = new ArrayList<>();
        /** Cells in row order, then in /K order within the row: row, col, rowspan, colspan. */
        final Map<Facts.Elem, int[]> place = new LinkedHashMap<>();
        /** One past the last row of each row's group (THead, TBody, TFoot, or the table itself). */
        final List<Integer> groupEnd = new ArrayList<>();
        boolean intersection;
        Facts.Elem intersecting;
        boolean spanOverflow;
        /** A row span reaches past the end of its THead, TBody or TFoot. */
        boolean groupSpanOverflow;
        /** Columns covered per row, with the cells that span into it from rows above. */
        int[] rowWidths;
        /** Sum of the column spans of each row's own cells. */
        int[] ownWidths;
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
            if (is(k, "TR")) {
                g.rows.add(cells(k));
                g.groupEnd.add(-1); // rows directly in the table: the table is their group
            } else if (is(k, "THead") || is(k, "TBody") || is(k, "TFoot")) {
                int first = g.rows.size();
                for (Facts.Elem r : k.kids) if (is(r, "TR")) g.rows.add(cells(r));
                for (int i = first; i < g.rows.size(); i++) g.groupEnd.add(g.rows.size());
            }
        }
        int n = g.rows.size();
        Set<Long> used = new HashSet<>();
        long budget = 2_000_000; // cells times spans: a hostile span cannot make the grid unbounded
        int[] widths = new int[n];
        int[] own = new int[n];
        for (int i = 0; i < n; i++) if (g.groupEnd.get(i) < 0) g.groupEnd.set(i, n);
        for (int r = 0; r < n && r < 5000; r++) {
            int c = 0;
            for (Facts.Elem cell : g.rows.get(r)) {
                while (used.contains(key(r, c))) c++;
                int rs = span(cell, "RowSpan"), cs = span(cell, "ColSpan");
                if (cs > 1) g.anyColSpan = true;
                own[r] += cs;
                if (r + rs > n) g.spanOverflow = true;
                if (r + rs > g.groupEnd.get(r)) g.groupSpanOverflow = true;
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
        g.ownWidths = own;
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

    /**
     * Columns of different lengths: a row span that reaches below the last row; with
     * {@code groups}, also one that reaches past the end of its THead, TBody or TFoot (PDF/UA-2
     * asks every row group to be regular on its own).
     */
    static Rule.Check tableRowSpans(boolean groups) {
        return (f, out) -> {
            for (Facts.Elem t : f.elems) {
                if (!is(t, "Table")) continue;
                Grid g = grid(t);
                if (g.spanOverflow) {
                    out.fail(t.page, "A row span reaches below the last row, so the columns have different numbers of rows", elemCtx(t));
                } else if (groups && g.groupSpanOverflow) {
                    out.fail(t.page, "A row span reaches past the end of its THead, TBody or TFoot, so that row group is not regular", elemCtx(t));
                }
            }
        };
    }

    /**
     * Rows that cover a different number of columns than the first row. With {@code ownCells}
     * the row's own cells add up to a different width than the first row's (a missing or extra
     * cell, or a wrong ColSpan in that row), and both widths are named; without it the cells of
     * both rows add up alike and the difference comes from cells that span into the row from
     * rows above (a wrong RowSpan or ColSpan elsewhere).
     */
    static Rule.Check tableRowWidths(boolean ownCells) {
        return (f, out) -> {
            for (Facts.Elem t : f.elems) {
                if (!is(t, "Table")) continue;
                Grid g = grid(t);
                int bad = -1;
                for (int r = 1; r < g.rowWidths.length && bad < 0; r++) if (g.rowWidths[r] != g.rowWidths[0]) bad = r;
                if (bad < 0) continue;
                boolean own = g.ownWidths[bad] != g.ownWidths[0];
                if (own != ownCells) continue;
                out.fail(t.page, "Rows 1 and " + (bad + 1) + " span different numbers of columns"
                        + (ownCells ? " (" + g.ownWidths[0] + " and " + g.ownWidths[bad] + ")" : " once the row and column spans are placed"), elemCtx(t));
            }
        };
    }

    /**
     * Header association. A data cell's headers can be determined when its /Headers names at
     * least one existing header id, or when a header cell with a suitable Scope covers its row or
     * column. {@code unknownIds} selects the failure: a cell whose /Headers names only unknown
     * ids and that cannot otherwise be tied to a header, or a cell without /Headers that cannot
     * be tied to any header of a table that has header cells.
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
                        if (unknown.size() == headers.size() && !scoped(g, en.getValue()) && unknownIds) {
                            out.fail(c.page, "/Headers names only unknown header ids (" + String.join(", ", unknown)
                                    + ") and no header with a Scope covers the cell", elemCtx(c));
                        }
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
            if (o instanceof COSString) out.add(TextStrings.decode((COSString) o));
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

    /** A header with a suitable Scope covers the cell's rows or columns. */
    private static boolean scoped(Grid g, int[] p) {
        indexHeaders(g);
        for (int r = p[0]; r < p[0] + p[2] && r < p[0] + 5000; r++) {
            for (Facts.Elem h : g.rowHeaders.getOrDefault(r, java.util.Collections.emptyList())) {
                String s = scope(h);
                if ("Both".equals(s) || "Row".equals(s)) return true;
            }
        }
        for (int c = p[1]; c < p[1] + p[3] && c < p[1] + 5000; c++) {
            for (Facts.Elem h : g.colHeaders.getOrDefault(c, java.util.Collections.emptyList())) {
                String s = scope(h);
                if ("Both".equals(s) || "Column".equals(s)) return true;
            }
        }
        return false;
    }

    /** The cell is covered by a scoped header, or no header cell shares its rows or columns. */
    private static boolean connected(Grid g, int[] p) {
        if (scoped(g, p)) return true;
        for (int r = p[0]; r < p[0] + p[2] && r < p[0] + 5000; r++) if (g.rowHeaders.containsKey(r)) return false;
        for (int c = p[1]; c < p[1] + p[3] && c < p[1] + 5000; c++) if (g.colHeaders.containsKey(c)) return false;
        return true;
    }
}
