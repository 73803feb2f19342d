package tarvik.engine.model;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import tarvik.engine.Dispatcher;
import tarvik.engine.Json;
import tarvik.engine.Methods;

/** Calls the engine in-process through its request/reply lines. */
final class Engine {
    private static final Dispatcher DISPATCHER = new Dispatcher(Methods.all());

    private Engine() {}

    /** The whole reply object of one request. */
    static JsonNode reply(String method, ObjectNode params) {
        ObjectNode req = Json.object();
        req.put("id", "1");
        req.put("method", method);
        req.set("params", params);
        String line = DISPATCHER.handleLine(Json.write(req));
        assertTrue(line.indexOf('\n') < 0, "a reply is one line");
        try {
            return Json.MAPPER.readTree(line);
        } catch (Exception e) {
            throw new AssertionError("reply is not JSON: " + line, e);
        }
    }

    /** The result of a request that must succeed. */
    static JsonNode ok(String method, ObjectNode params) {
        JsonNode r = reply(method, params);
        assertEquals(true, r.path("ok").asBoolean(false), () -> method + " failed: " + r);
        return r.get("result");
    }

    /** The error text of a request that must fail. */
    static String error(String method, ObjectNode params) {
        JsonNode r = reply(method, params);
        assertEquals(false, r.path("ok").asBoolean(true), () -> method + " should fail: " + r);
        assertTrue(r.get("error").isTextual());
        return r.get("error").asText();
    }

    static ObjectNode params(String... kv) {
        ObjectNode p = Json.object();
        for (int i = 0; i < kv.length; i += 2) p.put(kv[i], kv[i + 1]);
        return p;
    }

    static JsonNode analyze(java.io.File f) {
        return ok("analyze", params("flavour", "ua1", "path", f.getPath()));
    }
}
