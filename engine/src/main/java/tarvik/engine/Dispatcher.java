package tarvik.engine;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.util.Map;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;

/**
 * Turns one request line into one reply line. Every failure, including a line
 * that is not JSON, an unknown method and any Throwable thrown by a method
 * (out of memory and stack overflow included), becomes an error reply so that
 * the bridge never waits for a line that does not come.
 */
public final class Dispatcher {
    /** Stack of the thread that runs each request: deep but bounded recursion stays safe. */
    private static final long REQUEST_STACK_BYTES = 256L * 1024 * 1024;

    private final Map<String, Method> methods;
    /** One long-lived request thread: requests run one at a time, in order. */
    private final ExecutorService runner = Executors.newSingleThreadExecutor(task -> {
        Thread t = new Thread(null, task, "request", REQUEST_STACK_BYTES);
        t.setDaemon(true);
        return t;
    });

    public Dispatcher(Map<String, Method> methods) {
        this.methods = methods;
    }

    public String handleLine(String line) {
        ObjectNode reply = Json.object();
        JsonNode request;
        try {
            request = Json.MAPPER.readTree(line);
        } catch (Exception e) {
            return error(null, "Request is not valid JSON: " + firstLine(e.getMessage()));
        }
        if (request == null || !request.isObject()) return error(null, "Request must be a JSON object");
        JsonNode id = request.get("id");
        JsonNode methodNode = request.get("method");
        if (methodNode == null || !methodNode.isTextual()) return error(id, "Request has no \"method\" text");
        String name = methodNode.asText();
        Method method = methods.get(name);
        if (method == null) return error(id, "Unknown method: " + name);
        JsonNode params = request.get("params");
        if (params == null || params.isNull()) params = Json.object();
        if (!params.isObject()) return error(id, "\"params\" of " + name + " must be a JSON object");

        final JsonNode p = params;
        // The future captures every Throwable, out of memory and stack overflow included.
        Future<JsonNode> pending = runner.submit(() -> method.call(p));
        JsonNode result;
        try {
            result = pending.get();
        } catch (InterruptedException ie) {
            Thread.currentThread().interrupt();
            return error(id, name + " was interrupted");
        } catch (ExecutionException ee) {
            return error(id, describe(name, ee.getCause()));
        }
        if (id != null) reply.set("id", id);
        reply.put("ok", true);
        reply.set("result", result == null ? Json.NODES.nullNode() : result);
        return Json.write(reply);
    }

    static String describe(String method, Throwable ex) {
        if (ex instanceof EngineException) return ex.getMessage();
        if (ex instanceof OutOfMemoryError) return method + " failed: the document needs more memory than the engine has";
        if (ex instanceof StackOverflowError) return method + " failed: the document's structure is nested too deeply";
        System.err.println("tarvik-engine: " + method + " failed");
        ex.printStackTrace(System.err);
        String msg = ex.getMessage();
        return method + " failed: " + ex.getClass().getSimpleName() + (msg == null ? "" : ": " + firstLine(msg));
    }

    private static String error(JsonNode id, String message) {
        ObjectNode reply = Json.object();
        if (id != null) reply.set("id", id);
        reply.put("ok", false);
        reply.put("error", message == null ? "Unknown error" : message);
        return Json.write(reply);
    }

    private static String firstLine(String s) {
        if (s == null) return "";
        int nl = s.indexOf('\n');
        return nl < 0 ? s : s.substring(0, nl);
    }
}
