package tarvik.engine.pdf;

import java.util.ArrayList;
import java.util.IdentityHashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSNumber;
import tarvik.engine.pdf.StructTree.Node;

/**
 * A table's cells laid out on its grid the way an HTML table lays them out: row by row, each
 * cell in the first column that no row span from above holds, taking its spans to the right
 * and down. The rows are the table's TR elements and those of its THead, TBody and TFoot; the
 * cells, each row's TH and TD elements. Rows hold fewer cells where a cell above spans into them.
 *
 * <p>As the analysis reports a table, a span never reaches past the table's own grid: a row span
 * is cut at the last row, a column span at the most cells any row has.
 */
public final class TableGrid {
    /** Grid places recorded at most; a larger grid is laid out, but not found regular. */
    public static final int MAX_CELLS = 1_000_000;
    /** Column spans are cut to this. */
    public static final int MAX_COL_SPAN = 1000;

    /** One cell at its place. */
    public static final class Cell {
        public final Node node;
        public final int row, col, rowSpan, colSpan;

        Cell(Node node, int row, int col, int rowSpan, int colSpan) {
            this.node = node;
            this.row = row;
            this.col = col;
            this.rowSpan = rowSpan;
            this.colSpan = colSpan;
        }
    }

    /** The spans of a cell of row {@code row}: {rowSpan, colSpan}, each at least 1. */
    interface Spans {
        int[] of(Node cell, int row);
    }

    public final List<Node> rows;
    /** The cells of each row, at their places. */
    public final List<List<Cell>> cells;
    /** The columns the rows reach: one past the rightmost column a cell takes. */
    public final int cols;
    /**
     * Every row takes every column up to {@link #cols} (a column two cells take counts once),
     * and the grid was small enough to record.
     */
    public final boolean regular;

    /** The most rows one cell spans (at least 1). */
    public final int tallest;
    private final Map<Node, Cell> byNode = new IdentityHashMap<>();

    private TableGrid(List<Node> rows, List<List<Cell>> cells, int cols, boolean regular) {
        this.rows = rows;
        this.cells = cells;
        this.cols = cols;
        this.regular = regular;
        int tallest = 1;
        for (List<Cell> row : cells) {
            for (Cell c : row) {
                byNode.putIfAbsent(c.node, c);
                tallest = Math.max(tallest, c.rowSpan);
            }
        }
        this.tallest = tallest;
    }

    /** The table's rows: its TR kids and those of its THead, TBody and TFoot, in order. */
    public static List<Node> rowsOf(Node table) {
        List<Node> rows = new ArrayList<>();
        for (Node c : table.children) {
            if (c.mappedTag.equals("TR")) rows.add(c);
            else if (c.mappedTag.equals("THead") || c.mappedTag.equals("TBody") || c.mappedTag.equals("TFoot")) {
                for (Node r : c.children) if (r.mappedTag.equals("TR")) rows.add(r);
            }
        }
        return rows;
    }

    private static boolean isCell(Node n) {
        return n.mappedTag.equals("TH") || n.mappedTag.equals("TD");
    }

    /** The Table a cell belongs to on the grid (its row's table), or null when it is in none. */
    public static Node tableOf(Node cell) {
        Node row = cell.parent;
        if (row == null || !row.mappedTag.equals("TR")) return null;
        Node up = row.parent;
        if (up != null && (up.mappedTag.equals("THead") || up.mappedTag.equals("TBody") || up.mappedTag.equals("TFoot"))) up = up.parent;
        return up != null && up.mappedTag.equals("Table") ? up : null;
    }

    /** The grid as the analysis reports it: each cell with its RowSpan and ColSpan, cut to the table. */
    public static TableGrid of(StructTree tree, Node table) {
        List<Node> rows = rowsOf(table);
        int widest = 1;
        for (Node r : rows) {
            int n = 0;
            for (Node cell : r.children) if (isCell(cell)) n++;
            widest = Math.max(widest, n);
        }
        int colCap = Math.min(widest, MAX_COL_SPAN);
        return lay(rows, (cell, r) -> new int[] {span(tree, cell, "RowSpan", rows.size() - r), span(tree, cell, "ColSpan", colCap)});
    }

    /** The same table laid out with other spans: {@code spans} for the cells it names, else this grid's. */
    public TableGrid with(Map<Node, int[]> spans) {
        return lay(rows, (cell, r) -> {
            int[] s = spans.get(cell);
            Cell c = byNode.get(cell);
            return s != null ? s : new int[] {c.rowSpan, c.colSpan};
        });
    }

    /** The cell at its place, or null when it is not one of this grid's. */
    public Cell find(Node cell) {
        return byNode.get(cell);
    }

    private static int span(StructTree tree, Node cell, String key, int max) {
        COSBase s = tree.attribute(cell.dict, "Table", key);
        if (!(s instanceof COSNumber)) return 1;
        long v = ((COSNumber) s).longValue();
        if (v < 1) return 1;
        return (int) Math.min(v, Math.max(1, max));
    }

    private static TableGrid lay(List<Node> rows, Spans spans) {
        Set<Long> occupied = new HashSet<>();
        boolean complete = true;
        List<List<Cell>> cells = new ArrayList<>();
        int maxCol = 0;
        for (int r = 0; r < rows.size(); r++) {
            List<Cell> row = new ArrayList<>();
            int col = 0;
            for (Node cell : rows.get(r).children) {
                if (!isCell(cell)) continue;
                int[] s = spans.of(cell, r);
                int rs = s[0], cs = s[1];
                while (occupied.contains(key(r, col)) && col < (1 << 20) - 1) col++;
                row.add(new Cell(cell, r, col, rs, cs));
                if (complete && occupied.size() + (long) rs * cs <= MAX_CELLS) {
                    for (int dr = 0; dr < rs; dr++) for (int dc = 0; dc < cs; dc++) occupied.add(key(r + dr, col + dc));
                } else {
                    complete = false;
                }
                col += cs;
                maxCol = Math.max(maxCol, col);
            }
            cells.add(row);
        }
        boolean regular = complete;
        if (regular) {
            int[] covered = new int[rows.size()];
            for (long key : occupied) {
                int r = (int) (key >>> 20);
                if (r < covered.length && (key & 0xFFFFF) < maxCol) covered[r]++;
            }
            for (int c : covered) if (c != maxCol) regular = false;
        }
        return new TableGrid(rows, cells, maxCol, regular);
    }

    private static long key(int row, int col) {
        return ((long) row << 20) | col;
    }

    /**
     * Whether the cells cover the grid of {@code rowCount} rows and {@code colCount} columns
     * exactly: no span reaches past it, no two cells take the same place, and every place is taken.
     */
    public boolean fills(int rowCount, int colCount) {
        if ((long) rowCount * colCount > MAX_CELLS) return false;
        boolean[][] taken = new boolean[rowCount][colCount];
        long count = 0;
        for (List<Cell> row : cells) {
            for (Cell c : row) {
                if (c.col < 0 || c.row + (long) c.rowSpan > rowCount || c.col + (long) c.colSpan > colCount) return false;
                for (int r = c.row; r < c.row + c.rowSpan; r++) {
                    for (int k = c.col; k < c.col + c.colSpan; k++) {
                        if (taken[r][k]) return false;
                        taken[r][k] = true;
                        count++;
                    }
                }
            }
        }
        return count == (long) rowCount * colCount;
    }
}
