package tarvik.engine.tag;

import java.util.ArrayList;
import java.util.Comparator;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.pdmodel.font.PDFontDescriptor;
import tarvik.engine.pdf.ContentScanner;
import tarvik.engine.tag.Lines.Box;
import tarvik.engine.tag.Lines.Frag;
import tarvik.engine.tag.Lines.Line;

/**
 * Tables found as aligned grids of text: two or more consecutive rows of two
 * or more cells each, whose cells fall into the same columns (the columns are
 * the gaps in the horizontal projection of every cell of the rows). A line
 * just below a row that fits inside its columns continues that row's cells.
 * Columns of running text side by side are columns of a page, not a table,
 * even where their lines stand at the same heights (see {@link #runningText});
 * nor are a code listing's line numbers beside its lines (see
 * {@link #listing}), or blocks of centred lines side by side, as authors'
 * names and affiliations stand under a title (see {@link #centredBlocks});
 * and a grid of two columns counts as a table only with a distinct header row,
 * numbers in many cells, or cells that fill their columns unevenly.
 */
final class Tables {
    private Tables() {}

    /** Rows examined per page at most (the search is quadratic in the rows of one table). */
    static final int MAX_ROWS = 5000;

    static final class Table extends Box {
        /** rows × columns; a cell is the list of its lines (empty when the row has nothing there). */
        final List<List<List<Line>>> rows = new ArrayList<>();
        int columns;
        boolean headerRow;
        /** A table of contents: entries with page numbers, not a data table. */
        boolean toc;
    }

    /** A page number at the end of a contents entry (after leader dots or a gap). */
    private static final java.util.regex.Pattern PAGE_REF = java.util.regex.Pattern.compile("[0-9]{1,4}|[ivxlcdm]{1,7}|[IVXLCDM]{1,7}");
    /** A contents entry's page number: at the end of its line, after the leader dots. */
    private static final java.util.regex.Pattern ENTRY_PAGE = java.util.regex.Pattern.compile("[0-9]{1,4}|[ivxlcdm]{1,7}");

    /**
     * True when the text is a contents entry in one line: text with a letter,
     * a run of leader dots (four or more in a row, spaces between runs), a
     * page number at its end. Read from the end in one pass, as a line of a
     * drawing made of dots and spaces may hold hundreds.
     */
    static boolean leaderEntry(String t) {
        int k = t.length();
        while (k > 0 && !leader(t.charAt(k - 1)) && t.charAt(k - 1) != ' ') k--;
        if (!ENTRY_PAGE.matcher(t.substring(k)).matches()) return false;
        int j = k, run = 0, longest = 0;
        while (j > 0 && (leader(t.charAt(j - 1)) || t.charAt(j - 1) == ' ')) {
            j--;
            run = t.charAt(j) == ' ' ? 0 : run + 1;
            longest = Math.max(longest, run);
        }
        return longest >= 4 && t.substring(0, j).codePoints().anyMatch(Character::isLetter);
    }

    private static boolean leader(char c) {
        return c == '.' || c == '\u00B7' || c == '\u2026' || c == '_';
    }

    /** The tables among the lines; their lines are taken out of {@code lines}. */
    static List<Table> find(List<Line> lines) {
        List<List<Line>> rows = rows(lines);
        List<Table> out = new ArrayList<>();
        if (rows.size() > MAX_ROWS) return out;
        int i = 0;
        while (i < rows.size()) {
            if (rows.get(i).size() < 2) {
                i++;
                continue;
            }
            List<List<Line>> grid = new ArrayList<>();
            grid.add(new ArrayList<>(rows.get(i)));
            List<double[]> cols = columns(grid);
            int j = i + 1;
            while (j < rows.size()) {
                List<Line> r = rows.get(j);
                List<Line> prev = grid.get(grid.size() - 1);
                double h = height(prev);
                double gap = top(r) - bottom(prev);
                if (r.size() >= 2 && gap <= 2.0 * h) {
                    List<List<Line>> tried = new ArrayList<>(grid);
                    tried.add(new ArrayList<>(r));
                    List<double[]> c = columns(tried);
                    if (consistent(tried, c)) {
                        grid = tried;
                        cols = c;
                        j++;
                        continue;
                    }
                } else if (gap <= 0.6 * h && fits(r, cols)) {
                    prev.addAll(r); // wrapped cell text
                    j++;
                    continue;
                }
                break;
            }
            boolean aligned = grid.size() >= 2 && cols.size() >= 2 && consistent(grid, cols);
            if (aligned && (runningText(grid, cols) || listing(grid, cols) || centredBlocks(grid, cols))) {
                i = j; // columns of text, a listing, blocks of lines: no table starts among their rows either
            } else if (aligned && tableLike(grid, cols)) {
                Table t = table(grid, cols);
                t.toc = contents(t);
                out.add(t);
                for (List<Line> r : grid) lines.removeAll(r);
                i = j;
            } else {
                i++;
            }
        }
        out.addAll(leaderContents(rows(lines), lines));
        return out;
    }

    /**
     * The tables of a page of two columns split at {@code gutter}, given those
     * found across the page and the lines left over ({@code free}, from which
     * the lines of new tables are taken). A table across the page whose part on
     * one side of the gutter is a single column of running text (lines that
     * fill that page column) is a table in the other column beside that
     * column's text, or the two columns of the page: it is given up. Then
     * each side's free lines are searched on their own, the rows of one
     * column no longer mixed with the other's.
     */
    static List<Table> inColumns(List<Table> found, List<Line> free, List<Line> pageLines, double gutter) {
        List<Table> out = new ArrayList<>();
        for (Table t : found) {
            if (besideColumnText(t, pageLines, gutter)) {
                for (List<List<Line>> row : t.rows) for (List<Line> cell : row) free.addAll(cell);
            } else {
                out.add(t);
            }
        }
        List<Line> left = new ArrayList<>(), right = new ArrayList<>();
        for (Line l : free) {
            if (l.x1 <= gutter + 2) left.add(l);
            else if (l.x0 >= gutter - 2) right.add(l);
        }
        for (List<Line> side : List.of(left, right)) {
            List<Table> more = find(side);
            for (Table t : more) for (List<List<Line>> row : t.rows) for (List<Line> cell : row) free.removeAll(cell);
            out.addAll(more);
        }
        return out;
    }

    /** The table's columns lie on both sides of the gutter, one side holding one column of lines that fill their page column. */
    private static boolean besideColumnText(Table t, List<Line> pageLines, double gutter) {
        int leftCols = 0, rightCols = 0;
        List<Line> leftCells = new ArrayList<>(), rightCells = new ArrayList<>();
        for (int c = 0; c < t.columns; c++) {
            List<Line> col = new ArrayList<>();
            for (List<List<Line>> row : t.rows) col.addAll(row.get(c));
            if (col.isEmpty()) continue;
            boolean onLeft = true, onRight = true;
            for (Line l : col) {
                onLeft &= l.x1 <= gutter + 2;
                onRight &= l.x0 >= gutter - 2;
            }
            if (onLeft) {
                leftCols++;
                leftCells.addAll(col);
            } else if (onRight) {
                rightCols++;
                rightCells.addAll(col);
            } else {
                return false; // a column across the gutter: the table spans the page
            }
        }
        return rightCols == 1 && fillsColumn(rightCells, pageLines, false, gutter)
                || leftCols == 1 && fillsColumn(leftCells, pageLines, true, gutter);
    }

    /** Half the lines or more cover at least three fifths of the width of the page's lines on their side of the gutter. */
    private static boolean fillsColumn(List<Line> cells, List<Line> pageLines, boolean left, double gutter) {
        double x0 = Double.MAX_VALUE, x1 = -Double.MAX_VALUE;
        for (Line l : pageLines) {
            if (left ? l.x1 <= gutter + 2 : l.x0 >= gutter - 2) {
                x0 = Math.min(x0, l.x0);
                x1 = Math.max(x1, l.x1);
            }
        }
        int full = 0;
        for (Line l : cells) if (l.width() >= 0.6 * Math.max(1, x1 - x0)) full++;
        return full * 2 >= cells.size();
    }

    /** Two columns, the second all page numbers, no header: a table of contents. */
    private static boolean contents(Table t) {
        if (t.columns != 2 || t.headerRow) return false;
        for (List<List<Line>> row : t.rows) {
            List<Line> last = row.get(1);
            if (last.size() != 1 || !PAGE_REF.matcher(last.get(0).text).matches() || row.get(0).isEmpty()) return false;
        }
        return true;
    }

    /** Runs of two or more rows that are each one line "entry ....... 12": tables of contents of one column. */
    private static List<Table> leaderContents(List<List<Line>> rows, List<Line> lines) {
        List<Table> out = new ArrayList<>();
        int i = 0;
        while (i < rows.size()) {
            int j = i;
            while (j < rows.size() && rows.get(j).size() == 1 && leaderEntry(rows.get(j).get(0).text)) j++;
            if (j - i >= 2) {
                Table t = new Table();
                t.columns = 1;
                t.toc = true;
                for (int k = i; k < j; k++) {
                    Line l = rows.get(k).get(0);
                    List<List<Line>> row = new ArrayList<>();
                    row.add(new ArrayList<>(List.of(l)));
                    t.rows.add(row);
                    t.grow(l.x0, l.y0, l.x1, l.y1);
                    lines.remove(l);
                }
                out.add(t);
            }
            i = Math.max(j, i + 1);
        }
        return out;
    }

    /** Lines grouped into rows by vertical overlap (half the smaller height), top to bottom. */
    static List<List<Line>> rows(List<Line> lines) {
        List<Line> sorted = new ArrayList<>(lines);
        sorted.sort(Comparator.comparingDouble(l -> (l.y0 + l.y1) / 2));
        List<List<Line>> rows = new ArrayList<>();
        for (Line l : sorted) {
            List<Line> last = rows.isEmpty() ? null : rows.get(rows.size() - 1);
            if (last != null && Math.min(bottom(last), l.y1) - Math.max(top(last), l.y0) >= 0.5 * Math.min(height(last), l.height())) {
                last.add(l);
            } else {
                List<Line> r = new ArrayList<>();
                r.add(l);
                rows.add(r);
            }
        }
        for (List<Line> r : rows) r.sort(Comparator.comparingDouble(l -> l.x0));
        return rows;
    }

    private static double top(List<Line> r) {
        double t = Double.MAX_VALUE;
        for (Line l : r) t = Math.min(t, l.y0);
        return t;
    }

    private static double bottom(List<Line> r) {
        double b = -Double.MAX_VALUE;
        for (Line l : r) b = Math.max(b, l.y1);
        return b;
    }

    private static double height(List<Line> r) {
        double h = 0;
        for (Line l : r) h = Math.max(h, l.height());
        return Math.max(h, 1);
    }

    /** The column intervals: the union of every cell's horizontal extent, merged where they overlap. */
    private static List<double[]> columns(List<List<Line>> grid) {
        List<double[]> spans = new ArrayList<>();
        for (List<Line> r : grid) for (Line l : r) spans.add(new double[] {l.x0, l.x1});
        spans.sort(Comparator.comparingDouble(s -> s[0]));
        List<double[]> out = new ArrayList<>();
        for (double[] s : spans) {
            double[] last = out.isEmpty() ? null : out.get(out.size() - 1);
            if (last != null && s[0] <= last[1] + 1) last[1] = Math.max(last[1], s[1]);
            else out.add(new double[] {s[0], s[1]});
        }
        return out;
    }

    private static int column(Line l, List<double[]> cols) {
        for (int c = 0; c < cols.size(); c++) if (l.x0 >= cols.get(c)[0] - 1 && l.x1 <= cols.get(c)[1] + 1) return c;
        return -1;
    }

    /** Every row has at most one line per column (the continuation lines of a cell aside). */
    private static boolean consistent(List<List<Line>> grid, List<double[]> cols) {
        for (List<Line> r : grid) {
            boolean[] used = new boolean[cols.size()];
            List<Line> firstRow = rows(r).get(0);
            for (Line l : firstRow) {
                int c = column(l, cols);
                if (c < 0 || used[c]) return false;
                used[c] = true;
            }
        }
        return true;
    }

    private static boolean fits(List<Line> r, List<double[]> cols) {
        for (Line l : r) if (column(l, cols) < 0) return false;
        return !cols.isEmpty();
    }

    /** A number, an amount or a percentage (with its currency sign or unit sign). */
    private static boolean numeric(Line l) {
        return l.text.matches("[\\p{Sc}%#+\\-−()]*\\s*[0-9][0-9.,:/%\\s\\-−]*[\\p{Sc}%]?");
    }

    private static boolean tableLike(List<List<Line>> grid, List<double[]> cols) {
        int cells = 0, chars = 0, numeric = 0;
        List<Double> fill = new ArrayList<>();
        for (List<Line> r : grid) {
            for (Line l : r) {
                cells++;
                chars += l.text.length();
                if (numeric(l)) numeric++;
                double[] c = cols.get(Math.max(0, column(l, cols)));
                fill.add(l.width() / Math.max(1, c[1] - c[0]));
            }
        }
        double avg = cells == 0 ? 0 : (double) chars / cells;
        if (cols.size() >= 3) return avg <= 60;
        if (avg > 40) return false;
        fill.sort(Double::compare);
        double median = fill.get(fill.size() / 2);
        return header(grid) || numeric * 10 >= cells * 3 || median < 0.55;
    }

    /**
     * Columns of a page side by side, not a table: two or more of the grid's
     * columns hold running text (lines of several words that fill their
     * column, as wrapped prose does), and where one of them ends a paragraph
     * another goes on: the rows break the text of one column at places that
     * are no boundaries of the other's. The cells of a table end together at
     * each row (a long cell's lines join its row); columns of text each keep
     * their own paragraphs.
     */
    static boolean runningText(List<List<Line>> grid, List<double[]> cols) {
        List<Integer> prose = new ArrayList<>();
        for (int c = 0; c < cols.size(); c++) if (prose(grid, cols, c)) prose.add(c);
        if (prose.size() < 2) return false;
        for (int r = 0; r + 1 < grid.size(); r++) {
            boolean some = false, all = true;
            for (int c : prose) {
                boolean end = ends(grid, cols, c, r);
                some |= end;
                all &= end;
            }
            if (some && !all) return true;
        }
        return false;
    }

    /** One or more whole numbers, as a listing's line numbers are read (two rows read as one: "8 9"). */
    private static final java.util.regex.Pattern LINE_NUMBERS = java.util.regex.Pattern.compile("[0-9]{1,5}( [0-9]{1,5})*");
    /** Text as program code reads: statement ends, braces, assignments, calls, a block opened with a colon, a comment. */
    private static final java.util.regex.Pattern CODE = java.util.regex.Pattern.compile(
            ".*[;{}=].*|.*\\w\\(.*|.*:|(#|//|/\\*).*");

    /**
     * A code listing: a column of line numbers (whole numbers that count up,
     * by one from row to row in most places, or two thirds of them on one
     * count: a number misread here and there aside; recognised digits read
     * as the letters they look like, "1s" for 15, are read as digits) with
     * lines of program code on its right (most of them code, or all of them
     * set in a typewriter face). A table numbering its rows has other things
     * than code in its cells.
     */
    static boolean listing(List<List<Line>> grid, List<double[]> cols) {
        for (int c = 0; c + 1 < cols.size(); c++) {
            List<Integer> numbers = new ArrayList<>();
            int cells = 0, numbered = 0;
            for (List<Line> row : grid) {
                for (Line l : inColumn(row, cols, c)) {
                    cells++;
                    String text = l.ocr ? misread(l.text) : l.text;
                    if (!LINE_NUMBERS.matcher(text).matches()) continue;
                    numbered++;
                    for (String n : text.split(" ")) numbers.add(Integer.parseInt(n));
                }
            }
            if (numbers.size() < 2 || numbered * 4 < cells * 3) continue;
            int byOne = 0;
            for (int k = 1; k < numbers.size(); k++) if (numbers.get(k) - numbers.get(k - 1) == 1) byOne++;
            if (byOne * 10 < (numbers.size() - 1) * 7 && onOneCount(numbers) * 3 < numbers.size() * 2) continue;
            int lines = 0, code = 0, mono = 0;
            for (List<Line> row : grid) {
                for (Line l : row) {
                    if (column(l, cols) <= c) continue;
                    lines++;
                    if (CODE.matcher(l.text).matches()) code++;
                    if (monospace(l)) mono++;
                }
            }
            if (lines > 0 && (code * 2 >= lines || mono == lines)) return true;
        }
        return false;
    }

    /** Recognised text with the letters that recognition reads for digits ("s" for 5, "l" for 1, "O" for 0) read as those digits. */
    private static String misread(String text) {
        StringBuilder out = new StringBuilder(text.length());
        for (char ch : text.toCharArray()) {
            int k = "sSlI|oO".indexOf(ch);
            out.append(k < 0 ? ch : "5511100".charAt(k));
        }
        return out.toString();
    }

    /** How many of the numbers lie on one count, each its place in the list plus the same offset. */
    private static int onOneCount(List<Integer> numbers) {
        Map<Integer, Integer> byOffset = new HashMap<>();
        int most = 0;
        for (int k = 0; k < numbers.size(); k++) most = Math.max(most, byOffset.merge(numbers.get(k) - k, 1, Integer::sum));
        return most;
    }

    /** True when every glyph of the line is set in a typewriter (fixed-pitch) face; never for recognised text. */
    private static boolean monospace(Line l) {
        for (Frag f : l.frags) {
            if (f.unit == null) return false; // its painting unknown
            boolean any = false;
            for (ContentScanner.Paint p : f.unit.paints) {
                if (p.kind != ContentScanner.Kind.TEXT) continue;
                if (!fixedPitch(p.font)) return false;
                any = true;
            }
            if (!any) return false;
        }
        return !l.frags.isEmpty();
    }

    private static boolean fixedPitch(PDFont font) {
        if (font == null) return false;
        try {
            String n = font.getName() == null ? "" : font.getName().toLowerCase(java.util.Locale.ROOT);
            if (n.contains("courier") || n.contains("mono") || n.contains("cmtt") || n.contains("typewriter") || n.contains("consol")) return true;
            PDFontDescriptor d = font.getFontDescriptor();
            return d != null && d.isFixedPitch();
        } catch (RuntimeException e) {
            return false;
        }
    }

    /**
     * Blocks of centred lines side by side, as two or more authors' names
     * and affiliations stand under a title: every column of two lines or more
     * holds lines of differing widths, three quarters of them centred on the
     * column's axis, and none is a number. The columns of a table are aligned
     * left or right, or hold numbers, or cells of one width.
     */
    static boolean centredBlocks(List<List<Line>> grid, List<double[]> cols) {
        int stacks = 0, lines = 0, centred = 0;
        for (int c = 0; c < cols.size(); c++) {
            List<Line> col = new ArrayList<>();
            for (List<Line> row : grid) col.addAll(inColumn(row, cols, c));
            if (col.size() < 2) continue;
            stacks++;
            List<Double> middles = new ArrayList<>();
            double narrow = Double.MAX_VALUE, wide = 0, height = 0;
            for (Line l : col) {
                if (numeric(l)) return false;
                middles.add((l.x0 + l.x1) / 2);
                narrow = Math.min(narrow, l.width());
                wide = Math.max(wide, l.width());
                height = Math.max(height, l.height());
            }
            if (wide < 1.2 * narrow) return false;
            middles.sort(Double::compare);
            double axis = middles.get(middles.size() / 2);
            for (Line l : col) {
                lines++;
                if (Math.abs((l.x0 + l.x1) / 2 - axis) <= Math.max(2, 0.5 * height)) centred++;
            }
        }
        return stacks >= 2 && centred * 4 >= lines * 3;
    }

    /** The lines of the grid in column {@code c}, row by row (none for a row without one). */
    private static List<Line> inColumn(List<Line> row, List<double[]> cols, int c) {
        List<Line> out = new ArrayList<>();
        for (Line l : row) if (column(l, cols) == c) out.add(l);
        out.sort(Comparator.comparingDouble(l -> l.y0));
        return out;
    }

    /** At least three lines, most of them of four words or more that cover three quarters of the column's width. */
    private static boolean prose(List<List<Line>> grid, List<double[]> cols, int c) {
        int lines = 0, full = 0;
        double width = Math.max(1, cols.get(c)[1] - cols.get(c)[0]);
        for (List<Line> row : grid) {
            for (Line l : inColumn(row, cols, c)) {
                lines++;
                if (l.width() >= 0.75 * width && words(l.text) >= 4) full++;
            }
        }
        return lines >= 3 && full * 2 > lines;
    }

    /** True when column {@code c}'s text ends with row {@code r}: its last line there stops short, or the next row has nothing in the column. */
    private static boolean ends(List<List<Line>> grid, List<double[]> cols, int c, int r) {
        List<Line> here = inColumn(grid.get(r), cols, c);
        if (here.isEmpty() || inColumn(grid.get(r + 1), cols, c).isEmpty()) return true;
        return here.get(here.size() - 1).width() < 0.75 * Math.max(1, cols.get(c)[1] - cols.get(c)[0]);
    }

    private static int words(String text) {
        int n = 0;
        for (String w : text.trim().split("\\s+")) if (!w.isEmpty()) n++;
        return n;
    }

    /**
     * The first row is a header when it is bold or larger and the rows below
     * are not; the sizes of recognised lines are estimates, larger by a fifth
     * before they count.
     */
    private static boolean header(List<List<Line>> grid) {
        boolean firstBold = true, recognised = false;
        double firstSize = 0, restSize = 0;
        boolean restBold = true;
        for (Line l : grid.get(0)) {
            firstBold &= l.bold;
            firstSize = Math.max(firstSize, l.size);
            recognised |= l.ocr;
        }
        for (int i = 1; i < grid.size(); i++) {
            for (Line l : grid.get(i)) {
                restBold &= l.bold;
                restSize = Math.max(restSize, l.size);
            }
        }
        return firstBold && !restBold || firstSize > restSize * (recognised ? 1.2 : 1.05);
    }

    private static Table table(List<List<Line>> grid, List<double[]> cols) {
        Table t = new Table();
        t.columns = cols.size();
        t.headerRow = header(grid);
        for (List<Line> r : grid) {
            List<List<Line>> row = new ArrayList<>();
            for (int c = 0; c < cols.size(); c++) row.add(new ArrayList<>());
            for (Line l : r) {
                int c = column(l, cols);
                row.get(Math.max(c, 0)).add(l);
                t.grow(l.x0, l.y0, l.x1, l.y1);
            }
            for (List<Line> cell : row) cell.sort(Comparator.comparingDouble((Line l) -> l.y0).thenComparingDouble(l -> l.x0));
            t.rows.add(row);
        }
        return t;
    }
}
