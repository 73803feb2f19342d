package tarvik.engine;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.fasterxml.jackson.databind.JsonNode;
import java.io.BufferedReader;
import java.io.File;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import tarvik.engine.fixtures.BenchDocuments;

/** The engine as a process: request lines beyond the limit, a heap too small for a document, and the death of its parent. */
class EngineProcessTest {
    @TempDir
    File dir;

    private static List<String> command(String heap) {
        List<String> c = new ArrayList<>();
        c.add(new File(System.getProperty("java.home"), "bin/java").getPath());
        c.add(heap);
        c.add("-Djava.awt.headless=true");
        c.add("-Duser.language=en");
        c.add("-Duser.country=US");
        c.add("-cp");
        c.add(System.getProperty("java.class.path"));
        c.add("tarvik.engine.Main");
        c.add("--daemon");
        return c;
    }

    private static Process start(List<String> command) throws Exception {
        ProcessBuilder pb = new ProcessBuilder(command);
        pb.environment().put("LC_ALL", "C.UTF-8");
        pb.redirectError(ProcessBuilder.Redirect.DISCARD);
        return pb.start();
    }

    private static JsonNode send(Process p, BufferedReader r, String line) throws Exception {
        OutputStream o = p.getOutputStream();
        o.write(line.getBytes(StandardCharsets.UTF_8));
        o.write('\n');
        o.flush();
        String reply = r.readLine();
        assertTrue(reply != null, "the engine answered");
        return Json.MAPPER.readTree(reply);
    }

    @Test
    void anOversizedRequestIsRefusedAndTheEngineServesOn() throws Exception {
        Process p = start(command("-Xmx256m"));
        try (BufferedReader r = new BufferedReader(new InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8))) {
            StringBuilder big = new StringBuilder("{\"id\":\"1\",\"method\":\"searchText\",\"params\":{\"query\":\"");
            big.append("q".repeat(Dispatcher.MAX_REQUEST_BYTES + 10)).append("\"}}");
            JsonNode e = send(p, r, big.toString());
            assertFalse(e.get("ok").asBoolean());
            assertTrue(e.get("error").asText().startsWith("Request is too large"), e.toString());
            assertTrue(send(p, r, "{\"id\":\"2\",\"method\":\"ping\",\"params\":{}}").get("ok").asBoolean());
        } finally {
            p.getOutputStream().close();
            assertTrue(p.waitFor(30, TimeUnit.SECONDS));
            assertEquals(0, p.exitValue(), "end of input ends the engine with status 0");
        }
    }

    @Test
    void aDocumentTooLargeForTheHeapAnswersAnErrorAndTheEngineServesOn() throws Exception {
        File big = BenchDocuments.tagged(new File(dir, "big.pdf"), 2000);
        Process p = start(command("-Xmx48m"));
        try (BufferedReader r = new BufferedReader(new InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8))) {
            JsonNode a = send(p, r, "{\"id\":\"1\",\"method\":\"analyze\",\"params\":{\"flavour\":\"ua1\",\"path\":" + Json.write(Json.NODES.textNode(big.getPath())) + "}}");
            assertFalse(a.get("ok").asBoolean(), "48 MB cannot hold the analysis of 2,000 pages");
            assertTrue(a.get("error").asText().contains("more memory"), a.toString());
            assertTrue(send(p, r, "{\"id\":\"2\",\"method\":\"ping\",\"params\":{}}").get("ok").asBoolean(), "the engine still serves");
        } finally {
            p.getOutputStream().close();
            p.waitFor(30, TimeUnit.SECONDS);
            p.destroyForcibly();
        }
    }

    @Test
    void theEngineStopsSoonAfterItsParentDies() throws Exception {
        // a shell starts the engine with our pipe as its input and reports its pid, then dies; the
        // engine's input stays open (we hold it), so only the death of its parent can stop it
        File pidFile = new File(dir, "pid");
        StringBuilder cmd = new StringBuilder();
        for (String a : command("-Xmx128m")) cmd.append('\'').append(a.replace("'", "'\\''")).append("' ");
        Process shell = new ProcessBuilder("sh", "-c", "exec 3<&0; " + cmd + "<&3 3<&- > /dev/null 2>&1 & echo $! > '" + pidFile.getPath() + "'; sleep 600")
                .redirectErrorStream(true).start();
        long pid = 0;
        for (int i = 0; i < 100 && pid == 0; i++) {
            Thread.sleep(100);
            if (pidFile.exists()) {
                String s = Files.readString(pidFile.toPath()).trim();
                if (!s.isEmpty()) pid = Long.parseLong(s);
            }
        }
        assertTrue(pid > 0, "the engine started");
        ProcessHandle engine = ProcessHandle.of(pid).orElseThrow();
        Thread.sleep(1500); // the engine is up and waiting for requests
        assertTrue(engine.isAlive());
        shell.destroyForcibly();
        shell.waitFor();
        long t0 = System.nanoTime();
        while (engine.isAlive() && System.nanoTime() - t0 < TimeUnit.SECONDS.toNanos(10)) Thread.sleep(50);
        boolean stopped = !engine.isAlive();
        if (!stopped) engine.destroyForcibly();
        assertTrue(stopped, "the engine noticed its parent's death");
    }
}
