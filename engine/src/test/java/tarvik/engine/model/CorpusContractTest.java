package tarvik.engine.model;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.fasterxml.jackson.databind.JsonNode;
import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.TestFactory;

/** Every corpus PDF analyses under its part's profile, keeps the contract, and has a sound cross-reference table. */
@Tag("corpus")
class CorpusContractTest {
    @org.junit.jupiter.api.io.TempDir
    File tmp;

    static List<Path> corpus() throws Exception {
        Path root = Path.of(System.getProperty("tarvik.sourceRoot", "."), "qa", "corpus", "verapdf-corpus");
        assertTrue(Files.isDirectory(root), "corpus at " + root);
        try (Stream<Path> s = Files.walk(root)) {
            return s.filter(p -> p.toString().endsWith(".pdf")).sorted().collect(Collectors.toList());
        }
    }

    @TestFactory
    Stream<DynamicTest> everyCorpusFileKeepsTheContract() throws Exception {
        List<Path> files = corpus();
        assertEquals(303, files.size(), "corpus size");
        return files.stream().map(p -> DynamicTest.dynamicTest(p.getFileName().toString(), () -> {
            File f = p.toFile();
            // each part of the corpus under its own profile
            String flavour = p.toString().contains("PDF_UA-2") ? "ua2" : "ua1";
            JsonNode a = Engine.ok("analyze", Engine.params("flavour", flavour, "path", f.getPath()));
            ContractChecker.check(p.toString(), a);
            assertFalse(a.get("validation").get("parserFailed").asBoolean(), "corpus files have sound xref data: " + a.get("validation").get("parserError"));
            JsonNode i = Engine.ok("inspect", Engine.params("path", f.getPath()));
            for (String k : new String[] {"hasStructTree", "pageCount", "language", "scannedPages"}) {
                assertEquals(a.get("inspection").get(k), i.get(k), "inspect and analyze agree on " + k);
            }
        }));
    }

    /** Edits are saved incrementally; their outputs must pass the strict cross-reference check too. */
    @TestFactory
    Stream<DynamicTest> incrementalSavesKeepSoundCrossReferences() throws Exception {
        return corpus().stream().map(p -> DynamicTest.dynamicTest(p.getFileName().toString(), () -> {
            File out = new File(tmp, "inc.pdf");
            try (org.apache.pdfbox.pdmodel.PDDocument d = tarvik.engine.pdf.PdfFiles.open(p.toString())) {
                org.junit.jupiter.api.Assumptions.assumeFalse(d.isEncrypted(), "encrypted files are not edited");
                d.getDocumentInformation().setTitle("Edited");
                d.getDocumentInformation().getCOSObject().setNeedToBeUpdated(true);
                d.getDocument().getTrailer().setNeedToBeUpdated(true);
                try (java.io.FileOutputStream os = new java.io.FileOutputStream(out)) {
                    d.saveIncremental(os);
                }
            }
            assertEquals(null, tarvik.engine.pdf.XrefCheck.check(out));
        }));
    }
}
