package tarvik.engine.tag;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvik.engine.edit.EditTestSupport.analyze;
import static tarvik.engine.edit.EditTestSupport.io;
import static tarvik.engine.edit.EditTestSupport.succeed;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.File;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import tarvik.engine.fixtures.Fixtures;
import tarvik.engine.fixtures.LayoutDocs;
import tarvik.engine.pdf.ContentScanner;

/** "vectorAutoTag" on untagged documents whose layout is known: structure types, their order, artifacts, annotations. */
class VectorAutoTagTest {
    @TempDir
    Path dir;

    static ObjectNode params(Path in, Path out, String layoutMode) {
        ObjectNode p = io(in, out);
        p.put("flavour", "ua1");
        p.put("language", "en-US");
        if (layoutMode != null) p.put("layoutMode", layoutMode);
        return p;
    }

    /** "tag | first words" of every spoken structure element, in reading order. */
    static List<String> spoken(JsonNode analysis) {
        List<String> out = new ArrayList<>();
        for (JsonNode it : analysis.path("inspection").path("screenReaderItems")) {
            String text = it.path("text").asText();
            String[] words = text.split(" ");
            out.add(it.path("tag").asText() + (text.isEmpty() ? "" : " | " + String.join(" ", java.util.Arrays.asList(words).subList(0, Math.min(2, words.length)))));
        }
        return out;
    }

    /**
     * A diagram drawn with paths (small circles tight around their names,
     * arrows; names lined up like table cells) is a Figure holding its labels and no alternative text, so the
     * audit asks for one; the ruled table and the header rule stay no figure.
     */
    @Test
    void aDiagramOfPathsIsAFigureWithItsLabels() throws Exception {
        Path in = LayoutDocs.diagram(dir.toFile(), false).toPath(), out = dir.resolve("out.pdf");
        succeed("vectorAutoTag", params(in, out, null));
        JsonNode after = analyze(out);
        List<String> spoken = spoken(after);
        assertEquals(List.of("H1 | Job States", "P | Accessible documents", "Figure | Idle Queued", "P | Figure 1:", "Table"),
                spoken.subList(0, 5), spoken.toString());
        assertEquals(1, spoken.stream().filter(t -> t.startsWith("Figure")).count(), spoken.toString());
        JsonNode figures = after.path("inspection").path("figures");
        assertEquals(1, figures.size(), figures.toString());
        String text = "";
        for (JsonNode it : after.path("inspection").path("screenReaderItems")) if (it.path("tag").asText().equals("Figure")) text = it.path("text").asText();
        for (String label : List.of("Idle", "Queued", "Running", "Done", "Failed", "start")) assertTrue(text.contains(label), text);
        boolean asked = false;
        for (JsonNode i : after.path("validation").path("issues")) asked |= i.toString().contains("lternat");
        assertTrue(asked, "the audit asks for the figure's alternative text");
    }

    /** The same diagram in the right column, its names in rows beside the left column's lines: still one figure. */
    @Test
    void aDiagramBesideAColumnOfTextIsAFigure() throws Exception {
        Path in = LayoutDocs.diagramBesideText(dir.toFile(), false).toPath(), out = dir.resolve("out.pdf");
        succeed("vectorAutoTag", params(in, out, null));
        List<String> spoken = spoken(analyze(out));
        List<String> figures = spoken.stream().filter(t -> t.startsWith("Figure")).collect(java.util.stream.Collectors.toList());
        assertEquals(1, figures.size(), spoken.toString());
        assertTrue(spoken.contains("H2 | Abstract") && !spoken.contains("Table"), spoken.toString());
    }

    /**
     * Two columns of running text under a title, their lines at the same
     * heights, a heading at the top of the left one and a bar chart in one of
     * them whose labels stand in rows beside the other column's lines: the
     * columns are read one after the other, not as a table of line pairs, and
     * the chart is a Figure with its labels in its place in its column; the
     * same with the columns closer together than a column gap (10 points, as
     * LaTeX sets them), where only the gutter running down the page tells the
     * two columns' lines apart.
     */
    @ParameterizedTest
    @CsvSource({"auto, false, 56", "multi_column, false, 56", "auto, true, 56", "auto, false, 10", "multi_column, true, 10"})
    void twoColumnsOfProseAreNoTable(String mode, boolean chartOnRight, float gap) throws Exception {
        Path in = LayoutDocs.proseColumns(dir.toFile(), false, chartOnRight, gap).toPath(), out = dir.resolve("out.pdf");
        succeed("vectorAutoTag", params(in, out, mode));
        JsonNode after = analyze(out);
        List<String> want = new ArrayList<>(List.of("H1 | Column Notes", "H2 | Introduction", "P | Left one.", "P | Left two.", "P | Right one.", "P | Right two.",
                "P | Right three."));
        want.add(chartOnRight ? 6 : 3, "Figure | 100 50");
        assertEquals(want, spoken(after), "mode " + mode + (chartOnRight ? ", chart on the right" : "") + ", gutter " + gap);
        for (JsonNode it : after.path("inspection").path("screenReaderItems")) {
            if (it.path("tag").asText().equals("Figure")) assertEquals("100 50 2021 2022 2023 2024 2025", it.path("text").asText());
        }
        assertEquals(0, after.path("inspection").path("tables").size());
        assertEquals(0, after.path("inspection").path("untaggedItems").size());
        TagTestSupport.assertParentTreeMatchesContent(out);
    }

    @Test
    void reportGetsHeadingsParagraphsListTableFiguresLinkAndForm() throws Exception {
        Path in = LayoutDocs.report(dir.toFile(), false).toPath(), out = dir.resolve("out.pdf");
        JsonNode before = analyze(in);
        JsonNode r = succeed("vectorAutoTag", params(in, out, null));
        JsonNode after = analyze(out);
        assertEquals(List.of(
                "H1 | Quarterly Review", "P | Accessible documents", "H2 | Goals",
                "L", "LI", "Lbl | •", "LBody | Grow sales", "LI", "Lbl | •", "LBody | Hire staff", "LI", "Lbl | •", "LBody | Open two",
                "H2 | Figures", "Figure", "Figure", "H2 | Results",
                "Table", "TR", "TH | Region", "TH | Q1", "TH | Q2", "TH | Q3", "TR", "TD | North", "TD | 10", "TD | 12", "TD | 15",
                "TR", "TD | South", "TD | 8", "TD | 9", "TD | 11", "TR", "TD | West", "TD | 5", "TD | 7", "TD | 6",
                "H2 | Contact", "P | Read more", "Link | our website", "P | Your email", "Form | Your email", "H3 | Notes", "P | Every page"),
                spoken(after));
        JsonNode insp = after.path("inspection");
        assertTrue(insp.path("hasStructTree").asBoolean());
        assertTrue(insp.path("marked").asBoolean());
        assertEquals(0, insp.path("untaggedItems").size(), "no untagged content: " + insp.path("untaggedItems"));
        assertEquals(0, insp.path("tables").get(0).path("missingHeaderScopeCount").asInt());
        assertTrue(insp.path("tables").get(0).path("isRegular").asBoolean());
        assertTrue(insp.path("formFields").get(0).path("isTaggedInForm").asBoolean());
        for (JsonNode f : insp.path("figures")) assertTrue(f.path("hasBBox").asBoolean());
        assertTrue(after.path("validation").path("failedRules").asInt() < before.path("validation").path("failedRules").asInt());
        assertEquals(after.path("validation").path("failedRules").asInt(), r.path("afterFailedRules").asInt());
        assertEquals(after.path("validation").path("failedChecks").asInt(), r.path("afterFailedChecks").asInt());
        assertEquals(2, r.path("pagesTagged").asInt());
        assertEquals("en-US", r.path("language").asText());
        assertTrue(r.path("fontUsed").asText().contains("Helvetica"), r.path("fontUsed").asText());
        assertTrue(r.path("elementsCreated").asInt() > 40);
        TagTestSupport.assertParentTreeMatchesContent(out);
        try (PDDocument d = PDDocument.load(out.toFile())) {
            // the running header and the page numbers are pagination artifacts, on both pages
            int pageNo = 0;
            for (PDPage p : d.getPages()) {
                pageNo++;
                Set<String> artifacts = new HashSet<>();
                for (ContentScanner.Paint paint : ContentScanner.scan(p).paints) {
                    if (paint.mark.artifact && paint.kind == ContentScanner.Kind.TEXT) artifacts.add(paint.text.toString());
                }
                assertEquals(Set.of("Tarvik Quarterly Review", "Page " + pageNo), artifacts);
                // every tagged annotation points into the ParentTree
                COSBase annots = p.getCOSObject().getDictionaryObject(COSName.ANNOTS);
                if (annots instanceof COSArray) {
                    for (int i = 0; i < ((COSArray) annots).size(); i++) {
                        assertTrue(((COSDictionary) ((COSArray) annots).getObject(i)).getInt(COSName.STRUCT_PARENT, -1) >= 0);
                    }
                    assertEquals(COSName.S, p.getCOSObject().getCOSName(COSName.getPDFName("Tabs")));
                }
            }
        }
    }

    @Test
    void nestedAndNumberedListsKeepTheirShape() throws Exception {
        Path in = LayoutDocs.lists(dir.toFile(), false).toPath(), out = dir.resolve("out.pdf");
        succeed("vectorAutoTag", params(in, out, "auto"));
        assertEquals(List.of("H1 | Checklist", "L",
                "LI", "Lbl | 1.", "LBody | Read the",
                "LI", "Lbl | 2.", "LBody | Prepare the", "L", "LI", "Lbl | a.", "LBody | Hammer and", "LI", "Lbl | b.", "LBody | Measuring tape",
                "LI", "Lbl | 3.", "LBody | Build the",
                "H2 | Options", "L", "LI", "Lbl | •", "LBody | Paint it", "LI", "Lbl | •", "LBody | Leave the"),
                spoken(analyze(out)));
    }

    /** Layout modes, compared trimmed and in ASCII lower case; anything else is detected (two columns here). */
    @ParameterizedTest
    @CsvSource(delimiter = ';', value = {
        "auto;           P | Left one., P | Left two., P | Right one., P | Right two., P | Closing words.",
        "' Multi_Column ';P | Left one., P | Left two., P | Right one., P | Right two., P | Closing words.",
        "COLUMNS;        P | Left one., P | Left two., P | Right one., P | Right two., P | Closing words.",
        "whatever;       P | Left one., P | Left two., P | Right one., P | Right two., P | Closing words.",
        "single_column;  P | Left one., P | Right one.",
        "' rows';        P | Left one., P | Right one."})
    void readingOrderFollowsTheLayoutMode(String mode, String expected) throws Exception {
        Path in = LayoutDocs.twoColumns(dir.toFile(), false).toPath(), out = dir.resolve("out.pdf");
        succeed("vectorAutoTag", params(in, out, mode));
        List<String> got = spoken(analyze(out));
        assertEquals("H1 | Two Column", got.get(0));
        List<String> want = List.of(expected.split(", "));
        assertEquals(want, got.subList(1, 1 + want.size()), "mode " + mode);
    }

    /**
     * A table inside the left column of a two-column page is a table read in
     * that column's place, not paragraphs nor a table with the right column's
     * lines in it; a table across the page below the columns stays whole.
     */
    @ParameterizedTest
    @CsvSource({"auto, false, false", "multi_column, false, false", "auto, true, false", "auto, false, true", "columns, true, true"})
    void aTableInsideOneColumnIsATable(String mode, boolean onRight, boolean ruled) throws Exception {
        Path in = LayoutDocs.columnTable(dir.toFile(), false, onRight, ruled).toPath(), out = dir.resolve("out.pdf");
        succeed("vectorAutoTag", params(in, out, mode));
        JsonNode after = analyze(out);
        List<String> table = List.of("Table", "TR", "TH | Sample", "TH | Count", "TH | Share", "TR", "TD | Alpha", "TD | 120", "TD | 41%",
                "TR", "TD | Beta", "TD | 95", "TD | 33%", "TR", "TD | Gamma", "TD | 76", "TD | 26%");
        List<String> want = new ArrayList<>(List.of("H1 | Two Column", "P | Left one.", "P | Left two.", "P | Right one.", "P | Right two.",
                "Table", "TR", "TH | Region", "TH | Staff", "TH | Budget", "TR", "TD | North", "TD | 12", "TD | 4,500",
                "TR", "TD | South", "TD | 9", "TD | 3,200", "P | Closing words."));
        want.addAll(onRight ? 4 : 2, table);
        assertEquals(want, spoken(after), "mode " + mode + (onRight ? ", right column" : ", left column") + (ruled ? ", ruled" : ""));
        assertEquals(0, after.path("inspection").path("untaggedItems").size());
        for (JsonNode t : after.path("inspection").path("tables")) assertTrue(t.path("isRegular").asBoolean());
        TagTestSupport.assertParentTreeMatchesContent(out);
    }

    @Test
    void aTableOfContentsPointsAtItsHeadingsAndATableAcrossAPageBreakIsNoRunningHeader() throws Exception {
        Path in = LayoutDocs.longReport(dir.toFile(), false).toPath(), out = dir.resolve("out.pdf");
        succeed("vectorAutoTag", params(in, out, null));
        List<String> got = spoken(analyze(out));
        assertEquals(List.of("H1 | Annual Report", "TOC", "TOCI", "P | Section 1", "TOC", "TOCI", "P | Details of", "TOCI", "P | Section 2",
                "TOC", "TOCI", "P | Details of", "TOCI", "P | Section 3", "TOCI", "P | Section 4", "H2 | Section 1"), got.subList(0, 17));
        assertEquals(6, got.stream().filter(x -> x.equals("TH | Item")).count(), "every table keeps its header row, also at the top of a page: " + got);
        try (PDDocument d = PDDocument.load(out.toFile())) {
            int refs = 0;
            for (org.apache.pdfbox.cos.COSObject o : d.getDocument().getObjects()) {
                if (!(o.getObject() instanceof COSDictionary)) continue;
                COSDictionary e = (COSDictionary) o.getObject();
                if (!"TOCI".equals(e.getNameAsString(COSName.S)) || e.getDictionaryObject(COSName.getPDFName("Ref")) == null) continue;
                COSDictionary target = (COSDictionary) ((COSArray) e.getDictionaryObject(COSName.getPDFName("Ref"))).getObject(0);
                assertTrue(target.getNameAsString(COSName.S).matches("H[23]"), target.toString());
                refs++;
            }
            assertEquals(6, refs, "every entry refers to its heading");
        }
    }

    @Test
    void aTaggedDocumentIsTaggedAnewFromItsContent() throws Exception {
        Path in = Fixtures.headingsAndLists(dir.toFile()).toPath(), out = dir.resolve("out.pdf");
        succeed("vectorAutoTag", params(in, out, null));
        JsonNode after = analyze(out);
        assertEquals(List.of("H1 | Annual Report", "P | This report", "H2 | Goals", "L", "LI", "Lbl | 1.", "LBody | Grow sales",
                "LI", "Lbl | 2.", "LBody | Hire staff", "H3 | Notes", "P | The end."), spoken(after));
        assertEquals(0, after.path("inspection").path("untaggedItems").size());
        try (PDDocument d = PDDocument.load(out.toFile())) {
            COSDictionary root = d.getDocumentCatalog().getCOSObject().getCOSDictionary(COSName.STRUCT_TREE_ROOT);
            COSArray k = (COSArray) root.getDictionaryObject(COSName.K);
            assertEquals(1, k.size(), "one Document element");
            assertEquals("Document", ((COSDictionary) k.getObject(0)).getNameAsString(COSName.S));
            // the old MCIDs are gone: the page's MCIDs are exactly those of the new ParentTree entry
            int key = d.getPage(0).getCOSObject().getInt(COSName.STRUCT_PARENTS);
            COSArray nums = (COSArray) root.getCOSDictionary(COSName.PARENT_TREE).getDictionaryObject(COSName.NUMS);
            assertEquals(key, nums.getInt(0));
            int entries = ((COSArray) nums.getObject(1)).size();
            Set<Integer> mcids = new HashSet<>();
            for (ContentScanner.Paint p : ContentScanner.scan(d.getPage(0)).paints) if (p.mark.mcid >= 0) mcids.add(p.mark.mcid);
            assertEquals(entries, mcids.size());
            for (int m : mcids) assertTrue(m < entries);
            assertEquals(nums.size() / 2, root.getInt(COSName.getPDFName("ParentTreeNextKey")));
        }
    }

    @Test
    void hostileContentIsTaggedWithinBounds() throws Exception {
        for (File f : List.of(Fixtures.deepGraphicsState(dir.toFile()), Fixtures.recursiveForm(dir.toFile()), Fixtures.crowdedPage(dir.toFile()))) {
            Path out = dir.resolve("out-" + f.getName());
            succeed("vectorAutoTag", params(f.toPath(), out, null));
            JsonNode insp = analyze(out).path("inspection");
            assertEquals(0, insp.path("untaggedItems").size(), f.getName());
            int depth = 0;
            for (JsonNode it : insp.path("screenReaderItems")) depth = Math.max(depth, it.path("depth").asInt());
            assertTrue(depth <= 3 * (Blocks.MAX_NESTING + 1), f.getName() + " nests " + depth + " deep");
        }
    }

    /**
     * A form drawn once is tagged by what it holds, marked inside the form
     * (its {@code Do} stays as it was); an inline image's data stays byte for byte.
     */
    @Test
    void formXObjectsAreTaggedInsideAndInlineImagesStayByteForByte() throws Exception {
        Path in = Fixtures.formAndInlineImage(dir.toFile()).toPath(), out = dir.resolve("out.pdf");
        succeed("vectorAutoTag", params(in, out, null));
        JsonNode after = analyze(out);
        assertEquals(List.of("H1 | Form and", "P | Text drawn", "Figure"), spoken(after));
        assertEquals(0, after.path("inspection").path("untaggedItems").size());
        String inline;
        try (PDDocument d = PDDocument.load(in.toFile())) {
            String content = new String(tarvik.engine.edit.Contents.pageBytes(d.getPage(0).getCOSObject()), java.nio.charset.StandardCharsets.ISO_8859_1);
            inline = content.substring(content.indexOf("BI "), content.lastIndexOf(" EI") + 3);
        }
        try (PDDocument d = PDDocument.load(out.toFile())) {
            String content = new String(tarvik.engine.edit.Contents.pageBytes(d.getPage(0).getCOSObject()), java.nio.charset.StandardCharsets.ISO_8859_1);
            assertTrue(content.contains(inline), content);
            assertTrue(content.matches("(?s).*EMC\\s*q\\s*1 0 0 1 72 560 cm\\s*/Form\\w* Do\\s*Q\\s*q 120.*"), content);
            org.apache.pdfbox.cos.COSStream form = null;
            for (COSName n : d.getPage(0).getResources().getXObjectNames()) {
                if (d.getPage(0).getResources().getXObject(n) instanceof org.apache.pdfbox.pdmodel.graphics.form.PDFormXObject) {
                    form = (org.apache.pdfbox.cos.COSStream) d.getPage(0).getResources().getXObject(n).getCOSObject();
                }
            }
            String inForm = new String(tarvik.engine.edit.Contents.read(form), java.nio.charset.StandardCharsets.ISO_8859_1);
            assertEquals("/P <</MCID 0>> BDC\nBT /F1 12 Tf 0 50 Td (Text drawn by a form.) Tj ET\nEMC", inForm);
            assertTrue(form.getInt(COSName.STRUCT_PARENTS, -1) >= 0, "the form has its place in the ParentTree");
        }
        TagTestSupport.assertParentTreeMatchesContent(out);
    }

    @Test
    void theDocumentsOwnLanguageStays() throws Exception {
        Path in = LayoutDocs.lists(dir.toFile(), false).toPath(), out = dir.resolve("out.pdf");
        ObjectNode p = params(in, out, null);
        p.put("language", "de-DE");
        JsonNode r = succeed("vectorAutoTag", p);
        assertEquals("en-US", r.path("language").asText(), "the fixture declares en-US");
        assertFalse(r.path("compliant").asBoolean());
    }
}
