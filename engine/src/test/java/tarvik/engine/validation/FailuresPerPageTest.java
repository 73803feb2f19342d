package tarvik.engine.validation;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.fasterxml.jackson.databind.JsonNode;
import java.io.File;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDResources;
import org.apache.pdfbox.pdmodel.font.PDType0Font;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import tarvik.engine.fixtures.PdfBuilder;

/**
 * Failures of which the report keeps only a bounded sample are still counted, each on its own
 * page: a document whose every page fails one rule more often than the samples hold has every
 * page among the rule's affected pages, and every page's count in pageIssueCounts.
 */
class FailuresPerPageTest {
    @TempDir
    File dir;

    static final int PAGES = 3;

    /** PDFBox warns of every glyph the font lacks; as in the engine, only its errors are logged. */
    private static final java.util.logging.Logger PDFBOX_LOG = java.util.logging.Logger.getLogger("org.apache.pdfbox");

    static {
        PDFBOX_LOG.setLevel(java.util.logging.Level.SEVERE);
    }

    /** The content of page {@code page} (0-based) of a case. */
    interface Content {
        String of(int page, PDType0Font font) throws Exception;
    }

    static Stream<Arguments> cases() {
        int perPage = Facts.SAMPLE_CAP + 100;
        int glyphs = FontCollector.MAX_GLYPH_SAMPLES / PAGES + 500;
        return Stream.of(
                // untagged content: a sample of the first events of the kind, counts for all
                Arguments.of("untagged paths", "7.1-t3", perPage, (Content) (page, font) -> "0 0 1 1 re f\n".repeat(perPage)),
                // glyph failures: one per font and code, each page drawing codes no earlier page drew
                // (codes beyond the font's glyphs have neither a glyph nor a Unicode mapping)
                Arguments.of("glyphs without Unicode mapping", "7.21.7-t1", glyphs, (Content) (page, font) -> {
                    StringBuilder hex = new StringBuilder("BT /F1 1 Tf 10 10 Td <");
                    int first = 10_000 + page * glyphs;
                    for (int c = first; c < first + glyphs; c++) hex.append(String.format("%04X", c));
                    return hex.append("> Tj ET\n").toString();
                }));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("cases")
    void everyFailureIsCountedOnItsPage(String name, String rule, int perPage, Content content) throws Exception {
        File file = new File(dir, "pages.pdf");
        try (PdfBuilder b = new PdfBuilder()) {
            PDType0Font font;
            try (java.io.InputStream in = new java.io.FileInputStream(UaDoc.FONT)) {
                font = PDType0Font.load(b.doc, in, false);
            }
            for (int i = 0; i < PAGES; i++) {
                PDPage p = b.page();
                PDResources res = new PDResources();
                res.put(COSName.getPDFName("F1"), font);
                p.setResources(res);
                COSStream cs = b.doc.getDocument().createCOSStream();
                try (OutputStream o = cs.createOutputStream()) {
                    o.write(content.of(i, font).getBytes(StandardCharsets.ISO_8859_1));
                }
                p.getCOSObject().setItem(COSName.CONTENTS, cs);
            }
            b.doc.save(file);
        }
        JsonNode report;
        try (PDDocument doc = PDDocument.load(file)) {
            report = Validator.validate(doc, file, "ua1");
        }
        ReportInvariants.check(report, PAGES);
        JsonNode issue = null;
        for (JsonNode is : report.get("issues")) if (is.get("id").asText().equals(rule)) issue = is;
        assertNotNull(issue, name + ": " + rule + " should fail");
        assertTrue(issue.get("failedChecks").asInt() >= PAGES * perPage, name + ": every failure counted");
        List<Integer> pages = new ArrayList<>();
        for (JsonNode p : issue.get("affectedPages")) pages.add(p.asInt());
        assertEquals(List.of(1, 2, 3), pages, name + ": affected pages");
        assertTrue(issue.get("locations").size() <= Validator.MAX_LOCATIONS, "the locations stay a sample");
        for (int p = 1; p <= PAGES; p++) {
            long onPage = report.get("pageIssueCounts").path(String.valueOf(p)).asLong();
            assertTrue(onPage >= perPage, name + ": page " + p + " counts " + onPage + " failures, fewer than the " + perPage + " it has");
        }
    }
}
