package tarvik.engine.edit;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvik.engine.edit.EditTestSupport.call;
import static tarvik.engine.edit.EditTestSupport.fail;
import static tarvik.engine.edit.EditTestSupport.io;
import static tarvik.engine.edit.EditTestSupport.sha;
import static tarvik.engine.edit.EditTestSupport.succeed;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import tarvik.engine.Json;

/**
 * "autofix": every automatically fixable rule has a repair, unchanged copies when nothing is fixed,
 * its refusals, and its guard against raising a failure count.
 */
class AutoFixTest {
    @TempDir
    Path dir;
    Path tagged;
    Path out;

    @BeforeEach
    void fixture() throws Exception {
        tagged = dir.resolve("tagged.pdf");
        out = dir.resolve("out.pdf");
        EditFixtures.tagged(tagged);
    }

    /** The tagged fixture (PDF 1.7) with document-level defects that render nothing. */
    private Path variant(String name) throws Exception {
        return variant(name, 1.7f);
    }

    /** As {@link #variant(String)}, written as a file of PDF version {@code version}. */
    private Path variant(String name, float version) throws Exception {
        Path p = dir.resolve(name + "-" + version + ".pdf");
        try (PDDocument d = PDDocument.load(tagged.toFile())) {
            d.setVersion(version);
            COSDictionary cat = d.getDocumentCatalog().getCOSObject();
            COSDictionary mi = (COSDictionary) cat.getDictionaryObject(COSName.MARK_INFO);
            switch (name) {
                case "defects": // no Lang, Suspects, DisplayDocTitle absent, no Tabs, no pdfuaid
                    cat.removeItem(COSName.LANG);
                    mi.setBoolean(COSName.getPDFName("Suspects"), true);
                    break;
                case "bare-metadata": // no XMP, no Info title, not marked
                    cat.removeItem(COSName.METADATA);
                    d.getDocumentInformation().getCOSObject().removeItem(COSName.TITLE);
                    cat.removeItem(COSName.MARK_INFO);
                    break;
                case "bookkeeping": // /P links missing or wrong, duplicate Note IDs, an unnamed OC configuration
                    COSDictionary root = (COSDictionary) cat.getDictionaryObject(COSName.STRUCT_TREE_ROOT);
                    COSDictionary docElem = (COSDictionary) ((org.apache.pdfbox.cos.COSArray) root.getDictionaryObject(COSName.K)).getObject(0);
                    org.apache.pdfbox.cos.COSArray kids = (org.apache.pdfbox.cos.COSArray) docElem.getDictionaryObject(COSName.K);
                    ((COSDictionary) kids.getObject(0)).removeItem(COSName.P);
                    ((COSDictionary) kids.getObject(1)).setItem(COSName.P, root);
                    COSDictionary note2 = new COSDictionary();
                    note2.setItem(COSName.TYPE, COSName.getPDFName("StructElem"));
                    note2.setItem(COSName.S, COSName.getPDFName("Note"));
                    note2.setItem(COSName.P, docElem);
                    note2.setString(COSName.ID, "n1");
                    ((COSDictionary) kids.getObject(5)).setString(COSName.ID, "n1");
                    kids.add(note2);
                    COSDictionary ocg = new COSDictionary();
                    ocg.setItem(COSName.TYPE, COSName.getPDFName("OCG"));
                    ocg.setString(COSName.NAME, "Layer");
                    COSDictionary dflt = new COSDictionary();
                    dflt.setItem(COSName.getPDFName("ON"), EditFixtures.arr(ocg));
                    COSDictionary ocp = new COSDictionary();
                    ocp.setItem(COSName.getPDFName("OCGs"), EditFixtures.arr(ocg));
                    ocp.setItem(COSName.D, dflt);
                    cat.setItem(COSName.getPDFName("OCProperties"), ocp);
                    break;
                case "untagged": // no structure tree, no MarkInfo, no XMP
                    cat.removeItem(COSName.STRUCT_TREE_ROOT);
                    cat.removeItem(COSName.MARK_INFO);
                    cat.removeItem(COSName.METADATA);
                    break;
                case "ua1-claim": // a PDF/UA-1 identification
                    EditFixtures.xmpWithPart(d, "1");
                    break;
                case "foreign-prefix": // the PDF/UA identification under another prefix, with a bad revision
                    COSDictionary m = (COSDictionary) cat.getDictionaryObject(COSName.METADATA);
                    try (java.io.OutputStream o = ((org.apache.pdfbox.cos.COSStream) m).createOutputStream()) {
                        o.write(("<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                                + "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                                + "xmlns:ua=\"http://www.aiim.org/pdfua/ns/id/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" ua:part=\"3\" ua:rev=\"24\">"
                                + "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Edit fixture</rdf:li></rdf:Alt></dc:title>"
                                + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>").getBytes(StandardCharsets.UTF_8));
                    }
                    break;
                case "info-title-controls": // no XMP; an Info /Title with a form feed and a BEL, as text copied from a PDF holds
                    cat.removeItem(COSName.METADATA);
                    d.getDocumentInformation().setTitle(CONTROLLED_TITLE);
                    break;
                case "broken-xmp": // what an earlier update could leave: a packet no parser reads, and that Info /Title
                    EditFixtures.xmpWithPart(d, "1");
                    try (java.io.OutputStream o = ((org.apache.pdfbox.cos.COSStream) cat.getDictionaryObject(COSName.METADATA)).createOutputStream()) {
                        o.write(("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                + "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\">"
                                + "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Annual&#12;Report</rdf:li></rdf:Alt></dc:title>"
                                + "<pdfuaid:part>1</pdfuaid:part></rdf:Description></rdf:RDF></x:xmpmeta>").getBytes(StandardCharsets.UTF_8));
                    }
                    d.getDocumentInformation().setTitle(CONTROLLED_TITLE);
                    break;
                case "garbage-xmp": // a metadata stream that is not XML at all
                    EditFixtures.xmpWithPart(d, "1");
                    try (java.io.OutputStream o = ((org.apache.pdfbox.cos.COSStream) cat.getDictionaryObject(COSName.METADATA)).createOutputStream()) {
                        o.write("<x:xmpmeta><rdf:RDF".getBytes(StandardCharsets.UTF_8));
                    }
                    break;
                default:
                    break;
            }
            d.save(p.toFile());
        }
        return p;
    }

    private static JsonNode analyze(Path p, String flavour) throws Exception {
        ObjectNode params = Json.object();
        params.put("flavour", flavour);
        params.put("path", p.toString());
        return call("analyze", params).path("validation");
    }

    private static JsonNode inspection(Path p, String flavour) throws Exception {
        ObjectNode params = Json.object();
        params.put("flavour", flavour);
        params.put("path", p.toString());
        return call("analyze", params).path("inspection");
    }

    private static Set<String> tier1(JsonNode validation) {
        Set<String> s = new HashSet<>();
        for (JsonNode i : validation.path("issues")) if ("tier1_auto".equals(i.path("fixCategory").asText())) s.add(i.path("id").asText());
        return s;
    }

    private JsonNode autofix(Path in, String flavour, ObjectNode options) throws Exception {
        ObjectNode p = io(in, out);
        p.put("flavour", flavour);
        if (options != null) p.set("options", options);
        return succeed("autofix", p);
    }

    private static List<byte[]> pageContents(Path p) throws Exception {
        List<byte[]> l = new ArrayList<>();
        try (PDDocument d = PDDocument.load(p.toFile())) {
            for (int i = 0; i < d.getNumberOfPages(); i++) l.add(Contents.pageBytes(d.getPage(i).getCOSObject()));
        }
        return l;
    }

    @ParameterizedTest
    @CsvSource({
        "defects, ua1, 7.1-t4;7.1-t10;7.2-t34;7.18.3-t1;5-t1;7.9-t1",
        "defects, ua2, 8.4.4-t1;8.11.2-t1;8.9.3.3-t1;5-t1",
        "defects, wcag22, 7.1-t4;7.2-t34",
        "bare-metadata, ua1, 7.1-t8;6.2-t1",
        "bare-metadata, ua2, 8.11.1-t2;6.2-t1",
        "bare-metadata, wcag22, 7.1-t8",
        "bookkeeping, ua1, 7.1-t12;7.9-t2;7.10-t1",
        "bookkeeping, ua2, 8.2.1-t2",
        "foreign-prefix, ua1, 5-t2",
        "foreign-prefix, ua2, 5-t2",
    })
    void everyTier1FailureIsRepairedAndNoCountRises(String name, String flavour, String expected) throws Exception {
        Path in = variant(name, flavour.equals("ua2") ? 2.0f : 1.7f);
        JsonNode before = analyze(in, flavour);
        Set<String> fixable = tier1(before);
        for (String id : expected.split(";")) assertTrue(fixable.contains(id), "the fixture fails " + id + " (tier 1) under " + flavour + ": " + fixable);
        assertFalse(fixable.isEmpty(), "the fixture has automatically fixable failures under " + flavour + ": " + before.path("issues"));
        long autoCount = 0;
        for (JsonNode i : before.path("issues")) if (fixable.contains(i.path("id").asText())) autoCount += i.path("failedChecks").asLong();
        assertEquals(autoCount, before.path("autoFixableCheckCount").asLong());

        ObjectNode opts = Json.object().put("language", "en-GB").put("targetPart", flavour.equals("ua2") ? "2" : "1")
                .put("sourceFileName", "Intro to Biology.pdf").put("ignored", 42);
        JsonNode r = autofix(in, flavour, opts);
        JsonNode after = analyze(out, flavour);
        // the reply says what the output holds, as "inspect" reads it
        JsonNode inspection = inspection(out, flavour);
        for (String k : new String[] {"title", "language", "pdfUaPart", "hasStructTree"}) {
            assertEquals(inspection.path(k), r.path("output").path(k), k + " of the output: " + r.path("output"));
        }
        assertEquals(before.path("failedChecks").asLong(), r.path("beforeFailedChecks").asLong());
        assertEquals(after.path("failedChecks").asLong(), r.path("afterFailedChecks").asLong());
        assertEquals(after.path("failedRules").asLong(), r.path("afterFailedRules").asLong());
        assertTrue(r.path("afterFailedChecks").isIntegralNumber() && r.path("afterFailedRules").isIntegralNumber());
        assertTrue(after.path("failedChecks").asLong() <= before.path("failedChecks").asLong());
        assertTrue(after.path("failedRules").asLong() <= before.path("failedRules").asLong());
        assertEquals(before.path("failedChecks").asLong() - autoCount, after.path("failedChecks").asLong(),
                "exactly the automatically fixable checks are gone: " + after.path("issues"));
        assertTrue(tier1(after).isEmpty(), "tier-1 failures left: " + tier1(after));
        assertTrue(r.path("actionsApplied").size() > 0);
        for (JsonNode a : r.path("actionsApplied")) {
            assertFalse(a.path("code").asText().isEmpty());
            assertFalse(a.path("title").asText().isEmpty());
            assertTrue(a.path("count").isInt() && a.path("count").asInt() > 0);
        }
        // no content stream changed
        List<byte[]> a = pageContents(in), b = pageContents(out);
        for (int i = 0; i < a.size(); i++) assertArrayEquals(a.get(i), b.get(i), "content of page " + (i + 1));
        try (PDDocument d = PDDocument.load(out.toFile())) {
            if (name.equals("defects")) assertEquals("en-GB", d.getDocumentCatalog().getLanguage());
            Xmp x = Metadata.readXmp(new EditDocumentView(d).ed);
            if (name.equals("bare-metadata")) assertEquals("Intro to Biology", x.title());
        }
    }

    /** A title with a form feed between its words and a BEL at its end. */
    static final String CONTROLLED_TITLE = "Annual" + (char) 0x0C + "Report" + (char) 0x07;

    /**
     * Documents whose metadata holds characters XML cannot hold, or is no XML at all: the fix
     * writes a packet every XML parser reads, with the title cleaned and the cleaning said in
     * words, and each action it lists holds in a fresh analysis of its output.
     */
    @ParameterizedTest
    @CsvSource({
        "info-title-controls, ua1, Annual Report", "info-title-controls, ua2, Annual Report",
        "broken-xmp, ua1, Annual Report", "broken-xmp, ua2, Annual Report",
        "garbage-xmp, ua1, Edit fixture", "garbage-xmp, ua2, Edit fixture",
    })
    void theFixsClaimsHoldInAFreshAnalysisOfItsOutput(String name, String flavour, String title) throws Exception {
        String part = flavour.equals("ua2") ? "2" : "1";
        Path in = variant(name, flavour.equals("ua2") ? 2.0f : 1.7f);
        JsonNode before = analyze(in, flavour);
        JsonNode r = autofix(in, flavour, Json.object().put("targetPart", part).put("language", "en-US"));
        assertEquals(List.of(), EditTestSupport.unheldClaims(before, r, out, flavour, part), r.toString());
        assertTrue(r.path("actionsApplied").size() > 0, r.toString());
        org.w3c.dom.Document xml = EditTestSupport.xmpAsXml(out);
        assertEquals(title, EditTestSupport.xmlText(xml, Xmp.DC, "title").trim());
        assertEquals(part, EditTestSupport.xmlText(xml, Xmp.PDFUAID, "part"));
        boolean said = false;
        for (JsonNode w : r.path("warnings")) said |= w.asText().contains("U+000C, U+0007") && w.asText().contains("\"Annual Report\"");
        assertEquals(!name.equals("garbage-xmp"), said, "the cleaned title is said in words: " + r.path("warnings"));
        // a second run finds nothing left to repair
        Path once = dir.resolve("once.pdf");
        Files.move(out, once);
        assertEquals(0, autofix(once, flavour, Json.object().put("targetPart", part)).path("actionsApplied").size());
    }

    /** Reads metadata of a loaded document through the edit helpers. */
    static final class EditDocumentView {
        final EditDocument ed;

        EditDocumentView(PDDocument d) throws Exception {
            java.lang.reflect.Constructor<EditDocument> c = EditDocument.class.getDeclaredConstructor(String.class, String.class, PDDocument.class);
            c.setAccessible(true);
            ed = c.newInstance("", "", d);
        }
    }

    @ParameterizedTest
    @CsvSource({"ua1", "ua2", "wcag22"})
    void anUntaggedDocumentIsNeitherMarkedNorClaimed(String flavour) throws Exception {
        Path in = variant("untagged", flavour.equals("ua2") ? 2.0f : 1.7f);
        Set<String> fixable = tier1(analyze(in, flavour));
        assertFalse(fixable.contains("6.2-t1") || fixable.contains("5-t1"), "claims are not automatic without tags: " + fixable);
        JsonNode r = autofix(in, flavour, null);
        assertTrue(r.path("actionsApplied").size() > 0, "the metadata is still repaired: " + r);
        try (PDDocument d = PDDocument.load(out.toFile())) {
            COSDictionary cat = d.getDocumentCatalog().getCOSObject();
            assertEquals(null, cat.getDictionaryObject(COSName.MARK_INFO), "MarkInfo stays absent");
            Xmp x = Metadata.readXmp(new EditDocumentView(d).ed);
            assertEquals(null, x.part(), "no PDF/UA identification");
        }
        JsonNode after = analyze(out, flavour);
        assertFalse(after.path("compliant").asBoolean(), "the audit still lists what remains");
    }

    @Test
    void aPdfUa1ClaimOfAPdf17FileIsNotTurnedIntoPdfUa2() throws Exception {
        Path in = variant("ua1-claim");
        assertFalse(tier1(analyze(in, "ua2")).contains("5-t2"), "a PDF 1.7 file cannot become PDF/UA-2");
        autofix(in, "ua2", Json.object().put("targetPart", "2"));
        try (PDDocument d = PDDocument.load(out.toFile())) {
            assertEquals("1", Metadata.readXmp(new EditDocumentView(d).ed).part());
        }
    }

    @ParameterizedTest
    @CsvSource({"language-on-elements, ua1", "bare-metadata, ua1", "defects, ua1", "bookkeeping, ua1", "defects, wcag22"})
    void oneRunReachesTheFixedPoint(String name, String flavour) throws Exception {
        Path in = name.equals("language-on-elements") ? tarvik.engine.fixtures.Fixtures.languageOnlyOnElements(dir.toFile()).toPath() : variant(name);
        if (name.equals("language-on-elements")) {
            // no language rule fails yet; the metadata the fix adds brings one up (7.2-t33)
            for (String id : tier1(analyze(in, flavour))) assertFalse(id.startsWith("7.2-"), id);
        }
        autofix(in, flavour, null);
        Path once = dir.resolve("once.pdf");
        Files.move(out, once);
        assertTrue(tier1(analyze(once, flavour)).isEmpty(), "no automatic failure left after one run: " + tier1(analyze(once, flavour)));
        JsonNode second = autofix(once, flavour, null);
        assertEquals(0, second.path("actionsApplied").size(), "a second run applies nothing: " + second);
    }

    /** The title written for a document without one: the stem of the name the user sees, never cut at a backslash. */
    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "Intro to Biology.pdf | Intro to Biology",
        "back\\slash.pdf | back\\slash",
        "caf\\xE9 notes.PDF | caf\\xE9 notes",
        "r\u00e9sum\u00e9 \ufffd.pdf | r\u00e9sum\u00e9 \ufffd",
        "folder/name.pdf | name",
        "Report\u000B2026.pdf | Report 2026",
        "Report\u0007.pdf | Report",
    })
    void theTitleComesFromTheNameAsShown(String sourceFileName, String title) throws Exception {
        Path in = variant("bare-metadata");
        JsonNode r = autofix(in, "ua1", Json.object().put("sourceFileName", sourceFileName));
        try (PDDocument d = PDDocument.load(out.toFile())) {
            assertEquals(title, Metadata.readXmp(new EditDocumentView(d).ed).title());
        }
        assertEquals(title, r.path("output").path("title").asText(), r.toString());
    }

    /**
     * With no title in the metadata and no visible text in the user's file name (or no name
     * known), the title is left alone: never a placeholder, never the name of the file the engine
     * reads (the program's own snapshot); a warning says why, naming what it was given.
     */
    @ParameterizedTest(name = "[{index}] {0}")
    @CsvSource(delimiter = '|', nullValues = "NULL", value = {
        ".pdf | \".pdf\"",
        "'   .pdf' | \"   .pdf\"",
        "'   ' | \"   \"",
        "'\u0001' | \"[U+0001]\"",
        "'\u200B\u200B.pdf' | \"[U+200B][U+200B].pdf\"",
        "'\u00a0\u3000.PDF' | .PDF",
        "NULL | the name of its file is not known",
    })
    void withoutAUsableTitleTheTitleIsLeftAloneAndTheWarningSaysWhy(String sourceFileName, String named) throws Exception {
        // named as the program names its snapshots: that name is never a title
        Path in = dir.resolve("orig-8ddd4f3f61ee4b8ca84b90a7c449228b.pdf");
        Files.copy(variant("bare-metadata"), in);
        ObjectNode opts = Json.object().put("targetPart", "1");
        if (sourceFileName == null) opts.putNull("sourceFileName");
        else opts.put("sourceFileName", sourceFileName);
        JsonNode r = autofix(in, "ua1", opts);
        try (PDDocument d = PDDocument.load(out.toFile())) {
            Xmp x = Metadata.readXmp(new EditDocumentView(d).ed);
            assertTrue(x == null || x.title() == null, "no title written: " + (x == null ? null : x.title()));
            assertEquals(null, Metadata.infoTitle(new EditDocumentView(d).ed));
        }
        assertEquals("", r.path("output").path("title").asText(), r.toString());
        for (JsonNode a : r.path("actionsApplied")) assertFalse(a.path("code").asText().equals("XMP_DC_TITLE"), r.toString());
        String why = null;
        for (JsonNode w : r.path("warnings")) if (w.asText().startsWith("Not done: Set the document title")) why = w.asText();
        assertTrue(why != null && why.contains(named), r.path("warnings").toString());
    }

    /** Without "sourceFileName", the input's own name: the bytes its path text stands for, read as UTF-8. */
    @Test
    void withoutANameTheTitleIsTheInputsName() throws Exception {
        Path in = dir.resolve("caf\\xe.pdf"); // its path text is ".../caf\\x5Cxe.pdf"
        Files.copy(variant("bare-metadata"), in);
        ObjectNode p = io(in, out);
        p.put("inputPath", in.getParent() + "/caf\\x5Cxe.pdf");
        p.put("flavour", "ua1");
        call("autofix", p);
        try (PDDocument d = PDDocument.load(out.toFile())) {
            assertEquals("caf\\xe", Metadata.readXmp(new EditDocumentView(d).ed).title());
        }
    }

    /** The tagged fixture whose catalog /Lang is {@code lang}. */
    private Path withCatalogLang(String lang) throws Exception {
        Path p = dir.resolve("lang.pdf");
        try (PDDocument d = PDDocument.load(tagged.toFile())) {
            d.getDocumentCatalog().getCOSObject().setString(COSName.LANG, lang);
            d.save(p.toFile());
        }
        return p;
    }

    private static String catalogLang(Path p) throws Exception {
        try (PDDocument d = PDDocument.load(p.toFile())) {
            return d.getDocumentCatalog().getLanguage();
        }
    }

    /** The failures of a validation on the catalog's own /Lang value. */
    private static List<String> catalogLangFailures(JsonNode validation) {
        List<String> ids = new ArrayList<>();
        for (JsonNode i : validation.path("issues")) {
            for (JsonNode f : i.path("locations")) {
                String m = f.path("errorMessage").asText();
                if (f.path("context").asText().startsWith("catalog") && (m.contains("language tag") || m.contains("/Lang"))) {
                    ids.add(i.path("id").asText());
                }
            }
        }
        return ids;
    }

    /**
     * A /Lang that is empty or only white space declares no language: the fix sets the language
     * it is given, as for a document without /Lang, and the failure it caused is gone. A
     * malformed one is a language someone wrote: it stays, and so does its failure.
     */
    @ParameterizedTest(name = "[{index}] {0} \"{1}\"")
    @CsvSource(delimiter = '|', value = {
        "ua1|''|en-GB", "ua1|'  '|en-GB", "ua1|'\t'|en-GB", "ua1|'\u00a0\u3000'|en-GB",
        "ua2|'  '|en-GB", "ua2|'\u00a0'|en-GB", "wcag22|' '|en-GB",
        "ua1|english please|english please", "ua2|english please|english please", "ua1|' en_US '|' en_US '",
    })
    void aBlankLanguageIsSetAndAMalformedOneStays(String flavour, String lang, String expected) throws Exception {
        Path in = withCatalogLang(lang);
        JsonNode before = analyze(in, flavour);
        assertFalse(catalogLangFailures(before).isEmpty(), "the fixture's /Lang fails under " + flavour + ": " + before.path("issues"));
        JsonNode r = autofix(in, flavour, Json.object().put("language", "en-GB").put("targetPart", flavour.equals("ua2") ? "2" : "1"));
        assertEquals(expected, catalogLang(out));
        JsonNode after = analyze(out, flavour);
        if (expected.equals(lang)) {
            assertEquals(catalogLangFailures(before), catalogLangFailures(after), "a malformed /Lang is still reported");
        } else {
            assertEquals(List.of(), catalogLangFailures(after), after.path("issues").toString());
            assertTrue(after.path("failedChecks").asLong() < before.path("failedChecks").asLong(), r.toString());
            boolean set = false;
            for (JsonNode a : r.path("actionsApplied")) set |= a.path("code").asText().equals("CATALOG_LANG");
            assertTrue(set, "the reply says the language was set: " + r);
            assertEquals("en-GB", r.path("output").path("language").asText());
        }
    }

    /**
     * The language the fix is given for a document without one: a tag is written as given; a
     * locale name is read as the tag it plainly means, and the reply says so; anything else is
     * written nowhere, the action is not listed, and a warning names the text as it was given.
     */
    @ParameterizedTest(name = "[{index}] \"{0}\"")
    @CsvSource(delimiter = '|', nullValues = "NULL", value = {
        "en-GB | en-GB | NULL",
        "' EN-gb ' | EN-gb | NULL",
        "fr_FR | fr-FR | \"fr_FR\", was written as the language tag fr-FR.",
        "zh_hant_TW | zh-Hant-TW | \"zh_hant_TW\", was written as the language tag zh-Hant-TW.",
        "x | NULL | \"x\", is not a language tag",
        "english please | NULL | \"english please\", is not a language tag",
        "'en\u202E' | NULL | \"en[U+202E]\", is not a language tag",
        "en-\u200BUS | NULL | \"en-[U+200B]US\", is not a language tag",
    })
    void theLanguageIsWrittenAsGivenReadAsItPlainlyMeansOrNotAtAll(String given, String written, String said) throws Exception {
        Path in = variant("defects");
        JsonNode r = autofix(in, "ua1", Json.object().put("language", given).put("targetPart", "1"));
        assertEquals(written, catalogLang(out));
        boolean listed = false;
        for (JsonNode a : r.path("actionsApplied")) listed |= a.path("code").asText().equals("CATALOG_LANG");
        assertEquals(written != null, listed, r.toString());
        assertEquals(written == null ? "" : written, r.path("output").path("language").asText());
        String saying = null;
        for (JsonNode w : r.path("warnings")) if (w.asText().contains("language given for the fix")) saying = w.asText();
        if (said == null) {
            assertEquals(null, saying);
        } else {
            assertTrue(saying != null && saying.contains(said), r.path("warnings").toString());
            assertEquals(written == null, saying.startsWith("Not done: Set the document language (catalog /Lang) ("), saying);
        }
        assertTrue(r.path("actionsApplied").size() > 0, "the other repairs are made: " + r);
    }

    @Test
    void nothingToFixWritesAnUnchangedCopyWithAWarning() throws Exception {
        Path in = variant("defects");
        autofix(in, "ua1", null);
        Path again = dir.resolve("again.pdf");
        Files.copy(out, again);
        Files.delete(out);
        JsonNode r = autofix(again, "ua1", null);
        assertArrayEquals(sha(again), sha(out));
        assertEquals(0, r.path("actionsApplied").size());
        assertTrue(r.path("output").isMissingNode(), "an unchanged copy is the input: " + r);
        assertTrue(r.path("warnings").size() > 0 && !r.path("warnings").get(0).asText().isEmpty());
        assertEquals(r.path("beforeFailedChecks").asLong(), r.path("afterFailedChecks").asLong());
    }

    @Test
    void encryptedInputGetsAnUnchangedCopy() throws Exception {
        Path enc = dir.resolve("enc.pdf");
        EditFixtures.encrypted(variant("defects"), enc);
        JsonNode r = autofix(enc, "ua1", Json.object().put("targetPart", "1"));
        assertArrayEquals(sha(enc), sha(out));
        assertEquals(0, r.path("actionsApplied").size());
        assertTrue(r.path("warnings").get(0).asText().contains("encrypted"), r.toString());
        JsonNode v = analyze(enc, "ua1");
        assertEquals(v.path("failedChecks").asLong(), r.path("afterFailedChecks").asLong());
        assertEquals(v.path("failedRules").asLong(), r.path("afterFailedRules").asLong());
    }

    @Test
    void aBrokenCrossReferenceTableIsRebuilt() throws Exception {
        Path in = variant("defects");
        Path broken = dir.resolve("broken.pdf");
        byte[] b = Files.readAllBytes(in);
        String s = new String(b, StandardCharsets.ISO_8859_1);
        int at = s.lastIndexOf("startxref");
        String tail = s.substring(at).replaceFirst("startxref\\s+\\d+", "startxref\n17");
        Files.write(broken, (s.substring(0, at) + tail).getBytes(StandardCharsets.ISO_8859_1));
        assertTrue(tarvik.engine.pdf.XrefCheck.check(broken.toFile()) != null, "the fixture is damaged");
        JsonNode r = autofix(broken, "ua1", null);
        assertEquals("XREF_REBUILD", r.path("actionsApplied").get(0).path("code").asText());
        assertEquals(null, tarvik.engine.pdf.XrefCheck.check(out.toFile()));
        assertFalse(analyze(out, "ua1").path("parserFailed").asBoolean(false));
        assertTrue(tier1(analyze(out, "ua1")).isEmpty());
    }

    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "ua1|text|Parameter \"options\" must be a JSON object",
        "ua1|part3|\"targetPart\" must be \"1\" or \"2\"",
        "UA2|none|Unknown validation profile",
        "''|none|Unknown validation profile",
    })
    void refusals(String flavour, String options, String message) throws Exception {
        ObjectNode p = io(variant("defects"), out);
        p.put("flavour", flavour);
        switch (options) {
            case "text": p.put("options", "en-US"); break;
            case "part3": p.putObject("options").put("targetPart", "3"); break;
            case "badlang": p.putObject("options").put("language", "english please"); break;
            default: break;
        }
        String m = fail("autofix", p);
        assertTrue(m.contains(message), m);
    }

    @Test
    void everyRuleTheValidatorCallsAutomaticallyFixableHasARepair() {
        for (String flavour : new String[] {"ua1", "ua2", "wcag22"}) {
            for (tarvik.engine.validation.Rule r : tarvik.engine.validation.Rules.forFlavour(flavour)) {
                if (r.autoFixable()) {
                    assertTrue(AutoFix.repairableRuleIds().contains(r.id()), flavour + " rule " + r.id() + " (" + r.title() + ") is tier1_auto but has no repair");
                }
            }
        }
    }

    @Test
    void repairsThatWouldRaiseACountAreDiscarded() throws Exception {
        Path in = variant("defects");
        AutoFix.Validation real = AutoFix.validation;
        try {
            // a validator that finds one more failure in anything but the input
            AutoFix.validation = (doc, file, flavour) -> {
                ObjectNode v = real.validate(doc, file, flavour);
                if (!file.toPath().equals(in.toAbsolutePath())) {
                    v.put("failedChecks", v.path("failedChecks").asLong() + 100);
                }
                return v;
            };
            JsonNode r = autofix(in, "ua1", null);
            assertArrayEquals(sha(in), sha(out), "the unchanged copy is written");
            assertEquals(0, r.path("actionsApplied").size());
            assertEquals(r.path("beforeFailedChecks").asLong(), r.path("afterFailedChecks").asLong());
            assertTrue(r.path("warnings").get(0).asText().contains("discarded"), r.toString());
        } finally {
            AutoFix.validation = real;
        }
    }

    @Test
    void theSameFileAsOutputIsRefused() throws Exception {
        Path in = variant("defects");
        ObjectNode p = io(in, in);
        p.put("flavour", "ua1");
        assertTrue(fail("autofix", p).contains("must differ"));
    }
}
