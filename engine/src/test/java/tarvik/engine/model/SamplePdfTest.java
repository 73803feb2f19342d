package tarvik.engine.model;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.fasterxml.jackson.databind.JsonNode;
import java.io.File;
import java.nio.file.Files;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.pdmodel.PDPage;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** "createSamplePdf": the same bytes every time, work for every editor, and no output for a missing folder. */
class SamplePdfTest {
    @TempDir
    File dir;

    @Test
    void sampleIsWrittenAtANonAsciiPathTheSameEveryTime() throws Exception {
        File folder = new File(dir, "测试中文目录");
        assertTrue(folder.mkdir());
        File out = new File(folder, "前期开发样本.pdf");
        Files.write(out.toPath(), new byte[] {1, 2, 3});
        Engine.ok("createSamplePdf", Engine.params("outputPath", out.getPath()));
        byte[] first = Files.readAllBytes(out.toPath());
        assertTrue(first.length > 1000, "the old file is replaced");
        Engine.ok("createSamplePdf", Engine.params("outputPath", out.getPath()));
        assertArrayEquals(first, Files.readAllBytes(out.toPath()), "same bytes on every call");
        assertEquals(1, folder.list().length, "no temporary file left");
        try (PDDocument d = PDDocument.load(out)) {
            for (PDPage p : d.getPages()) {
                for (COSName n : p.getResources().getFontNames()) {
                    PDFont font = p.getResources().getFont(n);
                    assertTrue(font.isEmbedded(), font.getName() + " is embedded");
                }
            }
        }
    }

    @Test
    void sampleGivesEveryEditorWork() throws Exception {
        File out = new File(dir, "Syllabus_Fall2026_Sample.pdf");
        Engine.ok("createSamplePdf", Engine.params("outputPath", out.getPath()));
        JsonNode a = Engine.analyze(out);
        JsonNode insp = a.get("inspection");
        assertTrue(insp.get("pageCount").asInt() >= 1);
        JsonNode size = insp.get("pageSizes").get(0);
        assertEquals(612, size.get("widthPt").asDouble(), 1e-6);
        assertEquals(792, size.get("heightPt").asDouble(), 1e-6);
        assertTrue(insp.get("hasStructTree").asBoolean());
        assertFalse(insp.get("isLikelyScanned").asBoolean());
        assertTrue(insp.get("title").asText().contains("Fall 2026"));
        assertFalse(insp.get("displayDocTitle").asBoolean(), "left for Auto-Fix");

        boolean h1 = false, h2 = false, list = false, p = false;
        for (JsonNode b : insp.get("screenReaderItems")) {
            String t = b.get("mappedTag").asText();
            h1 |= t.equals("H1");
            h2 |= t.equals("H2");
            list |= t.equals("L");
            p |= t.equals("P");
        }
        assertTrue(h1 && h2 && list && p, "headings, paragraphs and a list");
        JsonNode table = insp.get("tables").get(0);
        assertTrue(table.get("missingHeaderScopeCount").asInt() > 0, "TH cells without Scope");
        assertEquals("Week", table.get("rows").get(0).get(0).get("text").asText());
        assertFalse(insp.get("figures").get(0).get("hasAlt").asBoolean(), "a figure without alt text");
        JsonNode field = insp.get("formFields").get(0);
        assertFalse(field.get("hasTooltip").asBoolean());
        assertFalse(field.get("isTaggedInForm").asBoolean());
        assertTrue(insp.get("untaggedTotalCount").asInt() > 0, "untagged running header and page numbers");
        assertTrue(insp.get("untaggedItems").get(0).get("preview").asText().startsWith("CS 101"));

        JsonNode v = a.get("validation");
        assertTrue(v.get("failedChecks").asInt() > 0, "at least one failed check under ua1");
        assertTrue(v.get("autoFixableCheckCount").asInt() > 0, "Auto-Fix has work");
    }

    @Test
    void missingFolderIsAnErrorAndWritesNothing() {
        File out = new File(dir, "nope/sample.pdf");
        String e = Engine.error("createSamplePdf", Engine.params("outputPath", out.getPath()));
        assertTrue(e.startsWith("Output folder does not exist: "), e);
        assertFalse(out.getParentFile().exists());
        assertEquals("Missing parameter \"outputPath\"", Engine.error("createSamplePdf", Engine.params()));
    }
}
