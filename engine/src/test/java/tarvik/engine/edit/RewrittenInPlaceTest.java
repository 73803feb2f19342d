package tarvik.engine.edit;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.util.stream.Stream;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDPageContentStream;
import org.apache.pdfbox.pdmodel.interactive.annotation.PDAnnotationLink;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import tarvik.engine.Dispatcher;
import tarvik.engine.Json;
import tarvik.engine.Methods;
import tarvik.engine.fixtures.PdfBuilder;
import tarvik.engine.model.DocumentCache;

/**
 * A file the engine read and kept, then rewritten in place by another program (the same size,
 * the same modification time set back, the same inode: a few bytes changed in its middle, far
 * from both ends), through the engine's request lines: the next request works from what the
 * file holds now. An edit and the automatic fix of the rewritten input write its new content;
 * the analysis of a rewritten output reports its new content; an edit of a kept document whose
 * first file was rewritten does not copy the rewritten bytes into an edit of the file it was given.
 */
class RewrittenInPlaceTest {
    @TempDir
    Path dir;

    private static final Dispatcher ENGINE = new Dispatcher(Methods.all());
    private static final int PAGES = 240;
    private static final int FIGURE_PAGE = 150;
    private static final int LINK_PAGE = 180;
    /** The rewritten bytes lie at least this far from either end of the file. */
    private static final int MARGIN = 16 * 1024;
    private static final String OLD_ALT = "(Alpha chart)", NEW_ALT = "(Omega chart)";

    /** The result of a request that must succeed, sent as a request line. */
    private static JsonNode request(String method, ObjectNode params) throws Exception {
        ObjectNode req = Json.object();
        req.put("id", "1");
        req.put("method", method);
        req.set("params", params);
        JsonNode reply = Json.MAPPER.readTree(ENGINE.handleLine(Json.write(req)));
        assertEquals(true, reply.path("ok").asBoolean(false), () -> method + " failed: " + reply);
        return reply.get("result");
    }

    private static JsonNode analyze(Path pdf) throws Exception {
        return request("analyze", Json.object().put("flavour", "ua1").put("path", pdf.toString()));
    }

    /**
     * A tagged report of {@link #PAGES} pages, a heading and a paragraph on each; a figure with
     * alternate text on page {@link #FIGURE_PAGE}, a link with /Tabs /S on page {@link #LINK_PAGE}.
     */
    private Path report() throws Exception {
        Path f = dir.resolve("report.pdf");
        try (PdfBuilder b = new PdfBuilder()) {
            for (int i = 1; i <= PAGES; i++) {
                PDPage p = b.page();
                COSDictionary h = b.elem("H1", b.document()), para = b.elem("P", b.document());
                try (PDPageContentStream cs = b.content(p)) {
                    b.taggedText(cs, p, h, 72, 720, 18, "Chapter " + i);
                    b.taggedText(cs, p, para, 72, 690, 11, "The body text of chapter " + i + ".");
                    if (i == FIGURE_PAGE) {
                        COSDictionary fig = b.elem("Figure", b.document());
                        fig.setString(COSName.ALT, OLD_ALT.substring(1, OLD_ALT.length() - 1));
                        fig.setItem(COSName.getPDFName("Filler"), filler(b.doc));
                        b.taggedRect(cs, p, fig, 72, 500, 100, 60);
                    }
                }
                if (i == LINK_PAGE) {
                    PDAnnotationLink link = new PDAnnotationLink();
                    link.setRectangle(new PDRectangle(72, 680, 200, 20));
                    p.getAnnotations().add(link);
                    b.objr(b.elem("Link", para), link.getCOSObject(), p);
                    p.getCOSObject().setItem(COSName.getPDFName("Tabs"), COSName.S);
                }
            }
            b.save(f.toFile());
        }
        return f;
    }

    /**
     * Random bytes, more than the 4 MB of a file PDFBox holds in memory while it reads it: read
     * after the figure that names it, they push the figure's bytes out of that memory, so that a
     * save that copies the file it was read from reads them from the disk again.
     */
    private static COSStream filler(PDDocument doc) throws Exception {
        byte[] noise = new byte[5 << 20];
        new java.util.Random(7).nextBytes(noise);
        COSStream s = doc.getDocument().createCOSStream();
        try (java.io.OutputStream o = s.createRawOutputStream()) {
            o.write(noise);
        }
        return s;
    }

    /** Writes {@code to} over the one {@code from} in the middle of {@code f}: same size, time and inode. */
    private static void rewriteInPlace(Path f, String from, String to) throws Exception {
        assertEquals(from.length(), to.length());
        String text = new String(Files.readAllBytes(f), StandardCharsets.ISO_8859_1);
        int at = text.indexOf(from);
        assertTrue(at >= 0 && text.indexOf(from, at + 1) < 0, from + " once in " + f);
        assertTrue(at >= MARGIN && at + from.length() <= text.length() - MARGIN,
                from + " at " + at + " of " + text.length() + " bytes is not in the middle of the file");
        BasicFileAttributes before = Files.readAttributes(f, BasicFileAttributes.class);
        try (FileChannel ch = FileChannel.open(f, StandardOpenOption.WRITE)) {
            ch.write(ByteBuffer.wrap(to.getBytes(StandardCharsets.ISO_8859_1)), at);
        }
        Files.setLastModifiedTime(f, before.lastModifiedTime());
        BasicFileAttributes after = Files.readAttributes(f, BasicFileAttributes.class);
        assertEquals(before.size(), after.size());
        assertEquals(before.lastModifiedTime(), after.lastModifiedTime());
        assertEquals(before.fileKey(), after.fileKey(), "the same file, written into");
    }

    /** The id the analysis gives the first element it lists with {@code tag}. */
    private static String idOf(JsonNode analysis, String tag) {
        for (JsonNode b : analysis.path("inspection").path("readingOrder")) {
            if (b.path("tag").asText().equals(tag)) return b.path("nodeId").asText();
        }
        throw new AssertionError("no " + tag);
    }

    /** The alternate text of the figure (whatever its tag now) in the file {@code pdf}. */
    private static String alt(Path pdf) throws Exception {
        try (PDDocument d = PDDocument.load(pdf.toFile())) {
            COSDictionary root = d.getDocumentCatalog().getCOSObject().getCOSDictionary(COSName.STRUCT_TREE_ROOT);
            COSArray docK = (COSArray) ((COSDictionary) ((COSArray) root.getDictionaryObject(COSName.K)).getObject(0)).getDictionaryObject(COSName.K);
            for (int i = 0; i < docK.size(); i++) {
                COSBase e = docK.getObject(i);
                if (e instanceof COSDictionary && ((COSDictionary) e).containsKey(COSName.ALT)) {
                    return "(" + ((COSDictionary) e).getString(COSName.ALT) + ")";
                }
            }
        }
        return null;
    }

    private static COSName tabs(Path pdf, int page) throws Exception {
        try (PDDocument d = PDDocument.load(pdf.toFile())) {
            return d.getPage(page - 1).getCOSObject().getCOSName(COSName.getPDFName("Tabs"));
        }
    }

    private static ObjectNode io(Path in, Path out) {
        return EditTestSupport.io(in, out);
    }

    /** What happens after the first analysis, and what must hold of the last file written or read. */
    interface Case {
        void run(Path in, JsonNode analysis, Path dir) throws Exception;
    }

    static Stream<Arguments> cases() {
        return Stream.of(
            Arguments.of("an edit of the rewritten input", (Case) (in, a, d) -> {
                rewriteInPlace(in, OLD_ALT, NEW_ALT);
                Path out = d.resolve("retagged.pdf");
                request("changeNodeTag", io(in, out).put("nodeId", idOf(a, "Figure")).put("newTag", "Formula"));
                assertEquals(NEW_ALT, alt(out), "the edit wrote the figure as the file holds it now");
            }),
            Arguments.of("the automatic fix of the rewritten input", (Case) (in, a, d) -> {
                rewriteInPlace(in, "/Tabs /S", "/Tabs /R");
                Path out = d.resolve("fixed.pdf"), again = d.resolve("fixed-afresh.pdf");
                JsonNode reply = request("autofix", io(in, out).put("flavour", "ua1").set("options", Json.object()));
                assertEquals(COSName.S, tabs(out, LINK_PAGE), "the fix saw the tab order the file holds now, and set it");
                DocumentCache.clear();
                assertEquals(Json.write(request("autofix", io(in, again).put("flavour", "ua1").set("options", Json.object()))),
                        Json.write(reply), "the fix's reply is the one of an engine that read the file afresh");
            }),
            Arguments.of("the analysis of an edit's rewritten output", (Case) (in, a, d) -> {
                Path out = d.resolve("retagged.pdf");
                request("changeNodeTag", io(in, out).put("nodeId", idOf(a, "P")).put("newTag", "H2"));
                rewriteInPlace(out, OLD_ALT, NEW_ALT);
                JsonNode seen = analyze(out);
                assertEquals(-1, DocumentCache.lastReuse(), "the rewritten output is read again");
                assertEquals(NEW_ALT.substring(1, NEW_ALT.length() - 1), seen.path("inspection").path("figures").get(0).path("altText").asText());
            }),
            Arguments.of("an edit of an output whose input was rewritten since", (Case) (in, a, d) -> {
                Path out = d.resolve("retagged.pdf"), next = d.resolve("next.pdf");
                request("changeNodeTag", io(in, out).put("nodeId", idOf(a, "P")).put("newTag", "H2"));
                analyze(out); // the kept document, read from the input, now stands for the output
                rewriteInPlace(in, OLD_ALT, NEW_ALT);
                request("markArtifact", io(out, next).put("nodeId", idOf(a, "H1")));
                assertEquals(OLD_ALT, alt(next), "the edit of the output holds what the output holds");
            }));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("cases")
    void theNextRequestWorksFromWhatTheFileHoldsNow(String name, Case c) throws Exception {
        DocumentCache.clear();
        Path in = report();
        JsonNode first = analyze(in); // read, and kept
        assertEquals(OLD_ALT, alt(in));
        c.run(in, first, dir);
    }
}
