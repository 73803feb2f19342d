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
