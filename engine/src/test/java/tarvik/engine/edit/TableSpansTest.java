package tarvik.engine.edit;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static tarvik.engine.edit.EditTestSupport.analyze;
import static tarvik.engine.edit.EditTestSupport.fail;
import static tarvik.engine.edit.EditTestSupport.io;
import static tarvik.engine.edit.EditTestSupport.succeed;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Path;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDPageContentStream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import tarvik.engine.fixtures.Fixtures;
import tarvik.engine.fixtures.PdfBuilder;

/**
 * Spans "updateTables" takes and refuses, on the tables of {@link Fixtures#tables}. Table #1 is
 * 3 × 3 and regular: R1C1 “Region” spans two rows (the second row has two cells) and R1C2
 * “Sales” two columns (the first row has two cells). Table #2 is uneven: two cells over three.
 * A span is refused when it would reach past the table or lie over another cell, with the
 * cells named as the table inspector names them; a refused request writes nothing.
 */
class TableSpansTest {
    @TempDir
    Path dir;
    Path in;
    Path out;
    JsonNode tables;

    @BeforeEach
    void fixture() throws Exception {
        in = Fixtures.tables(dir.toFile()).toPath();
        out = dir.resolve("out.pdf");
        tables = analyze(in).path("inspection").path("tables");
    }

    /** The cell at row {@code r}, place {@code c} in the row's list, of table {@code t} (all 1-based). */
    private JsonNode cell(JsonNode tables, int t, int r, int c) {
        return tables.get(t - 1).path("rows").get(r - 1).get(c - 1);
    }

    /** An update of one cell that keeps its tag and scope and sets the spans given (0: left out). */
    private static void update(ArrayNode a, JsonNode cell, int rowSpan, int colSpan) {
        ObjectNode u = a.addObject().put("cellId", cell.path("cellId").asText()).put("tag", cell.path("tag").asText())
                .put("scope", cell.path("scope").asText());
        if (rowSpan > 0) u.put("rowSpan", rowSpan);
        if (colSpan > 0) u.put("colSpan", colSpan);
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        "ColSpan 2 over the neighbour|1|3|2|0|2|Table #1: the span of R3C2 “10” lies over R3C3 “12”, so the table would be irregular.",
        "RowSpan 99|1|3|1|99|0|Table #1: R3C1 “North” cannot span 99 rows: from that cell on, the table has 1 row.",
        "ColSpan 50|1|2|1|0|50|Table #1: R2C2 “2025” cannot span 50 columns: from that cell on, the table has 2 columns.",
        "both past the table|1|3|1|99|50|Table #1: R3C1 “North” cannot span 99 rows and 50 columns: from that cell on, the table has 1 row and 3 columns.",
        "a row span grown over the row below|1|1|1|3|1|Table #1: the span of R1C1 “Region” lies over R3C1 “North”, so the table would be irregular.",
        "a column span grown down|1|1|2|2|2|Table #1: the span of R1C2 “Sales” lies over R2C2 “2025”, R2C3 “2026”, so the table would be irregular.",
        "past an uneven table|2|1|2|0|3|Table #2: R1C2 “b” cannot span 3 columns: from that cell on, the table has 2 columns.",
    })
    void aSpanPastTheTableOrOverAnotherCellIsRefused(String what, int t, int r, int c, int rowSpan, int colSpan, String message) throws Exception {
        ObjectNode p = io(in, out);
        ArrayNode a = p.putArray("updates");
        JsonNode first = cell(tables, 1, 1, 1);
        a.addObject().put("cellId", first.path("cellId").asText()).put("tag", "TH").put("scope", "Both"); // fine alone: all or nothing
        update(a, cell(tables, t, r, c), rowSpan, colSpan);
        assertEquals(message + " Reduce the span; nothing was changed.", fail("updateTables", p));
    }

    /**
     * A span that runs into a cell spanning down from a row above is refused too: a table of
     * two columns, row 1 “A” and “B” (RowSpan 2), row 2 “C” alone; “C” given ColSpan 2.
     */
    @Test
    void aSpanOverACellFromARowAboveIsRefused() throws Exception {
        Path tall = dir.resolve("tall.pdf");
        try (PdfBuilder b = new PdfBuilder()) {
            PDPage p = b.page();
            try (PDPageContentStream cs = b.content(p)) {
                COSDictionary table = b.elem("Table", b.document());
                COSDictionary r1 = b.elem("TR", table), r2 = b.elem("TR", table);
                b.taggedText(cs, p, b.elem("TD", r1), 72, 700, 12, "A");
                COSDictionary tallCell = b.elem("TD", r1);
                PdfBuilder.attr(tallCell, "Table", "RowSpan", COSInteger.get(2));
                b.taggedText(cs, p, tallCell, 172, 700, 12, "B");
                b.taggedText(cs, p, b.elem("TD", r2), 72, 680, 12, "C");
            }
            b.save(tall.toFile());
        }
        JsonNode t = analyze(tall).path("inspection").path("tables");
        assertEquals(true, t.get(0).path("isRegular").asBoolean());
        ObjectNode p = io(tall, out);
        update(p.putArray("updates"), cell(t, 1, 2, 1), 1, 2);
        assertEquals("Table #1: the span of R2C1 “C” lies over R1C2 “B”, so the table would be irregular. Reduce the span; nothing was changed.",
                fail("updateTables", p));
    }

    @Test
    void everySpanProblemOfARequestIsNamed() throws Exception {
        ObjectNode p = io(in, out);
        ArrayNode a = p.putArray("updates");
        update(a, cell(tables, 1, 3, 2), 1, 2);
        update(a, cell(tables, 1, 3, 1), 99, 1);
        assertEquals("Table #1: R3C1 “North” cannot span 99 rows: from that cell on, the table has 1 row. "
                + "Table #1: the span of R3C2 “10” lies over R3C3 “12”, so the table would be irregular. "
                + "Reduce the spans; nothing was changed.", fail("updateTables", p));
    }

    /**
     * Spans that stay inside the table and on their own places are written: every cell restated
     * as analysed (the spanning cells cover places of their own, the cell of Table #3 whose
     * spans run far past its table is analysed, and restated, as 1 × 1), and a span that reaches
     * exactly to the table's edge and evens out its rows.
     */
    @Test
    void spansInsideTheTableAreWritten() throws Exception {
        ObjectNode p = io(in, out);
        ArrayNode a = p.putArray("updates");
        for (JsonNode t : tables) {
            for (JsonNode row : t.path("rows")) for (JsonNode cell : row) update(a, cell, cell.path("rowSpan").asInt(), cell.path("colSpan").asInt());
        }
        update(a, cell(tables, 2, 1, 2), 1, 2);
        succeed("updateTables", p);
        JsonNode after = analyze(out).path("inspection").path("tables");
        assertEquals(2, cell(after, 1, 1, 1).path("rowSpan").asInt());
        assertEquals(2, cell(after, 1, 1, 2).path("colSpan").asInt());
        assertEquals(2, cell(after, 2, 1, 2).path("colSpan").asInt());
        assertEquals(true, after.get(1).path("isRegular").asBoolean(), "the uneven table is even now");
        assertEquals(true, after.get(0).path("isRegular").asBoolean());
    }
}
