package tarvik.engine.edit;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.awt.image.BufferedImage;
import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import javax.imageio.ImageIO;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSObjectKey;
import org.apache.pdfbox.pdmodel.PDDocument;
import tarvik.engine.EngineException;
import tarvik.engine.Json;
import tarvik.engine.Method;
import tarvik.engine.Methods;

/** Calling engine methods in-process, re-analysing outputs and comparing renderings. */
public final class EditTestSupport {
    private EditTestSupport() {}

    /** The result of a method as the bridge reads it: written as the reply writes it, and read back. */
    public static JsonNode call(String method, JsonNode params) throws Exception {
        Method m = Methods.all().get(method);
        assertNotNull(m, "method " + method + " is registered");
        JsonNode r = m.call(params);
        return r == null ? null : Json.MAPPER.readTree(Json.write(r));
    }

    public static ObjectNode io(Path in, Path out) {
        ObjectNode p = Json.object();
        p.put("inputPath", in.toString());
        p.put("outputPath", out.toString());
        return p;
    }

    public static JsonNode analyze(Path p) throws Exception {
        ObjectNode params = Json.object();
        params.put("flavour", "ua1");
        params.put("path", p.toString());
        return call("analyze", params);
    }

    static byte[] sha(Path p) throws Exception {
        return MessageDigest.getInstance("SHA-256").digest(Files.readAllBytes(p));
    }

    /**
     * Runs a method that must succeed: the input stays byte for byte, the output
     * exists, loads in PDFBox, renders like the input at 150 DPI and draws no
     * structural problem from qpdf that the input did not.
     */
    public static JsonNode succeed(String method, ObjectNode params) throws Exception {
        Path in = Path.of(params.get("inputPath").asText());
        Path out = Path.of(params.get("outputPath").asText());
        byte[] before = sha(in);
        JsonNode r = call(method, params);
        assertArrayEquals(before, sha(in), method + " must not change its input");
        assertTrue(Files.isRegularFile(out), method + " wrote no output");
        try (PDDocument d = PDDocument.load(out.toFile())) {
            assertTrue(d.getNumberOfPages() > 0);
        }
        assertSameRendering(in, out);
        tarvik.engine.fixtures.Qpdf.assertNoNewProblems(in, out, method);
        assertNoLeftovers(out.getParent());
        return r;
    }

    /** Runs a method that must fail: its message, no output, no temporary file, the input unchanged. */
    public static String fail(String method, ObjectNode params) throws Exception {
        Path in = Path.of(params.get("inputPath").asText());
        Path out = Path.of(params.get("outputPath").asText());
        byte[] before = Files.exists(in) ? sha(in) : null;
        EngineException e = assertThrows(EngineException.class, () -> call(method, params));
        if (before != null) assertArrayEquals(before, sha(in), method + " must not change its input");
        if (!out.normalize().equals(in.normalize())) assertFalse(Files.exists(out), method + " left an output after failing: " + e.getMessage());
        assertNoLeftovers(out.getParent());
        return e.getMessage();
    }

    static void assertNoLeftovers(Path dir) throws Exception {
        try (Stream<Path> s = Files.list(dir)) {
            List<String> tmp = new ArrayList<>();
            s.filter(p -> p.getFileName().toString().startsWith(".")).forEach(p -> tmp.add(p.toString()));
            assertTrue(tmp.isEmpty(), "temporary files left behind: " + tmp);
        }
    }

    /** Both documents render to the same pixels at 150 DPI (poppler's pdftoppm), page count included. */
    public static void assertSameRendering(Path a, Path b) throws Exception {
        assertSameRendering(a, b, 0, 0);
    }

    /** As {@link #assertSameRendering(Path, Path)}, for pages {@code first} to {@code last} (1-based; 0, 0 for all). */
    public static void assertSameRendering(Path a, Path b, int first, int last) throws Exception {
        Path dir = Files.createTempDirectory("edit-render");
        try {
            List<BufferedImage> ra = render(a, dir.resolve("a"), first, last);
            List<BufferedImage> rb = render(b, dir.resolve("b"), first, last);
            assertEquals(ra.size(), rb.size(), "page count differs after the edit");
            for (int i = 0; i < ra.size(); i++) {
                BufferedImage x = ra.get(i), y = rb.get(i);
                assertEquals(x.getWidth(), y.getWidth(), "page " + (i + 1) + " width");
                assertEquals(x.getHeight(), y.getHeight(), "page " + (i + 1) + " height");
                int[] px = x.getRGB(0, 0, x.getWidth(), x.getHeight(), null, 0, x.getWidth());
                int[] py = y.getRGB(0, 0, y.getWidth(), y.getHeight(), null, 0, y.getWidth());
                int diff = 0;
                for (int k = 0; k < px.length; k++) if (px[k] != py[k]) diff++;
                assertEquals(0, diff, "changed pixels on page " + (i + 1));
            }
        } finally {
            try (Stream<Path> s = Files.walk(dir)) {
                s.sorted((p, q) -> q.getNameCount() - p.getNameCount()).forEach(p -> p.toFile().delete());
            }
        }
    }

    private static List<BufferedImage> render(Path pdf, Path prefix, int first, int last) throws Exception {
        List<String> cmd = new ArrayList<>(List.of("pdftoppm", "-r", "150", "-png"));
        if (first > 0) cmd.addAll(List.of("-f", String.valueOf(first), "-l", String.valueOf(last)));
        cmd.addAll(List.of(pdf.toString(), prefix.toString()));
        Process p = new ProcessBuilder(cmd).redirectErrorStream(true).redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
        if (!p.waitFor(120, TimeUnit.SECONDS)) {
            p.destroyForcibly();
            throw new AssertionError("pdftoppm timed out on " + pdf);
        }
        assertEquals(0, p.exitValue(), "pdftoppm failed on " + pdf);
        File[] files = prefix.getParent().toFile().listFiles((d, n) -> n.startsWith(prefix.getFileName().toString() + "-") && n.endsWith(".png"));
        assertNotNull(files);
        java.util.Arrays.sort(files);
        List<BufferedImage> out = new ArrayList<>();
        for (File f : files) out.add(ImageIO.read(f));
        return out;
    }

    /** The object number of an indirect element dictionary in a saved file. */
    static long objectNumber(PDDocument doc, org.apache.pdfbox.cos.COSDictionary dict) {
        for (COSObject o : doc.getDocument().getObjects()) {
            if (o.getObject() == dict) return o.getObjectNumber();
        }
        return -1;
    }

    static COSObjectKey key(long n) {
        return new COSObjectKey(n, 0);
    }

    /**
     * The XMP packet of a PDF's catalog, parsed by the platform's own XML parser (not the
     * engine's): an assertion error when the stream is missing or is not well-formed XML.
     */
    static org.w3c.dom.Document xmpAsXml(Path pdf) throws Exception {
        byte[] packet;
        try (PDDocument d = PDDocument.load(pdf.toFile())) {
            org.apache.pdfbox.cos.COSBase m = d.getDocumentCatalog().getCOSObject().getDictionaryObject(org.apache.pdfbox.cos.COSName.METADATA);
            assertTrue(m instanceof org.apache.pdfbox.cos.COSStream, pdf.getFileName() + " has an XMP stream");
            try (java.io.InputStream in = ((org.apache.pdfbox.cos.COSStream) m).createInputStream()) {
                packet = in.readAllBytes();
            }
        }
        javax.xml.parsers.DocumentBuilderFactory f = javax.xml.parsers.DocumentBuilderFactory.newInstance();
        f.setNamespaceAware(true);
        try {
            return f.newDocumentBuilder().parse(new java.io.ByteArrayInputStream(packet));
        } catch (org.xml.sax.SAXException e) {
            throw new AssertionError("the XMP of " + pdf.getFileName() + " is not well-formed XML: " + e.getMessage());
        }
    }

    /** The text of the first element of a namespace and local name in a parsed packet, or null. */
    static String xmlText(org.w3c.dom.Document xml, String ns, String local) {
        org.w3c.dom.NodeList l = xml.getElementsByTagNameNS(ns, local);
        return l.getLength() == 0 ? null : l.item(0).getTextContent();
    }

    /**
     * What a reply of the automatic fix claims that a fresh analysis of its output does not bear
     * out: an action one of whose rules failed before and still fails, an XMP action whose packet
     * the platform's XML parser cannot read or that lacks what the action wrote (the part asked
     * for, a title), after counts other than the analysis'. Empty when every claim holds.
     */
    static List<String> unheldClaims(JsonNode before, JsonNode reply, Path out, String flavour, String targetPart) throws Exception {
        List<String> problems = new ArrayList<>();
        ObjectNode params = Json.object();
        params.put("flavour", flavour);
        params.put("path", out.toString());
        JsonNode after = call("analyze", params).path("validation");
        java.util.Set<String> failedBefore = new java.util.HashSet<>(), failedAfter = new java.util.HashSet<>();
        for (JsonNode i : before.path("issues")) failedBefore.add(i.path("id").asText());
        for (JsonNode i : after.path("issues")) failedAfter.add(i.path("id").asText());
        for (JsonNode a : reply.path("actionsApplied")) {
            String code = a.path("code").asText();
            for (String id : AutoFix.rulesRepairedBy(code)) {
                if (failedBefore.contains(id) && failedAfter.contains(id)) problems.add(code + " claimed, yet " + id + " still fails");
            }
            if (!code.startsWith("XMP_")) continue;
            org.w3c.dom.Document xml;
            try {
                xml = xmpAsXml(out);
            } catch (AssertionError e) {
                problems.add(code + " claimed, yet " + e.getMessage());
                continue;
            }
            String title = xmlText(xml, Xmp.DC, "title");
            String part = xmlText(xml, Xmp.PDFUAID, "part");
            if (code.equals("XMP_DC_TITLE") && (title == null || title.isBlank())) problems.add(code + " claimed, yet the XMP has no title");
            if (code.equals("XMP_PDFUA_IDENTIFICATION") && !targetPart.equals(part)) problems.add(code + " claimed, yet the XMP declares part " + part);
        }
        if (reply.path("afterFailedChecks").asLong() != after.path("failedChecks").asLong()
                || reply.path("afterFailedRules").asLong() != after.path("failedRules").asLong()) {
            problems.add("after counts " + reply.path("afterFailedRules") + "/" + reply.path("afterFailedChecks") + ", a fresh analysis "
                    + after.path("failedRules") + "/" + after.path("failedChecks"));
        }
        return problems;
    }

    /** The reading-order block whose text preview starts with {@code text}, or null. */
    static JsonNode blockByText(JsonNode analysis, String text) {
        for (JsonNode b : analysis.path("inspection").path("readingOrder")) {
            if (b.path("mappedTag").asText().equals("Document")) continue;
            if (b.path("textPreview").asText().startsWith(text)) return b;
        }
        return null;
    }

    static JsonNode blockById(JsonNode analysis, String id) {
        for (JsonNode b : analysis.path("inspection").path("readingOrder")) {
            if (b.path("nodeId").asText().equals(id)) return b;
        }
        return null;
    }
}
