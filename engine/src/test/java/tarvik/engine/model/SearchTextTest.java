package tarvik.engine.model;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.File;
import java.math.BigInteger;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import tarvik.engine.fixtures.Fixtures;

/** "searchText": matches in document order with snippets, the match cap, and refused parameters. */
class SearchTextTest {
    @TempDir
    static File dir;
    static File tables;
    static File forms;

    @BeforeAll
    static void make() throws Exception {
        tables = Fixtures.tables(dir);
        forms = Fixtures.formFields(dir);
    }

    static ObjectNode req(File f, String query) {
        ObjectNode p = Engine.params("path", f.getPath(), "query", query);
        return p;
    }

    @Test
    void matchesInDocumentOrderWithSnippetsAndTheQueryEchoed() {
        JsonNode r = Engine.ok("searchText", req(forms, "EMAIL"));
        assertEquals("EMAIL", r.get("query").asText(), "the query comes back exactly as sent");
        assertFalse(r.get("truncated").asBoolean());
        JsonNode m = r.get("matches");
        assertEquals(2, m.size());
        assertEquals(1, m.get(0).get("page").asInt());
        assertEquals(2, m.get(1).get("page").asInt());
        assertEquals("Email", m.get(0).get("matchText").asText(), "the document's own spelling");
        assertEquals("Confirm ", m.get(1).get("snippetBefore").asText());
        assertEquals(":", m.get(1).get("snippetAfter").asText());

        ObjectNode cs = req(forms, "EMAIL");
        cs.put("caseSensitive", true);
        assertEquals(0, Engine.ok("searchText", cs).get("matches").size());
        ObjectNode cs2 = req(forms, "email");
        cs2.put("caseSensitive", true);
        assertEquals(1, Engine.ok("searchText", cs2).get("matches").size());
    }

    @Test
    void maxMatchesCapsAndTellsWhenThereIsMore() {
        Object[][] cases = {
            // maxMatches, expected matches, truncated  (a lower-case "e" is in "Region", "Sales", "e" and "huge")
            {null, 4, false},
            {BigInteger.ONE, 1, true},
            {BigInteger.ZERO, 0, true},
            {new BigInteger("18446744073709551615"), 4, false},
            {new BigInteger("99999999999999999999999999"), 4, false},
        };
        for (Object[] c : cases) {
            ObjectNode p = req(tables, "e");
            p.put("caseSensitive", true);
            if (c[0] != null) p.put("maxMatches", (BigInteger) c[0]);
            JsonNode r = Engine.ok("searchText", p);
            assertEquals(c[1], r.get("matches").size(), "maxMatches " + c[0]);
            assertEquals(c[2], r.get("truncated").asBoolean(), "maxMatches " + c[0]);
        }
    }

    @Test
    void emptyQueryMatchesNothingAndBadParamsAreRefused() {
        JsonNode r = Engine.ok("searchText", req(forms, ""));
        assertEquals("", r.get("query").asText());
        assertEquals(0, r.get("matches").size());
        assertFalse(r.get("truncated").asBoolean());
        JsonNode spaced = Engine.ok("searchText", req(forms, "  Email "));
        assertEquals("  Email ", spaced.get("query").asText());

        ObjectNode neg = req(forms, "x");
        neg.put("maxMatches", -1);
        assertEquals("Parameter \"maxMatches\" must not be negative", Engine.error("searchText", neg));
        ObjectNode frac = req(forms, "x");
        frac.put("maxMatches", 2.5);
        assertEquals("Parameter \"maxMatches\" must be a whole number", Engine.error("searchText", frac));
        ObjectNode text = req(forms, "x");
        text.put("maxMatches", "3");
        assertEquals("Parameter \"maxMatches\" must be a whole number", Engine.error("searchText", text));
        assertTrue(Engine.error("searchText", Engine.params("path", forms.getPath())).contains("\"query\""));
    }
}
