package tarvik.engine.tag;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.fasterxml.jackson.databind.JsonNode;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import tarvik.engine.fixtures.LayoutDocs;

/** "vectorAutoTag" and text that meets a picture: labels set over it, pictures and rules set in a line of text. */
class FigureTextTest {
    @TempDir
    Path dir;

    private JsonNode tag(java.io.File in) throws Exception {
        return TagTestSupport.tagged(dir, in);
    }

    private static JsonNode item(JsonNode after, String tag, String start) {
        for (JsonNode it : after.path("inspection").path("screenReaderItems")) {
            if (it.path("tag").asText().equals(tag) && it.path("text").asText().startsWith(start)) return it;
        }
        throw new AssertionError("no " + tag + " beginning " + start);
    }

    /** Short labels set over an image are read with its Figure, not as paragraphs of their own. */
    @Test
    void labelsOverAPictureBelongToItsFigure() throws Exception {
        JsonNode after = tag(LayoutDocs.labelledPicture(dir.toFile(), false));
        assertEquals(List.of("H1 | Harbour Views", "P | Accessible documents", "Figure | Harbour, 1931", "P | Figure 1:", "P | Every page"),
                VectorAutoTagTest.spoken(after));
        assertEquals("Harbour, 1931 North", item(after, "Figure", "").path("text").asText());
    }

    /**
     * A rule to write on, an icon and an upright bar set in the second line
     * of a paragraph leave it one paragraph, its lines read in order; the
     * icon is a Figure inside it, the rule and the bar are artifacts.
     */
    @Test
    void aRuleOrAnIconInALineLeavesTheParagraphWhole() throws Exception {
        JsonNode after = tag(LayoutDocs.inlineMarks(dir.toFile(), false));
        List<String> spoken = VectorAutoTagTest.spoken(after);
        assertEquals(List.of("H1 | Inline Marks", "P | Rule first.", "P | Icon next.", "Figure", "P | Bar last.", "P | Closing words."), spoken);
        String whole = (LayoutDocs.LOREM + " " + LayoutDocs.LOREM2).replaceAll("\\s+", " ");
        assertEquals("Rule first. " + whole, item(after, "P", "Rule").path("text").asText().replaceAll("\\s+", " "));
        assertEquals("Bar last. " + whole, item(after, "P", "Bar").path("text").asText().replaceAll("\\s+", " "));
        assertEquals(("Icon next. " + LayoutDocs.LOREM2 + " " + LayoutDocs.LOREM).replaceAll("\\s+", " "),
                item(after, "P", "Icon").path("text").asText().replaceAll("\\s+", " "));
        JsonNode icon = item(after, "Figure", ""), para = item(after, "P", "Icon");
        assertEquals(para.path("depth").asInt() + 1, icon.path("depth").asInt(), "the icon's Figure lies inside the paragraph");
        assertEquals(1, after.path("inspection").path("figures").size());
    }
}
