package tarvik.engine;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.fasterxml.jackson.databind.JsonNode;
import java.util.HashMap;
import java.util.Map;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.api.Test;

/** Every request line gets exactly one reply line: errors for bad requests, answers passed through intact. */
class DispatcherTest {
    private static JsonNode parse(String s) throws Exception {
        return Json.MAPPER.readTree(s);
    }

    private static Dispatcher dispatcher() {
        Map<String, Method> m = new HashMap<>(Methods.all());
        m.put("boom", p -> { throw new IllegalStateException("kaput"); });
        m.put("oom", p -> { throw new OutOfMemoryError(); });
        m.put("deep", p -> { throw new StackOverflowError(); });
        m.put("refuse", p -> { throw new EngineException("No such node: s12"); });
        m.put("echo", p -> p);
        m.put("control", p -> { throw new EngineException("bad xref at\r12\u0000 34"); });
        m.put("huge", p -> {
            com.fasterxml.jackson.databind.node.ArrayNode a = Json.NODES.arrayNode();
            for (int i = 0; i < 300_000; i++) a.add("item " + i);
            return a;
        });
        return new Dispatcher(m);
    }

    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "not json|Request is not valid JSON",
        "[1,2]|Request must be a JSON object",
        "{\"id\":\"1\"}|Request has no \"method\" text",
        "{\"id\":\"1\",\"method\":\"nope\",\"params\":{}}|Unknown method: nope",
        "{\"id\":\"1\",\"method\":\"echo\",\"params\":[1]}|\"params\" of echo must be a JSON object",
        "{\"id\":\"1\",\"method\":\"boom\",\"params\":{}}|boom failed: IllegalStateException: kaput",
        "{\"id\":\"1\",\"method\":\"oom\",\"params\":{}}|oom failed: the document needs more memory",
        "{\"id\":\"1\",\"method\":\"deep\",\"params\":{}}|deep failed: the document's structure is nested too deeply",
        "{\"id\":\"1\",\"method\":\"refuse\",\"params\":{}}|No such node: s12",
    })
    void everyBadRequestGetsOneErrorLine(String line, String expectedStart) throws Exception {
        String reply = dispatcher().handleLine(line);
        assertFalse(reply.contains("\n"), reply);
        JsonNode r = parse(reply);
        assertFalse(r.get("ok").asBoolean(), reply);
        assertTrue(r.get("error").asText().startsWith(expectedStart), reply);
    }

    @Test
    void errorTextsCarryNoControlCharacters() throws Exception {
        JsonNode r = parse(dispatcher().handleLine("{\"id\":\"1\",\"method\":\"control\",\"params\":{}}"));
        assertEquals("bad xref at 12  34", r.get("error").asText());
    }

    @Test
    void aTextBeyondTheLimitIsRefusedByName() throws Exception {
        String q = "x".repeat(Dispatcher.MAX_TEXT_CHARS + 1);
        JsonNode r = parse(dispatcher().handleLine("{\"id\":\"1\",\"method\":\"echo\",\"params\":{\"query\":\"" + q + "\"}}"));
        assertFalse(r.get("ok").asBoolean());
        assertTrue(r.get("error").asText().startsWith("Parameter \"query\" holds a text of " + (q.length()) + " characters; the limit is"), r.get("error").asText());
        JsonNode ok = parse(dispatcher().handleLine("{\"id\":\"2\",\"method\":\"echo\",\"params\":{\"query\":\"" + q.substring(1) + "\"}}"));
        assertTrue(ok.get("ok").asBoolean(), "a text at the limit is fine");
    }

    @Test
    void aLargeReplyIsWrittenWhole() throws Exception {
        java.io.ByteArrayOutputStream out = new java.io.ByteArrayOutputStream();
        dispatcher().handle("{\"id\":\"1\",\"method\":\"huge\",\"params\":{}}", out);
        String line = out.toString(java.nio.charset.StandardCharsets.UTF_8);
        assertEquals(line.length() - 1, line.indexOf('\n'), "one line, ended by its line feed");
        JsonNode r = parse(line);
        assertEquals(300_000, r.get("result").size());
        assertEquals("item 299999", r.get("result").get(299_999).asText());
    }

    @Test
    void pingAnswersTheEngineIdentity() throws Exception {
        JsonNode r = parse(dispatcher().handleLine("{\"id\":\"7\",\"method\":\"ping\",\"params\":{}}"));
        assertTrue(r.get("ok").asBoolean());
        assertEquals("7", r.get("id").asText());
        JsonNode res = r.get("result");
        assertEquals("tarvik-engine", res.get("engine").asText());
        assertEquals("en-US", res.get("locale").asText());
        assertEquals("2.0.27", res.get("pdfbox").asText());
        assertTrue(res.get("verapdf").isNull());
        assertTrue(res.get("rules").asText().startsWith("tarvik-rules "));
    }

    @Test
    void paramsArePassedThroughAndNonAsciiSurvives() throws Exception {
        JsonNode r = parse(dispatcher().handleLine("{\"method\":\"echo\",\"params\":{\"path\":\"/tmp/测试/样本.pdf\"}}"));
        assertEquals("/tmp/测试/样本.pdf", r.get("result").get("path").asText());
        assertFalse(r.has("id"));
    }
}
