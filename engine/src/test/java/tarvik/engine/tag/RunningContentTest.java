package tarvik.engine.tag;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.fasterxml.jackson.databind.JsonNode;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Collectors;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.EnumSource;
import org.junit.jupiter.params.provider.ValueSource;
import tarvik.engine.edit.ContentTokens;
import tarvik.engine.edit.Contents;
import tarvik.engine.fixtures.LayoutDoc;
import tarvik.engine.fixtures.LayoutDocs;

/**
 * "vectorAutoTag" and what documents repeat on their pages: running heads
 * that name the section, pictures in the margin, and what repeats in the body
 * and stays content.
 */
class RunningContentTest {
    @TempDir
    Path dir;

    private JsonNode tag(java.io.File in) throws Exception {
        return TagTestSupport.tagged(dir, in);
    }

    /**
     * The marked-content tag and properties around each painting of a page
     * that {@code wanted} picks (by its operator), as written: "/Artifact
     * <</Type /Pagination /Subtype /Header>>", "/P <</MCID 3>>"…
     */
    static List<String> marks(Path pdf, int page, java.util.function.Predicate<ContentTokens.Op> wanted) throws Exception {
        List<String> out = new ArrayList<>();
        try (PDDocument d = PDDocument.load(pdf.toFile())) {
            PDPage p = d.getPage(page);
            byte[] data = Contents.pageBytes(p.getCOSObject());
            List<ContentTokens.Op> ops = ContentTokens.parse(data);
            java.util.Deque<String> open = new java.util.ArrayDeque<>();
            for (ContentTokens.Op op : ops) {
                String text = new String(data, op.start, op.end - op.start, java.nio.charset.StandardCharsets.ISO_8859_1);
                if (op.op.equals("BDC") || op.op.equals("BMC")) open.push(text.substring(0, text.length() - 3).trim().replaceAll("\\s+", " "));
                else if (op.op.equals("EMC")) open.pop();
                else if (wanted.test(op)) out.add(open.isEmpty() ? "" : open.peek());
            }
        }
        return out;
    }

    private static boolean draws(ContentTokens.Op op) {
        return op.op.equals("Do");
    }

    /**
     * A picture at the same place in the right margin of every page is a
     * pagination artifact on every page (not in a header or footer: without
     * a subtype), whether the pages draw one image or copies of it; the image
     * in the text stays the document's one Figure.
     */
    @ParameterizedTest
    @ValueSource(booleans = {false, true})
    void aPictureInTheMarginOfEveryPageIsAnArtifact(boolean copies) throws Exception {
        JsonNode after = tag(LayoutDocs.marginPicture(dir.toFile(), false, copies));
        List<String> spoken = VectorAutoTagTest.spoken(after);
        assertEquals(1, spoken.stream().filter(s -> s.startsWith("Figure")).count(), spoken.toString());
        assertEquals(1, after.path("inspection").path("figures").size());
        Path out = Path.of(after.path("outputPath").asText());
        for (int p = 0; p < 5; p++) {
            List<String> marks = marks(out, p, RunningContentTest::draws);
            List<String> margin = p == 1 ? marks.subList(0, 1) : marks;
            assertEquals(List.of("/Artifact <</Type /Pagination>>"), margin, "page " + (p + 1));
            if (p == 1) assertTrue(marks.get(1).startsWith("/Figure <</MCID"), marks.toString());
        }
    }

    /**
     * A running head set as typesetters set it, from 92 to 102 points below
     * the top of the page (across the edge of the top eighth), naming the
     * current section (one section lasts a single page, so its head appears
     * once) beside the page number, mirrored on facing pages, or as one text
     * ("3 PART 6"): a header artifact on every page, and the body is read as
     * it stands.
     */
    @ParameterizedTest
    @EnumSource(LayoutDoc.HeadStyle.class)
    void aTypesetRunningHeadIsAHeaderOnEveryPage(LayoutDoc.HeadStyle style) throws Exception {
        JsonNode after = tag(LayoutDocs.typesetHeads(dir.toFile(), false, style));
        List<String> spoken = VectorAutoTagTest.spoken(after);
        List<String> want = new ArrayList<>(List.of("H1 | Typeset Notes", "H2 | 1 Introduction"));
        for (int p = 1; p <= 6; p++) {
            if (p == 3) want.add("H2 | 2 Background");
            if (p == 4) want.add("H2 | 3 Part");
            want.addAll(List.of("P | Accessible documents", "P | Every page", "P | Every page"));
        }
        assertEquals(want, spoken, style.toString());
        Path out = Path.of(after.path("outputPath").asText());
        for (int p = 0; p < 6; p++) {
            List<String> texts = marks(out, p, op -> op.op.equals("Tj"));
            int heads = style == LayoutDoc.HeadStyle.JOINED ? 1 : 2;
            assertEquals(List.of("/Artifact <</Type /Pagination /Subtype /Header>>"), texts.subList(texts.size() - heads, texts.size()).stream().distinct()
                    .collect(Collectors.toList()), style + ", page " + (p + 1) + ": " + texts);
        }
    }

    /**
     * What repeats in the body of a document of one product a page stays
     * content: the same heading, a table whose header row stands at the same
     * place, the same line of text, a picture shown on two pages of ten at
     * the same place and pictures of the same size at the same place on every
     * page; the running header and the page numbers are artifacts.
     */
    @Test
    void whatRepeatsInTheBodyStaysContent() throws Exception {
        JsonNode after = tag(LayoutDocs.catalogue(dir.toFile(), false));
        List<String> spoken = VectorAutoTagTest.spoken(after);
        List<String> want = new ArrayList<>();
        for (int p = 1; p <= 10; p++) {
            want.addAll(List.of("H1 | Product Sheet", "Figure", "Table", "TR", "TH | Item", "TH | Count", "TH | Share",
                    "TR", "TD | Part " + p, "TD | " + p * 3, "TD | " + p * 5 + "%", "TR", "TD | Spare " + p, "TD | " + p * 7, "TD | " + p * 2 + "%",
                    "P | Prices include", p % 2 == 0 ? "P | Accessible documents" : "P | Every page"));
        }
        assertEquals(want, spoken);
        assertEquals(10, after.path("inspection").path("figures").size());
        Path out = Path.of(after.path("outputPath").asText());
        for (int p = 0; p < 10; p++) {
            List<String> texts = marks(out, p, op -> op.op.equals("Tj"));
            assertEquals("/Artifact <</Type /Pagination /Subtype /Header>>", texts.get(0), "page " + (p + 1));
            assertEquals("/Artifact <</Type /Pagination /Subtype /Footer>>", texts.get(1), "page " + (p + 1));
        }
    }

    /**
     * A heading in the words of the running head, set in its own size and
     * place inside the top eighth of the page, is the document's heading: a
     * report's title in 24 pt one inch below the top of page 1 under a 9 pt
     * header "Annual Report 2025" ({@link LayoutDocs#titledReport}), and
     * each chapter's title in 20 pt 42 points below a 9 pt running head
     * naming the chapter ({@link LayoutDocs#chapters}). The running head and
     * the page numbers stay header and footer artifacts on every page, the
     * title's page included.
     */
    @ParameterizedTest
    @ValueSource(booleans = {false, true})
    void aHeadingInTheWordsOfTheRunningHeadIsAHeading(boolean chapters) throws Exception {
        JsonNode after = tag(chapters ? LayoutDocs.chapters(dir.toFile(), false) : LayoutDocs.titledReport(dir.toFile(), false));
        List<String> spoken = VectorAutoTagTest.spoken(after);
        List<String> headings = spoken.stream().filter(s -> s.startsWith("H")).collect(Collectors.toList());
        List<String> want = chapters
                ? java.util.Arrays.stream(LayoutDocs.CHAPTERS).map(c -> "H1 | " + c).collect(Collectors.toList())
                : List.of("H1 | Annual Report", "H2 | Summary", "H2 | Part 2", "H2 | Part 3", "H2 | Part 4");
        assertEquals(want, headings, spoken.toString());
        Path out = Path.of(after.path("outputPath").asText());
        int pages = chapters ? 6 : 4;
        for (int p = 0; p < pages; p++) {
            List<String> texts = marks(out, p, op -> op.op.equals("Tj"));
            assertEquals("/Artifact <</Type /Pagination /Subtype /Header>>", texts.get(0), "page " + (p + 1) + ": " + texts);
            assertEquals("/Artifact <</Type /Pagination /Subtype /Footer>>", texts.get(1), "page " + (p + 1) + ": " + texts);
            boolean titled = chapters ? p % 2 == 0 : p == 0;
            if (titled) assertTrue(texts.get(2).startsWith("/H1 <</MCID"), "page " + (p + 1) + ": " + texts);
        }
    }

    /**
     * A logo half-way down the left margin of every page ({@link
     * LayoutDocs#marginLogo}: one image) is a pagination artifact with the
     * two photographs in the text the document's only Figures, whether the
     * pages are drawn directly or placed through forms, one a sheet or two,
     * over a letterhead, or inside a form inside a form: the same elements in
     * the same order, and every drawing of the logo an artifact.
     */
    @ParameterizedTest
    @EnumSource(value = tarvik.engine.fixtures.FormPages.Layout.class)
    void aLogoOnEveryPageIsAnArtifactInsidePlacedPagesToo(tarvik.engine.fixtures.FormPages.Layout how) throws Exception {
        java.io.File direct = LayoutDocs.marginLogo(dir.toFile(), false), placed = dir.resolve("placed.pdf").toFile();
        tarvik.engine.fixtures.FormPages.of(direct, placed, how);
        JsonNode a = tag(direct), b = tag(placed);
        List<String> spoken = VectorAutoTagTest.spoken(a);
        assertEquals(2, spoken.stream().filter(s -> s.startsWith("Figure")).count(), spoken.toString());
        assertEquals(2, a.path("inspection").path("figures").size());
        assertEquals(spoken, VectorAutoTagTest.spoken(b), how.toString());
        assertEquals(2, b.path("inspection").path("figures").size(), how + ": " + b.path("inspection").path("figures"));
        for (JsonNode out : List.of(a, b)) {
            int logos = 0;
            try (PDDocument d = PDDocument.load(new java.io.File(out.path("outputPath").asText()))) {
                for (PDPage page : d.getPages()) {
                    for (tarvik.engine.pdf.ContentScanner.Paint p : tarvik.engine.pdf.ContentScanner.scan(page).paints) {
                        if (p.kind != tarvik.engine.pdf.ContentScanner.Kind.IMAGE || p.imageWidth != 24) continue;
                        logos++;
                        assertTrue(p.mark.artifact, how + ": a logo tagged as content");
                    }
                }
            }
            assertEquals(6, logos, how.toString());
        }
    }

    /** Documents whose content repeats the way running content does, or whose running content stands where the bands do not reach. */
    enum Repeats {
        NUMBERED_CHAPTERS, MERGED_PARTS, INVOICES, LONG_TABLE, CERTIFICATES, TAX_FORM, POTATOES, PAGE_NAMES, HEADER_OVER_TITLE,
        FORM_COPIES, SECTION_PAGES, SIGNED_FORM, ATTESTED_FORM, TIDE_TABLES, CODE_PRINTOUT, PRINTOUT_HEAD, SHEET_PRINTOUT;

        java.io.File write(java.io.File dir, boolean tagged) throws Exception {
            switch (this) {
                case NUMBERED_CHAPTERS: return LayoutDocs.numberedChapters(dir, tagged, false);
                case MERGED_PARTS: return LayoutDocs.numberedChapters(dir, tagged, true);
                case INVOICES: return LayoutDocs.invoices(dir, tagged);
                case LONG_TABLE: return LayoutDocs.longTable(dir, tagged);
                case CERTIFICATES: return LayoutDocs.certificates(dir, tagged);
                case TAX_FORM: return LayoutDocs.taxForm(dir, tagged);
                case POTATOES: {
                    String[] lines = new String[30];
                    for (int i = 0; i < lines.length; i++) lines[i] = "Potato " + i;
                    return LayoutDocs.oneLinePages(dir, tagged, "potatoes", lines);
                }
                case PAGE_NAMES: return LayoutDocs.oneLinePages(dir, tagged, "page-names", "This is page i.", "This is page ii", "This is page 1 starting the main content");
                case FORM_COPIES: return LayoutDocs.formCopies(dir, tagged);
                case SECTION_PAGES: return LayoutDocs.sectionPages(dir, tagged);
                case SIGNED_FORM: return LayoutDocs.signedForm(dir, tagged);
                case ATTESTED_FORM: return LayoutDocs.attestedForm(dir, tagged);
                case TIDE_TABLES: return LayoutDocs.tideTables(dir, tagged);
                case CODE_PRINTOUT: return LayoutDocs.codePrintout(dir, tagged);
                case PRINTOUT_HEAD: return LayoutDocs.printoutHead(dir, tagged);
                case SHEET_PRINTOUT: return LayoutDocs.sheetPrintout(dir, tagged);
                default: return LayoutDocs.headerOverTitle(dir, tagged);
            }
        }
    }

    /**
     * Tagged from their untagged copy, documents whose content repeats from
     * page to page as running content does keep it all as content, and their
     * running content (page numbers, headers) is made artifacts, text for
     * text as the tagged original marks it: chapter headings that differ only
     * by their number at the top of narrow-margin pages, per-page records
     * with their numbers and dates, the rows of a long table in the bands of
     * small margins, a title repeated in large type on every page, the
     * numbered lines of a form, pages whose only text is one line, and a
     * running header right above a cover title. Every heading of the
     * original is a heading.
     */
    @ParameterizedTest
    @EnumSource(Repeats.class)
    void contentThatRepeatsStaysContent(Repeats what) throws Exception {
        java.io.File original = what.write(java.nio.file.Files.createDirectories(dir.resolve("tagged")).toFile(), true);
        java.io.File untagged = what.write(java.nio.file.Files.createDirectories(dir.resolve("untagged")).toFile(), false);
        JsonNode after = tag(untagged);
        Path out = Path.of(after.path("outputPath").asText());
        List<String> hidden = new ArrayList<>(), left = new ArrayList<>();
        try (PDDocument a = PDDocument.load(original); PDDocument b = PDDocument.load(out.toFile())) {
            for (int p = 0; p < a.getNumberOfPages(); p++) {
                List<tarvik.engine.pdf.ContentScanner.Paint> x = tarvik.engine.pdf.ContentScanner.scan(a.getPage(p)).paints;
                List<tarvik.engine.pdf.ContentScanner.Paint> y = tarvik.engine.pdf.ContentScanner.scan(b.getPage(p)).paints;
                assertEquals(x.size(), y.size(), "page " + (p + 1));
                for (int k = 0; k < x.size(); k++) {
                    if (x.get(k).kind != tarvik.engine.pdf.ContentScanner.Kind.TEXT) continue;
                    String where = "page " + (p + 1) + ": " + x.get(k).text;
                    if (!x.get(k).mark.artifact && y.get(k).mark.artifact) hidden.add(where);
                    if (x.get(k).mark.artifact && !y.get(k).mark.artifact) left.add(where);
                }
            }
        }
        assertEquals(List.of(), hidden, what + ": content made artifacts");
        assertEquals(List.of(), left, what + ": running content left as content");
        assertEquals(headings(tarvik.engine.edit.EditTestSupport.analyze(original.toPath())), headings(after), what.toString());
    }

    private static List<String> headings(JsonNode analysis) {
        List<String> out = new ArrayList<>();
        for (JsonNode it : analysis.path("inspection").path("screenReaderItems")) {
            if (it.path("tag").asText().matches("H[1-6]?")) out.add(it.path("text").asText().trim());
        }
        return out;
    }
}
