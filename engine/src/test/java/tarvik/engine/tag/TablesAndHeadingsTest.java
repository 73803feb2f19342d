package tarvik.engine.tag;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvik.engine.edit.EditTestSupport.analyze;
import static tarvik.engine.edit.EditTestSupport.io;
import static tarvik.engine.edit.EditTestSupport.succeed;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.awt.image.BufferedImage;
import java.io.BufferedReader;
import java.io.File;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDPageContentStream;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.pdmodel.font.PDType1Font;
import org.apache.pdfbox.pdmodel.graphics.form.PDFormXObject;
import org.apache.pdfbox.pdmodel.graphics.image.LosslessFactory;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import tarvik.engine.Json;
import tarvik.engine.fixtures.PdfBuilder;

/**
 * What is a table and what is a heading, on recognised pages (real lines as
 * the back end sends them for scanned pages of two papers) and on pages of
 * the document's own text.
 */
class TablesAndHeadingsTest {
    @TempDir
    Path dir;

    /** The recognised lines of a stored page (x, y, w, h and text per line, tab-separated) as a page of the payload. */
    static ObjectNode recognised(String name, int page) throws Exception {
        ObjectNode p = Json.object();
        ArrayNode lines = p.putArray("lines");
        try (BufferedReader r = new BufferedReader(new InputStreamReader(
                TablesAndHeadingsTest.class.getResourceAsStream(name), StandardCharsets.UTF_8))) {
            for (String row; (row = r.readLine()) != null; ) {
                if (row.startsWith("#") || row.isBlank()) continue;
                String[] f = row.split("\t", 5);
                ObjectNode l = lines.addObject();
                ArrayNode box = l.putArray("box");
                for (int i = 0; i < 4; i++) box.add(Double.parseDouble(f[i]));
                l.put("confidence", 0.9);
                l.put("text", f[4]);
            }
        }
        p.put("page", page);
        return p;
    }

    /** An image-only page of the given size, as a scanner makes it. */
    Path scan(PDRectangle size) throws Exception {
        try (PdfBuilder b = new PdfBuilder()) {
            b.tagged = false;
            PDPage p = b.page(size);
            BufferedImage img = new BufferedImage(85, 110, BufferedImage.TYPE_BYTE_GRAY);
            for (int x = 0; x < 85; x++) for (int y = 0; y < 110; y++) img.getRaster().setSample(x, y, 0, (x * 7 + y * 3) % 5 == 0 ? 30 : 250);
            try (PDPageContentStream cs = b.content(p)) {
                cs.drawImage(LosslessFactory.createFromImage(b.doc, img), 0, 0, size.getWidth(), size.getHeight());
            }
            return b.save(new File(dir.toFile(), "scan.pdf")).toPath();
        }
    }

    /** The analysis of the scan tagged by "ocrTag" from the stored page's lines. */
    JsonNode ocrTagged(String name, PDRectangle size) throws Exception {
        Path in = scan(size), out = dir.resolve("out.pdf");
        succeed("ocrTag", OcrTagTest.ocrParams(in, out, false, recognised(name, 1)));
        return analyze(out);
    }

    static List<String> items(JsonNode analysis, String prefix) {
        List<String> out = new ArrayList<>();
        for (String t : OcrTagTest.tags(analysis)) if (t.matches(prefix)) out.add(t);
        return out;
    }

    /** The cell texts of a table of the analysis, row by row. */
    static List<List<String>> cells(JsonNode table) {
        List<List<String>> out = new ArrayList<>();
        for (JsonNode row : table.path("rows")) {
            List<String> r = new ArrayList<>();
            for (JsonNode c : row) r.add(c.path("text").asText());
            out.add(r);
        }
        return out;
    }

    /**
     * A page of two columns of prose, the right one holding a code listing
     * with its line numbers down the left (recognised apart from the code,
     * some read into the left column's flow): no table, neither of the
     * listing nor of the prose beside it, and no element mixes the two.
     */
    @Test
    void proseBesideANumberedListingIsNoTable() throws Exception {
        JsonNode after = ocrTagged("recognised-paper.tsv", PDRectangle.LETTER);
        List<String> tags = OcrTagTest.tags(after);
        assertEquals(0, after.path("inspection").path("tables").size(), tags.toString());
        assertEquals(List.of(), items(after, "(Table|TR|TH|TD) .*"));
        for (String t : tags) {
            assertFalse(t.contains("primes") && (t.contains("typed.") || t.contains("operation") || t.contains("faulty")), t);
        }
        String all = String.join("\n", tags);
        for (String code : List.of("let primes = array(limit, true);", "if (!primes[i]) continue;", "for (let j = i * i; j < limit; j += i)")) {
            assertTrue(all.contains(code), code + " in " + all);
        }
    }

    /**
     * Under the title, two authors side by side, each a block of centred
     * lines (name, department, university, address) set a size above the
     * body: paragraphs, not headings and not a table. The sections' headings,
     * set larger and bold, are headings of one level.
     */
    @Test
    void authorsUnderATitleAreNoHeadings() throws Exception {
        JsonNode after = ocrTagged("recognised-paper.tsv", PDRectangle.LETTER);
        assertEquals(List.of("H1 | Gradual Typing for a Small Scripting Language", "H2 | Abstract", "H2 | 1 Introduction",
                "H2 | 2 The Lab Language", "H2 | 3 Types and Consistency"), items(after, "H[1-6] .*"));
        String all = String.join("\n", OcrTagTest.tags(after));
        for (String author : List.of("Maren Holt", "Department of Computer Science", "Jonas Ekberg", "Lund Institute of Technology")) {
            assertTrue(all.matches("(?s).*P \\| [^\n]*" + author + ".*"), author + " in " + all);
        }
    }

    /**
     * Two data tables of a page of two columns, each in one column beside the
     * other column's prose (one ruled as a grid, its rules read as "|"; one
     * with its column heads read as one line): both are tables of their own
     * cells, with no prose in them.
     */
    @Test
    void recognisedTablesBesideProseStayTables() throws Exception {
        JsonNode after = ocrTagged("recognised-results.tsv", PDRectangle.A4);
        JsonNode tables = after.path("inspection").path("tables");
        assertEquals(2, tables.size(), OcrTagTest.tags(after).toString());
        // the left column's table first
        assertEquals(List.of(List.of("Soil", "Clay (%)", "Sand (%)", "Sensors"), List.of("Sandy loam", "12", "68", "16"),
                List.of("Loam", "21", "42", "14"), List.of("Clay loam", "34", "30", "18"), List.of("Clay", "52", "18", "12")), cells(tables.get(0)));
        assertEquals(List.of(List.of("Sandy loam", "1.8", "2.1", "2.6"), List.of("Loam", "2.0", "2.2", "2.9"),
                List.of("Clay loam", "2.4", "2.7", "3.3"), List.of("Clay", "41", "4.6", "5.8")), cells(tables.get(1)));
        assertEquals(List.of("H1 | Measuring Soil Moisture with Low-Cost Sensors", "H2 | 1 Introduction", "H2 | 2 Methods",
                "H2 | 3. Results", "H2 | 4 Discussion"), items(after, "H[1-6] .*"));
    }

    // ---------------------------------------------------------------- the document's own text

    /** Writes a one-page document; {@code body} draws its content with {@code f} the regular and {@code mono} a typewriter face. */
    interface Page {
        void draw(PDPageContentStream cs, PDFont f, PDFont mono) throws Exception;
    }

    Path document(Page body) throws Exception {
        try (PdfBuilder b = new PdfBuilder()) {
            b.tagged = false;
            PDPage p = b.page();
            try (PDPageContentStream cs = b.content(p)) {
                body.draw(cs, PDType1Font.HELVETICA, PDType1Font.COURIER);
            }
            return b.save(new File(dir.toFile(), "doc.pdf")).toPath();
        }
    }

    JsonNode vectorTagged(Path in) throws Exception {
        Path out = dir.resolve("out.pdf");
        ObjectNode p = io(in, out);
        p.put("flavour", "ua1");
        p.put("language", "en-US");
        p.put("layoutMode", "auto");
        succeed("vectorAutoTag", p);
        return analyze(out);
    }

    static final String[] CODE = {"function primes_below(limit) {", "  let primes = array(limit, true);", "  primes[0] = false;",
        "  for (let i = 2; i * i < limit; i++) {", "    if (!primes[i]) continue;", "    for (let j = i * i; j < limit; j += i)",
        "      primes[j] = false;", "  }", "  return indices(primes);", "}"};

    /**
     * Rows that line up as cells on a page of the document's own text: a
     * listing's line numbers beside its code (in a typewriter face, or in the
     * body face) and two authors' centred blocks side by side are no tables;
     * a numbered table of words and a grid of figures are.
     */
    @ParameterizedTest
    @ValueSource(strings = {"listing", "listing in the body face", "authors", "numbered table", "figures"})
    void rowsOfAlignedTextOnAPageOfText(String what) throws Exception {
        Path in = document((cs, f, mono) -> {
            PdfBuilder.text(cs, f, 72, 740, 18, "Primes Below a Limit");
            PdfBuilder.text(cs, f, 72, 712, 10, "The helper below computes the primes that the sampling intervals avoid.");
            float y = 680;
            switch (what) {
                case "listing":
                case "listing in the body face":
                    for (int i = 0; i < CODE.length; i++, y -= 11) {
                        PdfBuilder.text(cs, f, 80, y, 6, String.valueOf(i + 1));
                        PdfBuilder.text(cs, what.equals("listing") ? mono : f, 96 + 4.8f * (CODE[i].length() - CODE[i].strip().length()), y, 8, CODE[i].strip());
                    }
                    break;
                case "authors": {
                    String[][] blocks = {{"Maren Holt", "Department of Computer Science", "University of Tromso", "maren.holt@uit.example"},
                        {"Jonas Ekberg", "School of Engineering", "Lund Institute of Technology", "jonas.ekberg@lth.example"}};
                    for (int r = 0; r < 4; r++, y -= 14) {
                        for (int c = 0; c < 2; c++) {
                            float w = f.getStringWidth(blocks[c][r]) / 1000 * 11;
                            PdfBuilder.text(cs, f, (c == 0 ? 190 : 420) - w / 2, y, 11, blocks[c][r]);
                        }
                    }
                    // then two columns: the abstract's heading on the left, the right column's text beside it
                    y -= 12;
                    PdfBuilder.text(cs, PDType1Font.HELVETICA_BOLD, 72, y, 13, "Abstract");
                    String[] right = {"scripts written by chemists and physicists over", "eight years, and checked before they run."};
                    for (String line : right) {
                        PdfBuilder.text(cs, f, 320, y, 10, line);
                        y -= 12;
                    }
                    break;
                }
                case "numbered table": {
                    String[][] rows = {{"1", "Sieve", "Marks the multiples of each prime"}, {"2", "Trial division", "Divides by every smaller prime"},
                        {"3", "Wheel", "Skips the multiples of small primes"}, {"4", "Segmented sieve", "Sieves one block at a time"}};
                    for (String[] r : rows) {
                        PdfBuilder.text(cs, f, 80, y, 10, r[0]);
                        PdfBuilder.text(cs, f, 110, y, 10, r[1]);
                        PdfBuilder.text(cs, f, 260, y, 10, r[2]);
                        y -= 14;
                    }
                    break;
                }
                default: {
                    String[][] rows = {{"Limit", "Primes", "Seconds"}, {"1000", "168", "0.01"}, {"100000", "9592", "0.4"}, {"10000000", "664579", "41.2"}};
                    for (String[] r : rows) {
                        for (int c = 0; c < 3; c++) PdfBuilder.text(cs, f, 80 + 120 * c, y, 10, r[c]);
                        y -= 14;
                    }
                }
            }
            PdfBuilder.text(cs, f, 72, y - 20, 10, "Each prime is marked once, and the loop stops at the square root of the limit.");
        });
        JsonNode after = vectorTagged(in);
        JsonNode tables = after.path("inspection").path("tables");
        boolean table = what.equals("numbered table") || what.equals("figures");
        assertEquals(table ? 1 : 0, tables.size(), OcrTagTest.tags(after).toString());
        if (what.equals("numbered table")) {
            assertEquals(List.of("2", "Trial division", "Divides by every smaller prime"), cells(tables.get(0)).get(1));
        }
        if (what.startsWith("listing")) {
            String all = String.join("\n", OcrTagTest.tags(after));
            assertTrue(all.contains("if (!primes[i]) continue;"), all);
        }
    }

    /**
     * A page laid over a blank page: its whole content, a heading and a grid
     * of three columns and ten rows, is one form drawn on the blank page. The
     * grid is no table of empty cells (the form is one piece of content, which
     * only one cell could own): no table is made unless its cells hold their
     * own text, and the page's text is all in the structure.
     */
    @Test
    void aPageDrawnAsOneFormMakesNoTableOfEmptyCells() throws Exception {
        Path in;
        try (PdfBuilder b = new PdfBuilder()) {
            b.tagged = false;
            PDPage p = b.page();
            StringBuilder c = new StringBuilder("BT /F1 18 Tf 72 720 Td (Stock List) Tj ET\n");
            for (int r = 0; r < 10; r++) {
                String[] row = {"Item " + (r + 1), String.valueOf(12 + 7 * r), String.format(java.util.Locale.ROOT, "%d.50", 3 + r)};
                for (int k = 0; k < 3; k++) c.append("BT /F1 10 Tf ").append(72 + 150 * k).append(' ').append(680 - 16 * r).append(" Td (").append(row[k]).append(") Tj ET\n");
            }
            PDFormXObject form = b.textForm(new PDRectangle(0, 0, 612, 792), c.toString());
            try (PDPageContentStream cs = b.content(p)) {
                cs.saveGraphicsState();
                cs.drawForm(form);
                cs.restoreGraphicsState();
            }
            in = b.save(new File(dir.toFile(), "overlay.pdf")).toPath();
        }
        JsonNode after = vectorTagged(in);
        for (JsonNode t : after.path("inspection").path("tables")) {
            int empty = 0, all = 0;
            for (List<String> row : cells(t)) {
                for (String cell : row) {
                    all++;
                    if (cell.isBlank()) empty++;
                }
            }
            assertTrue(empty * 2 < all, "a table of " + all + " cells, " + empty + " of them empty: " + OcrTagTest.tags(after));
        }
        String text = String.join(" ", OcrTagTest.tags(after));
        for (String s : List.of("Stock List", "Item 1", "Item 10", "75", "12.50")) assertTrue(text.contains(s), s + " in " + text);
        assertEquals(0, after.path("inspection").path("untaggedItems").size());
    }
}
