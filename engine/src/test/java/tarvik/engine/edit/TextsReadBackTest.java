package tarvik.engine.edit;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static tarvik.engine.edit.EditTestSupport.analyze;
import static tarvik.engine.edit.EditTestSupport.io;
import static tarvik.engine.edit.EditTestSupport.succeed;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.Map;
import java.util.stream.Stream;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import tarvik.engine.pdf.StructTree;
import tarvik.engine.pdf.TextStrings;

/**
 * Every text string an edit writes reads back as it was given: the document title (Info), a
 * figure's alternative text and a form field's tooltip, each through the engine's own reading of
 * the output, also when the text begins with characters whose PDFDocEncoding bytes are those of a
 * UTF-16 or UTF-8 marker ("þÿ", "ÿþ", "ï»¿"). A text without such a beginning is written as before,
 * byte for byte.
 */
class TextsReadBackTest {
    @TempDir
    Path dir;
    Path in;
    Path out;
    Map<String, String> ids;

    @BeforeEach
    void fixture() throws Exception {
        in = dir.resolve("in.pdf");
        out = dir.resolve("out.pdf");
        EditFixtures.tagged(in);
        ids = FixtureIds.of(in);
    }

    static Stream<Arguments> texts() {
        String[] texts = {
            "\u00fe\u00ffAB", // read as the UTF-16 "䅂" when written in PDFDocEncoding
            "\u00fe\u00ff", // read as empty
            "\u00ff\u00feAB", // read as UTF-16LE by PDFBox
            "\u00ef\u00bb\u00bfx", // read as "x" after a UTF-8 marker
            "\u00ef\u00bb\u00bf",
            "\u00fe", // one character of a marker is no marker
            "Bar chart \u00fe\u00ff in the middle",
            "Plain ASCII",
            "R\u00e9sum\u00e9 \u2014 2026", // PDFDocEncoding
            "\u6587\u4ef6 \u0639\u0631\u0628\u064a", // UTF-16 anyway
        };
        Stream.Builder<Arguments> b = Stream.builder();
        for (String kind : new String[] {"title", "alt", "tooltip"}) for (String t : texts) b.add(Arguments.of(kind, t));
        return b.build();
    }

    @ParameterizedTest(name = "{0} \"{1}\"")
    @MethodSource("texts")
    void aTextReadsBackAsWritten(String kind, String text) throws Exception {
        ObjectNode p = io(in, out);
        switch (kind) {
            case "title":
                p.put("title", text);
                succeed("updateMetadata", p);
                break;
            case "alt":
                p.putArray("updates").addObject().put("figureId", ids.get("Figure")).put("altText", text).put("markAsArtifact", false);
                succeed("updateFigures", p);
                break;
            default:
                JsonNode w = analyze(in).path("inspection").path("formFields").get(0);
                p.putArray("updates").addObject().put("fieldId", w.path("fieldId").asText()).put("page", w.path("page").asInt())
                        .put("annotIndex", w.path("annotIndex").asInt()).put("tooltip", text).put("updateTooltip", true);
                succeed("updateFormFields", p);
                break;
        }
        JsonNode inspection = analyze(out).path("inspection");
        COSString written;
        try (PDDocument d = PDDocument.load(out.toFile())) {
            switch (kind) {
                case "title":
                    assertEquals(text, inspection.path("title").asText());
                    written = (COSString) d.getDocumentInformation().getCOSObject().getDictionaryObject(COSName.TITLE);
                    break;
                case "alt":
                    assertEquals(text, inspection.path("figures").get(0).path("altText").asText());
                    written = (COSString) StructTree.read(d).resolve(ids.get("Figure")).dict.getDictionaryObject(COSName.ALT);
                    break;
                default:
                    assertEquals(text, inspection.path("formFields").get(0).path("tooltip").asText());
                    COSBase annots = d.getPage(0).getCOSObject().getDictionaryObject(COSName.ANNOTS);
                    COSDictionary widget = (COSDictionary) ((COSArray) annots).getObject(inspection.path("formFields").get(0).path("annotIndex").asInt());
                    written = (COSString) ObjectUpdates.terminalField(widget).getDictionaryObject(COSName.getPDFName("TU"));
                    break;
            }
        }
        assertEquals(text, TextStrings.decode(written), "the engine's reading of the written string");
        assertEquals(text, written.getString(), "PDFBox's reading of the written string");
        byte[] asBefore = new COSString(text).getBytes(); // PDFDocEncoding where it holds the text, else UTF-16
        boolean marked = (asBefore.length >= 2 && ((asBefore[0] & 0xff) == 0xFE && (asBefore[1] & 0xff) == 0xFF
                || (asBefore[0] & 0xff) == 0xFF && (asBefore[1] & 0xff) == 0xFE))
                || new String(asBefore, StandardCharsets.ISO_8859_1).startsWith("\u00ef\u00bb\u00bf");
        if (!marked) assertArrayEquals(asBefore, written.getBytes(), "written as PDFBox writes it");
        else assertEquals("FEFF", String.format("%02X%02X", written.getBytes()[0], written.getBytes()[1]), "written in UTF-16 after its marker");
    }
}
