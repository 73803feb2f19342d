package tarvik.engine.model;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.IOException;
import java.net.URI;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import com.fasterxml.jackson.databind.JsonNode;
import java.util.List;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import tarvik.engine.EngineException;
import tarvik.engine.fixtures.Fixtures;
import tarvik.engine.fixtures.XrefKinds;
import tarvik.engine.pdf.NativePaths;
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
        File certificate = Fixtures.certificateEncrypted(dir);
        File crlf = new File(dir, "cr.pdf");
        Files.write(crlf.toPath(), "%PDF-1.7\r\n1 0 obj << /Type /Catalog\r".getBytes(StandardCharsets.US_ASCII));
        Object[][] cases = {
            {new File(dir, "missing.pdf").getPath(), "File not found: "},
            {dir.getPath(), "Not a file but a folder: "},
            {empty.getPath(), "Not a PDF file (the file is empty): "},
            {text.getPath(), "Not a PDF file: "},
            {truncated.getPath(), "The PDF is damaged and cannot be read: "},
            {password.getPath(), "The PDF is protected by a password and cannot be opened: "},
            {certificate.getPath(), "The PDF is encrypted for particular recipients (certificate security) and cannot be opened without their key: "},
            {crlf.getPath(), "The PDF is damaged and cannot be read: "},
        };
        for (Object[] c : cases) {
            String path = (String) c[0];
            EngineException e = assertThrows(EngineException.class, () -> PdfFiles.open(path).close(), path);
            assertTrue(e.getMessage().startsWith((String) c[1] + path), e.getMessage());
            for (char ch : e.getMessage().toCharArray()) assertTrue(!Character.isISOControl(ch), "no control character in " + e.getMessage());
            // the same text reaches the caller of "analyze"
            assertEquals(e.getMessage(), Engine.error("analyze", Engine.params("flavour", "ua1", "path", path)));
        }
    }

    @Test
    void aFileThatNeedsRecoveryIsReadAndReportedDamaged() throws Exception {
        File f = Fixtures.rootNotAReference(dir);
        com.fasterxml.jackson.databind.JsonNode r = Engine.analyze(f);
        assertEquals("Annual Report", r.get("inspection").get("readingOrder").get(1).get("textPreview").asText());
        assertTrue(r.get("validation").get("parserFailed").asBoolean(), "recovery was needed");
        assertTrue(r.get("validation").get("parserError").asText().contains("Missing root"), r.get("validation").get("parserError").asText());
        File out = new File(dir, "fixed.pdf");
        com.fasterxml.jackson.databind.node.ObjectNode p = Engine.params("flavour", "ua1", "inputPath", f.getPath(), "outputPath", out.getPath());
        assertEquals("XREF_REBUILD", Engine.ok("autofix", p).get("actionsApplied").get(0).get("code").asText());
        assertEquals(false, Engine.analyze(out).get("validation").get("parserFailed").asBoolean(), "the full save repaired it");
    }

    /**
     * A damaged file with a job ticket before its header is rebuilt from the header on: the
     * rebuilt table, and the update an edit appends to it, count from the header as readers
     * expect, after the ticket.
     */
    @Test
    void aDamagedFileWithATicketIsRebuiltCountingFromItsHeader() throws Exception {
        byte[] damaged = Files.readAllBytes(Fixtures.rootNotAReference(dir).toPath());
        byte[] ticket = tarvik.engine.fixtures.XrefKinds.TICKET;
        File in = new File(dir, "ticketed-damaged.pdf");
        byte[] bytes = java.util.Arrays.copyOf(ticket, ticket.length + damaged.length);
        System.arraycopy(damaged, 0, bytes, ticket.length, damaged.length);
        Files.write(in.toPath(), bytes);
        File out = new File(dir, "ticketed-titled.pdf");
        Engine.ok("updateMetadata", Engine.params("inputPath", in.getPath(), "outputPath", out.getPath(), "title", "Rebuilt"));
        byte[] written = Files.readAllBytes(out.toPath());
        assertArrayEquals(ticket, java.util.Arrays.copyOf(written, ticket.length), "the ticket stays before the header");
        assertEquals(List.of(), new java.util.ArrayList<>(tarvik.engine.fixtures.Qpdf.problems(out.toPath())));
        try (PDDocument d = PdfFiles.open(out.getPath())) {
            assertEquals("Rebuilt", d.getDocumentInformation().getTitle());
        }
    }

    /** The file {@code base} with a job ticket of {@code at} bytes before it: its header starts at byte {@code at}. */
    private File ticketed(File base, int at) throws IOException {
        File f = new File(dir, "header-at-" + at + ".pdf");
        Files.write(f.toPath(), XrefKinds.concat(XrefKinds.ticket(at), Files.readAllBytes(base.toPath())));
        return f;
    }

    /** The validation's messages about the file header. */
    private static List<String> headerFailures(JsonNode analysis) {
        List<String> out = new java.util.ArrayList<>();
        for (JsonNode issue : analysis.path("validation").path("issues")) {
            for (JsonNode l : issue.path("locations")) if (l.path("context").asText().equals("file header")) out.add(l.path("errorMessage").asText());
        }
        return out;
    }

    /**
     * A header that starts near the end of the first 1024 bytes is found and its version read
     * whole, as readers read it: the file is analysed like the same file without the ticket, and
     * an edit keeps the ticket and the header where they were, in a file that reads back sound.
     */
    @ParameterizedTest
    @ValueSource(ints = {1017, 1019, 1020, 1023})
    void aHeaderNearTheEndOfTheFirst1024BytesIsReadWhole(int at) throws Exception {
        File base = Fixtures.headingsAndLists(dir);
        JsonNode plain = Engine.analyze(base);
        File in = ticketed(base, at);
        JsonNode r = Engine.analyze(in);
        assertEquals(List.of(), headerFailures(r));
        assertEquals(plain.path("inspection").path("pdfVersion"), r.path("inspection").path("pdfVersion"));
        assertEquals(plain.path("validation").path("failedChecks"), r.path("validation").path("failedChecks"));
        assertEquals(plain.path("inspection").path("readingOrder").size(), r.path("inspection").path("readingOrder").size());

        File out = new File(dir, "header-at-" + at + "-titled.pdf");
        Engine.ok("updateMetadata", Engine.params("inputPath", in.getPath(), "outputPath", out.getPath(), "title", "Ticketed"));
        byte[] written = Files.readAllBytes(out.toPath());
        assertArrayEquals(XrefKinds.ticket(at), java.util.Arrays.copyOf(written, at), "the ticket stays before the header");
        assertEquals("%PDF-", new String(written, at, 5, StandardCharsets.ISO_8859_1));
        assertEquals(List.of(), new java.util.ArrayList<>(tarvik.engine.fixtures.Qpdf.problems(out.toPath())));
        JsonNode edited = Engine.analyze(out);
        assertEquals("Ticketed", edited.path("inspection").path("title").asText());
        assertEquals(List.of(), headerFailures(edited));
    }

    /**
     * A header that starts at byte 1024 or later is past where readers look for it (qpdf finds
     * no header; PDFium takes one at 1024 but none later): the file is refused as not a PDF,
     * saying why, and an edit writes nothing.
     */
    @ParameterizedTest
    @ValueSource(ints = {1024, 1100})
    void aHeaderPastTheFirst1024BytesIsRefusedSayingWhy(int at) throws Exception {
        File in = ticketed(Fixtures.headingsAndLists(dir), at);
        String why = "Not a PDF file (its \"%PDF-\" header comes after the first 1024 bytes, where PDF readers look for it): " + in.getPath();
        assertEquals(why, Engine.error("analyze", Engine.params("flavour", "ua1", "path", in.getPath())));
        File out = new File(dir, "past-the-window-titled.pdf");
        assertEquals(why, Engine.error("updateMetadata", Engine.params("inputPath", in.getPath(), "outputPath", out.getPath(), "title", "T")));
        assertTrue(!out.exists(), "nothing is written");
    }

    @Test
    void anOutputThatIsNotARegularFileIsRefusedAndKept() throws Exception {
        File fifo = new File(dir, "out.pdf");
        assertEquals(0, new ProcessBuilder("mkfifo", fifo.getPath()).start().waitFor());
        File in = Fixtures.headingsAndLists(dir);
        for (String method : new String[] {"createSamplePdf", "autofix", "updateMetadata"}) {
            String e = Engine.error(method, Engine.params("outputPath", fifo.getPath(), "inputPath", in.getPath(), "flavour", "ua1", "title", "T"));
            assertTrue(e.startsWith("Output path exists and is not a regular file: "), method + ": " + e);
            assertTrue(Files.exists(fifo.toPath()) && !Files.isRegularFile(fifo.toPath()), "the FIFO is still there");
        }
    }

    @Test
    void aLongOutputNameThatTheFileSystemTakesIsWritten() throws Exception {
        File out = new File(dir, "x".repeat(250) + ".pdf");
        Engine.ok("createSamplePdf", Engine.params("outputPath", out.getPath()));
        assertTrue(out.isFile());
        File fixed = new File(dir, "y".repeat(250) + ".pdf");
        Engine.ok("autofix", Engine.params("flavour", "ua1", "inputPath", out.getPath(), "outputPath", fixed.getPath()));
        assertTrue(fixed.isFile());
        assertEquals(List.of(out.getName(), fixed.getName()).size(), dir.list((d, n) -> n.startsWith(".")).length + 2, "no temporary file is left");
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

    /** A file in {@code dir} whose name is the given bytes (a name Java's strings cannot hold). */
    private Path rawName(String uriEscapedName) {
        // "file:///..." keeps the escaped bytes ("file:/..." would not)
        return Path.of(URI.create("file://" + dir.getAbsolutePath() + "/" + uriEscapedName));
    }

    @Test
    void pathTextsReadBackToTheirBytes() {
        Object[][] cases = {
            {"plain/caf\u00e9.pdf", "plain/caf\u00e9.pdf".getBytes(StandardCharsets.UTF_8)},
            {"caf\\xE9.pdf", new byte[] {'c', 'a', 'f', (byte) 0xE9, '.', 'p', 'd', 'f'}},
            {"a\\xe9\\xFF", new byte[] {'a', (byte) 0xE9, (byte) 0xFF}},
            {"a\\x5Cx41", "a\\x41".getBytes(StandardCharsets.US_ASCII)},
            {"a\\\\xE9", new byte[] {'a', '\\', (byte) 0xE9}},
            {"a\\b\\\\", "a\\b\\\\".getBytes(StandardCharsets.US_ASCII)},
            {"a\\x00\\xZ1\\x4", "a\\x00\\xZ1\\x4".getBytes(StandardCharsets.US_ASCII)},
        };
        for (Object[] c : cases) assertArrayEquals((byte[]) c[1], NativePaths.bytes((String) c[0]), (String) c[0]);
    }

    @Test
    void aNameThatIsNotUtf8IsOpenedWrittenIntoAndNeverMixedUpWithItsLookAlike() throws Exception {
        // "caf\xE9.pdf" in Latin-1 beside a file really named "caf\uFFFD.pdf": two documents
        Path latin1 = rawName("caf%E9.pdf");
        Files.copy(Fixtures.headingsAndLists(dir).toPath(), latin1);
        File lookAlike = new File(dir, "caf\uFFFD.pdf");
        Files.copy(Fixtures.tables(dir).toPath(), lookAlike.toPath());
        String latin1Text = dir.getPath() + "/caf\\xE9.pdf";

        JsonNode a = Engine.analyze(new File(latin1Text)).get("inspection");
        JsonNode b = Engine.analyze(lookAlike).get("inspection");
        assertEquals(latin1Text, a.get("filePath").asText());
        assertEquals(Files.size(latin1), a.get("fileSizeBytes").asLong());
        assertEquals(Files.size(lookAlike.toPath()), b.get("fileSizeBytes").asLong());
        assertTrue(Files.size(latin1) != Files.size(lookAlike.toPath()), "two different documents");

        // a folder whose name is not UTF-8 receives the output, and nothing else is left in it
        Path outDir = Files.createDirectory(rawName("out%FF"));
        String output = dir.getPath() + "/out\\xFF/fixed.pdf";
        Engine.ok("autofix", Engine.params("flavour", "ua1", "inputPath", latin1Text, "outputPath", output));
        try (java.util.stream.Stream<Path> left = Files.list(outDir)) {
            assertEquals(List.of(outDir.resolve("fixed.pdf")), left.collect(java.util.stream.Collectors.toList()));
        }
        assertTrue(Engine.analyze(new File(output)).get("inspection").get("pageCount").asLong() > 0);

        String missing = dir.getPath() + "/gone\\xE9.pdf";
        assertEquals("File not found: " + missing, Engine.error("analyze", Engine.params("flavour", "ua1", "path", missing)));
        // What a request opened to reach those names is closed when it ends.
        for (String fd : new File("/proc/self/fd").list()) {
            Path link = Path.of("/proc/self/fd", fd);
            try {
                assertTrue(!Files.isSameFile(link, latin1) && !Files.isSameFile(link, outDir), "descriptor " + fd + " still open");
            } catch (IOException e) {
                // the listing's own descriptor
            }
        }
    }

    @Test
    void temporaryFilesNameTheEngineThatWritesThem() {
        String name = PdfFiles.temporaryBeside(new File(dir, "out.pdf"), ".tmp").getFileName().toString();
        assertTrue(name.matches("\\.tarvik-" + ProcessHandle.current().pid() + "-[0-9a-f]{12}\\.tmp"), name);
    }
}
