package tarvik.engine.model;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import tarvik.engine.EngineException;
import tarvik.engine.fixtures.Fixtures;
import tarvik.engine.pdf.PdfFiles;

/** Opening PDFs (each refusal with its own message), atomic writes, and reading that writes nothing. */
class PdfFilesTest {
    @TempDir
    File dir;

    @Test
    void openRefusesWhatIsNotAReadablePdfWithItsOwnMessage() throws Exception {
        File empty = new File(dir, "empty.pdf");
        Files.write(empty.toPath(), new byte[0]);
        File text = new File(dir, "notes.pdf");
        Files.write(text.toPath(), "just some text\n".getBytes(StandardCharsets.UTF_8));
        File truncated = new File(dir, "truncated.pdf");
        Files.write(truncated.toPath(), "%PDF-1.7\n1 0 obj << /Type /Catalog".getBytes(StandardCharsets.US_ASCII));
        File password = Fixtures.passwordProtected(dir);
        Object[][] cases = {
            {new File(dir, "missing.pdf").getPath(), "File not found: "},
            {dir.getPath(), "Not a file but a folder: "},
            {empty.getPath(), "Not a PDF file (the file is empty): "},
            {text.getPath(), "Not a PDF file: "},
            {truncated.getPath(), "The PDF is damaged and cannot be read: "},
            {password.getPath(), "The PDF is protected by a password and cannot be opened: "},
        };
        for (Object[] c : cases) {
            String path = (String) c[0];
            EngineException e = assertThrows(EngineException.class, () -> PdfFiles.open(path).close(), path);
            assertTrue(e.getMessage().startsWith((String) c[1] + path), e.getMessage());
            // the same text reaches the caller of "analyze"
            assertEquals(e.getMessage(), Engine.error("analyze", Engine.params("flavour", "ua1", "path", path)));
        }
    }

    @Test
    void emptyUserPasswordOpensAndIsAnalysed() throws Exception {
        File f = Fixtures.encryptedEmptyUserPassword(dir);
        try (PDDocument d = PdfFiles.open(f.getPath())) {
            assertTrue(d.isEncrypted());
            assertEquals(1, d.getNumberOfPages());
        }
        assertEquals("Annual Report", Engine.analyze(f).get("inspection").get("readingOrder").get(1).get("textPreview").asText());
    }

    @Test
    void atomicWriteReplacesOrLeavesEverythingAsItWas() throws Exception {
        File out = new File(dir, "out.pdf");
        Files.write(out.toPath(), "old".getBytes(StandardCharsets.US_ASCII));
        PdfFiles.writeAtomically(out.getPath(), o -> o.write("new".getBytes(StandardCharsets.US_ASCII)));
        assertArrayEquals("new".getBytes(StandardCharsets.US_ASCII), Files.readAllBytes(out.toPath()));

        assertThrows(EngineException.class, () -> PdfFiles.writeAtomically(out.getPath(), o -> {
            o.write("partial".getBytes(StandardCharsets.US_ASCII));
            throw new IOException("disk full");
        }));
        assertArrayEquals("new".getBytes(StandardCharsets.US_ASCII), Files.readAllBytes(out.toPath()), "a failed write keeps the old file");
        assertEquals(1, dir.list().length, "no temporary file left behind: " + String.join(",", dir.list()));

        File noFolder = new File(dir, "missing/out.pdf");
        EngineException e = assertThrows(EngineException.class, () -> PdfFiles.writeAtomically(noFolder.getPath(), o -> o.write(1)));
        assertTrue(e.getMessage().startsWith("Output folder does not exist: "), e.getMessage());
        assertTrue(!noFolder.getParentFile().exists(), "missing folders are not created");
    }

    @Test
    void readingWritesNothingAnywhere() throws Exception {
        // A separate engine process whose home folder is empty: reading a PDF with a
        // font it does not embed must leave that folder (PDFBox's default font cache
        // place) and the PDF's own folder as they were.
        File f = Fixtures.rawContent(dir, "plain.pdf", "BT /F1 12 Tf 72 700 Td (Not embedded) Tj ET");
        File home = new File(dir, "home");
        assertTrue(home.mkdir());
        long before = f.lastModified();
        String cp = System.getProperty("java.class.path");
        String javaBin = new File(System.getProperty("java.home"), "bin/java").getPath();
        ProcessBuilder pb = new ProcessBuilder(javaBin, "-Duser.home=" + home.getPath(), "-Djava.io.tmpdir=" + home.getPath(),
                "-cp", cp, "tarvik.engine.Main", "--daemon");
        pb.redirectError(ProcessBuilder.Redirect.DISCARD);
        Process p = pb.start();
        String path = f.getPath().replace("\\", "\\\\").replace("\"", "\\\"");
        try (java.io.Writer w = new java.io.OutputStreamWriter(p.getOutputStream(), StandardCharsets.UTF_8)) {
            w.write("{\"id\":\"1\",\"method\":\"analyze\",\"params\":{\"flavour\":\"ua1\",\"path\":\"" + path + "\"}}\n");
            w.write("{\"id\":\"2\",\"method\":\"searchText\",\"params\":{\"path\":\"" + path + "\",\"query\":\"embedded\"}}\n");
        }
        boolean ended = p.waitFor(120, java.util.concurrent.TimeUnit.SECONDS);
        if (!ended) p.destroyForcibly();
        assertTrue(ended, "engine ends at end of input");
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        String[] lines = out.split("\n");
        assertEquals(2, lines.length, out);
        for (String l : lines) assertTrue(l.startsWith("{\"id\":") && l.contains("\"ok\":true"), l);
        assertEquals(0, home.list().length, "nothing written into the home folder: " + String.join(",", home.list()));
        assertEquals(before, f.lastModified());
        assertEquals(java.util.Set.of("plain.pdf", "home"), java.util.Set.of(dir.list()), "nothing new beside the file");
    }
}
