package tarvik.engine.edit;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static tarvik.engine.edit.EditTestSupport.fail;
import static tarvik.engine.edit.EditTestSupport.io;

import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.function.Function;
import java.util.stream.Stream;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDPageContentStream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import tarvik.engine.Json;
import tarvik.engine.fixtures.PdfBuilder;
import tarvik.engine.pdf.StructTree;

/**
 * Edit refusals name the blocks they refuse as the person sees them, by role and text (cut
 * with an ellipsis when long), never by an internal id; what they quote of the request shows
 * hidden characters by their codes.
 */
class RefusalNamesTest {
    @TempDir
    static Path dir;
    static Path in;
    /** Element ids by their text (the Figure by its role), and the Document's id. */
    static final Map<String, String> IDS = new LinkedHashMap<>();

    static final String LONG = "A paragraph whose text runs on well past the forty characters a name quotes";

    /**
     * A Document of: P “First paragraph.”; a P of long text; P “Further reading:” holding a Link
     * “Read the report” (marked content and an OBJR to its annotation); a Figure with /Alt
     * “Bar chart” and no text.
     */
    @BeforeAll
    static void fixture() throws Exception {
        try (PdfBuilder b = new PdfBuilder()) {
            PDPage p = b.page();
            COSDictionary doc = b.document();
            try (PDPageContentStream cs = b.content(p)) {
                b.taggedText(cs, p, b.elem("P", doc), 72, 700, 12, "First paragraph.");
                b.taggedText(cs, p, b.elem("P", doc), 72, 680, 12, LONG);
                COSDictionary further = b.elem("P", doc);
                b.taggedText(cs, p, further, 72, 660, 12, "Further reading:");
                COSDictionary link = b.elem("Link", further);
                b.taggedText(cs, p, link, 180, 660, 12, "Read the report");
                COSDictionary annot = new COSDictionary();
                annot.setItem(COSName.TYPE, COSName.ANNOT);
                annot.setItem(COSName.SUBTYPE, COSName.getPDFName("Link"));
                annot.setItem(COSName.RECT, PdfBuilder.rect(180, 655, 280, 672));
                annot.setItem(COSName.CONTENTS, new COSString("Read the report"));
                COSArray annots = new COSArray();
                annots.add(annot);
                p.getCOSObject().setItem(COSName.ANNOTS, annots);
                b.objr(link, annot, p);
                COSDictionary figure = b.elem("Figure", doc);
                figure.setItem(COSName.ALT, new COSString("Bar chart"));
                b.taggedRect(cs, p, figure, 72, 500, 100, 100);
            }
            in = b.save(dir.resolve("named.pdf").toFile()).toPath();
        }
        try (PDDocument d = PDDocument.load(in.toFile())) {
            StructTree.Node document = StructTree.read(d).topLevel.get(0);
            IDS.put("Document", document.id);
            String[] names = {"First paragraph.", LONG, "Further reading: Read the report", "Figure"};
            for (int i = 0; i < names.length; i++) IDS.put(names[i], document.children.get(i).id);
            IDS.put("Read the report", document.children.get(2).children.get(0).id);
        }
    }

    static String id(String text) {
        String id = IDS.get(text);
        if (id == null) throw new AssertionError("no block " + text + " in " + IDS);
        return id;
    }

    /** The Document's blocks in order, changed by {@code change}. */
    static ObjectNode order(Function<List<String>, List<String>> change) {
        List<String> kids = new ArrayList<>(List.of(id("First paragraph."), id(LONG), id("Further reading: Read the report"), id("Figure")));
        ObjectNode p = Json.object().put("parentId", id("Document"));
        ArrayNode a = p.putArray("orderedChildIds");
        change.apply(kids).forEach(a::add);
        return p;
    }

    static Stream<Arguments> refusals() {
        String artifact = " cannot become an artifact: ";
        String annotation = " to an annotation or form field (a link is one), which cannot be marked as an artifact";
        return Stream.of(
            Arguments.of("markArtifact", (Function<Void, ObjectNode>) x -> Json.object().put("nodeId", id("Read the report")),
                    "The Link “Read the report”" + artifact + "it refers" + annotation),
            Arguments.of("markArtifact", (Function<Void, ObjectNode>) x -> {
                ObjectNode p = Json.object();
                p.putArray("nodeIds").add(id("First paragraph.")).add(id("Further reading: Read the report"));
                return p;
            }, "The P “Further reading: Read the report”" + artifact + "the Link “Read the report” inside it refers" + annotation),
            Arguments.of("unwrapTable", (Function<Void, ObjectNode>) x -> Json.object().put("tableId", id(LONG)),
                    "The P “A paragraph whose text runs on well…” is not a Table"),
            Arguments.of("updateFigures", (Function<Void, ObjectNode>) x -> {
                ObjectNode p = Json.object();
                p.putArray("updates").addObject().put("figureId", id("First paragraph.")).put("altText", "x").put("markAsArtifact", false);
                return p;
            }, "The P “First paragraph.” is not a Figure"),
            Arguments.of("updateTables", (Function<Void, ObjectNode>) x -> {
                ObjectNode p = Json.object();
                p.putArray("updates").addObject().put("cellId", id("Figure")).put("tag", "TD").put("scope", "");
                return p;
            }, "The Figure “Bar chart” is not a table cell"),
            Arguments.of("reorder", (Function<Void, ObjectNode>) x -> order(k -> {
                k.add(k.get(0));
                return k;
            }), "The P “First paragraph.” appears more than once in the new order"),
            Arguments.of("reorder", (Function<Void, ObjectNode>) x -> order(k -> k.subList(3, 4)),
                    "The new order of the Document “First paragraph. A paragraph whose…” must list each of its 4 reading-order blocks"
                    + " exactly once; missing: the P “First paragraph.”, the P “A paragraph whose text runs on well…”,"
                    + " the P “Further reading: Read the report”"),
            Arguments.of("reorder", (Function<Void, ObjectNode>) x -> order(k -> {
                k.set(2, id("Read the report"));
                return k;
            }), "The Link “Read the report” is not one of the blocks of the Document “First paragraph. A paragraph whose…”,"
                    + " so it cannot be placed among them"));
    }

    @ParameterizedTest(name = "{0}: {2}")
    @MethodSource("refusals")
    void aRefusalNamesTheBlockByRoleAndText(String method, Function<Void, ObjectNode> params, String message) throws Exception {
        ObjectNode p = params.apply(null);
        p.setAll(io(in, dir.resolve("out.pdf")));
        assertEquals(message, fail(method, p));
    }

    /** An id of 3,000 letters ending in a right-to-left override. */
    static final String LONG_ID = "x".repeat(3000) + "\u202E";

    /**
     * A refusal that quotes what it was given (an id, a structure type, a tag, a language, a
     * part, a profile) shows each character that would not be seen or would turn the rest of the
     * message around as its code, and a very long text by its beginning and its end.
     */
    static Stream<Arguments> quoted() {
        return Stream.of(
            Arguments.of("changeNodeTag", Json.object().put("nodeId", "s1\u202Etxt.exe").put("newTag", "P"),
                    "No structure element with id \"s1[U+202E]txt.exe\" in this document"),
            Arguments.of("changeNodeTag", Json.object().put("nodeId", LONG_ID).put("newTag", "P"),
                    "No structure element with id \"" + "x".repeat(79) + "\u2026" + "x".repeat(72) + "[U+202E]\" in this document"),
            Arguments.of("changeNodeTag", (ObjectNode) null,
                    "\"H1[U+000A]H2[U+200B]\" is not a standard structure type of PDF 1.7 and the document's RoleMap does not define it"),
            Arguments.of("updateMetadata", Json.object().put("language", "en-US\n"),
                    "\"en-US[U+000A]\" is not a valid language tag (for example en-US)"),
            Arguments.of("updateMetadata", Json.object().put("language", "en\u202Egb"),
                    "\"en[U+202E]gb\" is not a valid language tag (for example en-US)"),
            Arguments.of("updateMetadata", Json.object().put("targetPart", "1\u2028"),
                    "\"targetPart\" must be \"1\" or \"2\", not \"1[U+2028]\""),
            Arguments.of("autofix", Json.object().put("flavour", "ua1\u2066"),
                    "Unknown validation profile \"ua1[U+2066]\" (expected ua1, ua2 or wcag22)"));
    }

    @ParameterizedTest(name = "{0}: {2}")
    @MethodSource("quoted")
    void aRefusalShowsWhatItWasGivenEscapedAndCut(String method, ObjectNode params, String message) throws Exception {
        ObjectNode p = params != null ? params : Json.object().put("nodeId", id("First paragraph.")).put("newTag", "H1\nH2\u200B");
        p.setAll(io(in, dir.resolve("out.pdf")));
        assertEquals(message, fail(method, p));
    }
}
