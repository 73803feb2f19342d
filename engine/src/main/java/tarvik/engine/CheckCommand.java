package tarvik.engine;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.File;
import java.io.PrintStream;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

/**
 * "--check FLAVOUR PATH...": analyses each PDF (folders are walked) through the
 * same "analyze" method the daemon answers and prints one verdict per file.
 * Exit status 0 when every file could be analysed, 1 otherwise.
 */
final class CheckCommand {
    private CheckCommand() {}

    static int run(String[] args, PrintStream out) {
        if (args.length < 3) {
            System.err.println("usage: java -jar tarvik-engine-all.jar --check FLAVOUR PATH...");
            return 2;
        }
        String flavour = args[1];
        List<File> files = new ArrayList<>();
        for (int i = 2; i < args.length; i++) collect(new File(args[i]), files, 0);
        Map<String, Method> methods = Methods.all();
        Method analyze = methods.get("analyze");
        if (analyze == null) {
            System.err.println("this engine build cannot analyse documents");
            return 1;
        }
        int errors = 0, compliant = 0;
        for (File f : files) {
            ObjectNode params = Json.object();
            params.put("flavour", flavour);
            params.put("path", f.getPath());
            try {
                JsonNode r = analyze.call(params);
                JsonNode v = r.path("validation");
                boolean ok = v.path("compliant").asBoolean(false);
                if (ok) compliant++;
                StringBuilder line = new StringBuilder();
                line.append(ok ? "PASS  " : "FAIL  ").append(f.getPath());
                if (!ok) {
                    line.append("  (").append(v.path("failedRules").asLong()).append(" rules, ")
                            .append(v.path("failedChecks").asLong()).append(" checks failed");
                    List<String> codes = new ArrayList<>();
                    for (JsonNode issue : v.path("issues")) {
                        String clause = issue.path("clause").asText("");
                        String test = issue.path("testNumber").asText("");
                        if (!clause.isEmpty()) codes.add(clause + (test.isEmpty() ? "" : "-t" + test));
                        if (codes.size() == 6) break;
                    }
                    if (!codes.isEmpty()) line.append(": ").append(String.join(", ", codes));
                    line.append(')');
                }
                out.println(line);
            } catch (Throwable t) {
                errors++;
                out.println("ERROR " + f.getPath() + "  " + Dispatcher.describe("analyze", t));
            }
        }
        out.println(files.size() + " files: " + compliant + " compliant, " + (files.size() - compliant - errors)
                + " not compliant, " + errors + " errors (" + flavour + ")");
        out.flush();
        return errors == 0 ? 0 : 1;
    }

    private static void collect(File f, List<File> out, int depth) {
        if (depth > 64) return;
        if (f.isDirectory()) {
            File[] kids = f.listFiles();
            if (kids == null) return;
            java.util.Arrays.sort(kids);
            for (File k : kids) collect(k, out, depth + 1);
        } else if (f.isFile() && f.getName().toLowerCase(java.util.Locale.ROOT).endsWith(".pdf")) {
            out.add(f);
        }
    }
}
