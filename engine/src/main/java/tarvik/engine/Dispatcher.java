package tarvik.engine;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Iterator;
import java.util.List;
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
 *
 * <p>The reply is written into a buffer of fixed-size chunks inside the same
 * guard as the method (never one string: a large analysis would need its size
 * twice over), and sent only when complete: a failure while writing it still
 * answers one valid error line.
 *
 * <p>Limits: a request line holds at most {@link #MAX_REQUEST_BYTES} bytes (the
 * reader enforces it, see {@link #tooLarge}), and every text in "params" at most
 * {@link #MAX_TEXT_CHARS} characters; a request beyond either gets an error
 * naming the limit. Error texts never carry control characters.
 */
public final class Dispatcher {
    /** Stack of the thread that runs each request: deep but bounded recursion stays safe. */
    private static final long REQUEST_STACK_BYTES = 256L * 1024 * 1024;
    /** Largest request line, in bytes of UTF-8. */
    public static final int MAX_REQUEST_BYTES = 16 * 1024 * 1024;
    /** Largest text in "params" (a path, a query, an alternative text), in characters. */
    public static final int MAX_TEXT_CHARS = 1024 * 1024;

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

    /** The reply line (without its line feed) of one request line; for tests and tools. */
    public String handleLine(String line) {
        return new String(reply(line).toBytes(), StandardCharsets.UTF_8);
    }

    /** Answers one request line with exactly one reply line on {@code out}; only a failure of {@code out} itself escapes. */
    public void handle(String line, OutputStream out) throws IOException {
        reply(line).writeTo(out);
        out.write('\n');
        out.flush();
    }

    private Chunks reply(String line) {
        try {
            return answer(line);
        } catch (Throwable t) {
            // the guard failed itself (out of memory while reading the request): a short reply still goes out
            return errorReply(null, "The request could not be answered: " + Dispatcher.describe("request", t));
        }
    }

    /** The reply of a request line that is longer than {@link #MAX_REQUEST_BYTES}. */
    public static String tooLarge(long bytes) {
        return new String(errorReply(null, "Request is too large: " + bytes + " bytes or more, the limit is " + MAX_REQUEST_BYTES
                + " bytes per request line").toBytes(), StandardCharsets.UTF_8);
    }

    private Chunks answer(String line) {
        JsonNode request;
        try {
            request = Json.MAPPER.readTree(line);
        } catch (Exception | StackOverflowError e) {
            return errorReply(null, "Request is not valid JSON: " + firstLine(e.getMessage()));
        }
        if (request == null || !request.isObject()) return errorReply(null, "Request must be a JSON object");
        JsonNode id = request.get("id");
        JsonNode methodNode = request.get("method");
        if (methodNode == null || !methodNode.isTextual()) return errorReply(id, "Request has no \"method\" text");
        String name = methodNode.asText();
        Method method = methods.get(name);
        if (method == null) return errorReply(id, "Unknown method: " + name);
        JsonNode params = request.get("params");
        if (params == null || params.isNull()) params = Json.object();
        if (!params.isObject()) return errorReply(id, "\"params\" of " + name + " must be a JSON object");
        String tooLong = overLongText(params);
        if (tooLong != null) return errorReply(id, tooLong);

        final JsonNode p = params;
        // The future captures every Throwable, out of memory and stack overflow included, of the
        // method and of writing its reply.
        Future<Chunks> pending = runner.submit(() -> {
            JsonNode result = method.call(p);
            ObjectNode reply = Json.object();
            if (id != null) reply.set("id", id);
            reply.put("ok", true);
            reply.set("result", result == null ? Json.NODES.nullNode() : result);
            Chunks c = new Chunks();
            Json.MAPPER.writeValue(c, reply);
            return c;
        });
        try {
            return pending.get();
        } catch (InterruptedException ie) {
            Thread.currentThread().interrupt();
            return errorReply(id, name + " was interrupted");
        } catch (ExecutionException ee) {
            return errorReply(id, describe(name, ee.getCause()));
        }
    }

    /** An error naming the first member of "params" that holds a text longer than {@link #MAX_TEXT_CHARS}, or null. */
    static String overLongText(JsonNode params) {
        Iterator<Map.Entry<String, JsonNode>> it = params.fields();
        while (it.hasNext()) {
            Map.Entry<String, JsonNode> e = it.next();
            long longest = longestText(e.getValue(), 0);
            if (longest > MAX_TEXT_CHARS) {
                return "Parameter \"" + e.getKey() + "\" holds a text of " + longest + " characters; the limit is " + MAX_TEXT_CHARS + " characters";
            }
        }
        return null;
    }

    private static long longestText(JsonNode n, int depth) {
        if (n.isTextual()) return n.textValue().length();
        if (depth > 64 || !n.isContainerNode()) return 0;
        long max = 0;
        for (JsonNode k : n) max = Math.max(max, longestText(k, depth + 1));
        return max;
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

    private static Chunks errorReply(JsonNode id, String message) {
        ObjectNode reply = Json.object();
        if (id != null) reply.set("id", id);
        reply.put("ok", false);
        reply.put("error", message == null ? "Unknown error" : tarvik.engine.pdf.PdfFiles.clean(message));
        Chunks c = new Chunks();
        try {
            Json.MAPPER.writeValue(c, reply);
        } catch (IOException e) {
            throw new IllegalStateException(e); // cannot happen: the buffer is in memory
        }
        return c;
    }

    private static String firstLine(String s) {
        if (s == null) return "";
        int nl = s.indexOf('\n');
        return nl < 0 ? s : s.substring(0, nl);
    }

    /** Bytes in chunks of 1 MiB: grows without copying what it holds. */
    static final class Chunks extends OutputStream {
        private static final int CHUNK = 1 << 20;
        private final List<byte[]> full = new ArrayList<>();
        private byte[] cur = new byte[8192];
        private int n;

        @Override
        public void write(int b) {
            if (n == cur.length) grow();
            cur[n++] = (byte) b;
        }

        @Override
        public void write(byte[] b, int off, int len) {
            while (len > 0) {
                if (n == cur.length) grow();
                int k = Math.min(len, cur.length - n);
                System.arraycopy(b, off, cur, n, k);
                n += k;
                off += k;
                len -= k;
            }
        }

        private void grow() {
            if (cur.length < CHUNK) {
                cur = java.util.Arrays.copyOf(cur, Math.min(CHUNK, cur.length * 4));
            } else {
                full.add(cur);
                cur = new byte[CHUNK];
                n = 0;
            }
        }

        void writeTo(OutputStream out) throws IOException {
            for (byte[] b : full) out.write(b);
            out.write(cur, 0, n);
        }

        byte[] toBytes() {
            long size = n;
            for (byte[] b : full) size += b.length;
            byte[] all = new byte[Math.toIntExact(size)];
            int at = 0;
            for (byte[] b : full) {
                System.arraycopy(b, 0, all, at, b.length);
                at += b.length;
            }
            System.arraycopy(cur, 0, all, at, n);
            return all;
        }
    }
}
