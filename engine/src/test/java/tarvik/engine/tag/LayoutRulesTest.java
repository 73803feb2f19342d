package tarvik.engine.tag;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The small decisions of the layout, as tables: page-number patterns, list markers, layout modes. */
class LayoutRulesTest {
    /** Contents entries in one line; a line of a drawing made of dots and spaces (hundreds of them) is read at once. */
    @ParameterizedTest
    @CsvSource({"'Introduction ........ 3', true", "'2.1 Options.........12', true", "'Preface\u2026\u2026\u2026\u2026 xiv', true",
                "'Index ____ 215', true", "'Introduction . . . . . . 3', false", "'.......... 3', false", "'Introduction ........', false",
                "'Introduction ........ 12345', false", "'Introduction ........x3', false", "'Item 4', false",
                "DRAWING, false"})
    void contentsEntries(String text, boolean expected) {
        String t = text.equals("DRAWING") ? "a" + " .".repeat(400) + " :" : text;
        assertEquals(expected, Tables.leaderEntry(t), t);
    }

    @ParameterizedTest
    @CsvSource({"Page 3, true", "page 12 of 40, true", "- 7 -, true", "xiv, true", "Seite 2 von 9, true", "42, true",
                "3 / 10, true", "Chapter 3, false", "Page three, false", "Annual Report 2026, false", "civil, false"})
    void pageNumbers(String text, boolean expected) {
        assertEquals(expected, Running.pageNumber(text), text);
    }

    @ParameterizedTest
    @CsvSource(delimiter = ';', value = {"• Grow sales;•;false", "1. Read the instructions;1.;true", "(a) first;(a);true",
                "iv) fourth;iv);true", "- dash item;-;true", "2026. A year;;false", "1.2. Nested number;1.2.;true",
                "Plain sentence.;;false", "\u2013 en dash;\u2013;true", "*;*;true"})
    void listMarkers(String line, String marker, boolean weak) {
        java.util.regex.Matcher m = Lists.MARKER.matcher(line);
        String got = m.lookingAt() ? m.group(1) : null;
        assertEquals(marker, got, line);
        if (got != null) assertEquals(weak, Lists.weak(got), line);
    }

    @ParameterizedTest
    @CsvSource(delimiter = ';', value = {"single_column;ONE", "' ROWS ';ONE", "multi_column;TWO", "Columns;TWO", "auto;AUTO",
                "'';AUTO", "two;AUTO", "sıngle_column;AUTO"})
    void layoutModes(String mode, Order.Mode expected) {
        assertEquals(expected, Order.mode(mode));
    }

    /**
     * Three rows of a listing's line numbers beside its code, as recognition
     * reads them ("44" for 14, "1s" for 15) or as typeset: a listing when the
     * numbers, digits read for the letters recognition confuses with them,
     * lie on one count for two of three and the right column is code.
     */
    @ParameterizedTest
    @CsvSource(delimiter = ';', value = {
        "recognised, two numbers misread;       44 1s 16; true;  code;  true",
        "typeset, the same text;                44 1s 16; false; code;  false",
        "recognised, numbers on no count;       44 7 90;  true;  code;  false",
        "recognised, a numbered table of words; 14 15 16; true;  words; false"})
    void listingsOfRecognisedLineNumbers(String name, String numbers, boolean ocr, String right, boolean listing) {
        String[] code = {"let out = copy_env(a);", "for (let name in names(a))", "if (!same_fields(a[name], b[name]))"};
        String[] words = {"Sieve of primes", "Trial division", "Wheel factorisation"};
        String[] n = numbers.split(" ");
        List<List<Lines.Line>> grid = new ArrayList<>();
        for (int r = 0; r < 3; r++) {
            Lines.Line number = line(80, 100 + 12 * r, 92, n[r]), text = line(100, 100 + 12 * r, 300, (right.equals("code") ? code : words)[r]);
            number.ocr = text.ocr = ocr;
            grid.add(List.of(number, text));
        }
        assertEquals(listing, Tables.listing(grid, List.of(new double[] {80, 92}, new double[] {100, 300})), name);
    }

    private static Lines.Line line(double x0, double y0, double x1, String text) {
        Lines.Line l = new Lines.Line();
        l.frags.add(new Lines.Frag(null, x0, y0, x1, y0 + 8, text, 8, false));
        l.finish();
        return l;
    }

    /**
     * Justified columns 10 points apart (as LaTeX sets them, every line
     * filling its column) under a title across the page: the gutter is found
     * with a page number or nothing centred in it (a title across the page
     * crosses it, as few lines may); a page of one column with its number in
     * the middle has none.
     */
    @ParameterizedTest
    @CsvSource(delimiter = ';', value = {"true;'';301;311", "true;1;301;311", "false;1;;"})
    void gutterBetweenJustifiedColumns(boolean twoColumns, String inGutter, Double start, Double end) {
        List<Lines.Line> lines = new ArrayList<>();
        lines.add(line(227, 40, 383, "Notes on the License"));
        for (int r = 0; r < 12; r++) {
            double y = 80 + 14 * r;
            if (twoColumns) {
                lines.add(line(72, y, 301, "words of the left column filling its width"));
                lines.add(line(311, y, 540, "words of the right column filling its width"));
            } else {
                lines.add(line(72, y, 540, "words of a single column across the page, filling its width"));
            }
        }
        if (!inGutter.isEmpty()) lines.add(line(306 - 2.5 * inGutter.length(), 700, 306 + 2.5 * inGutter.length(), inGutter));
        double[] strip = Order.strip(lines, 612, false);
        if (start == null) {
            assertEquals(null, strip, "no gutter");
        } else {
            assertTrue(strip != null, "a gutter");
            assertEquals(start, strip[0], 0.5);
            assertEquals(end, strip[1], 0.5);
        }
    }

    /**
     * A chart in the right column whose axis values (left of its frame) and
     * years (under it) stand level with lines of the left column's text: the
     * "table" of those lines and labels is given up, the labels belong to the
     * figure and the lines are text again.
     */
    @Test
    void aTableFromTextIntoLabelsBesideADrawingIsNeither() {
        List<Figures.Graphic> paths = new ArrayList<>();
        double[][] boxes = {{340, 300, 540, 400}, {350, 340, 380, 400}, {400, 320, 430, 400}, {450, 360, 480, 400}, {500, 310, 530, 400}};
        for (double[] b : boxes) {
            Figures.Graphic g = new Figures.Graphic(null, false);
            g.grow(b[0], b[1], b[2], b[3]);
            paths.add(g);
        }
        Tables.Table t = new Tables.Table();
        t.columns = 2;
        List<Lines.Line> text = new ArrayList<>(), labels = new ArrayList<>();
        double[] at = {296, 346, 403};
        String[] label = {"100", "50", "2019"};
        for (int r = 0; r < at.length; r++) {
            Lines.Line l = line(72, at[r], 290, "accessible documents carry their structure"), v = r < 2 ? line(322, at[r], 336, label[r]) : line(345, at[r], 365, label[r]);
            text.add(l);
            labels.add(v);
            List<List<Lines.Line>> row = new ArrayList<>();
            row.add(new ArrayList<>(List.of(l)));
            row.add(new ArrayList<>(List.of(v)));
            t.rows.add(row);
            t.grow(l.x0, l.y0, v.x1, v.y1);
        }
        List<Tables.Table> tables = new ArrayList<>(List.of(t));
        List<Lines.Line> lines = new ArrayList<>();
        List<Figures.Figure> figures = Figures.find(paths, lines, tables, 612, 792);
        assertEquals(1, figures.size());
        assertTrue(tables.isEmpty(), "the table is given up");
        assertTrue(figures.get(0).labels.containsAll(labels), "the labels belong to the figure");
        assertEquals(text, lines, "the lines beside it are text again");
    }
}
