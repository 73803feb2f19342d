package tarvik.engine.model;

import java.io.BufferedReader;
import java.io.File;
import java.io.InputStreamReader;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.apache.pdfbox.io.MemoryUsageSetting;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import tarvik.engine.Dispatcher;
import tarvik.engine.Json;
import tarvik.engine.Methods;
import tarvik.engine.fixtures.BenchDocuments;

/**
 * Benchmark (not a test) of "analyze" against a bare PDFBox load, run with the
 * bridge's own JVM arguments by scripts/bench-analyze.sh.
 *
 * <pre>
 * AnalyzeBench docs DIR [PAGES…]       generate the benchmark documents into DIR: tagged reports of
 *                                       10 to 10,000 pages and an untagged draft, or only tagged
 *                                       reports of the page counts given (tagged-NNNNN.pdf)
 * AnalyzeBench run DIR [ROUNDS]         a warm engine: every PDF of DIR, analyze beside a bare load
 * AnalyzeBench pageloop FILE            page loops on FILE: getPage(i) against the iterator, and
 *                                       "markUntaggedArtifact" over every page
 * AnalyzeBench edit FILE [ROUNDS]       a structure edit as the back end makes it, in its parts: "analyze"
 *                                       of FILE (read afresh), "markArtifact" of a paragraph in the middle,
 *                                       "analyze" of its output; then the same with "changeNodeTag"
 * AnalyzeBench filekey FILE [ROUNDS]    how long the kept document's check of FILE takes (a whole-file
 *                                       checksum, {@link DocumentCache.FileKey}), read from the page cache
 * AnalyzeBench coldstart N JAVA ARGS…   launch to the first "ping" reply, N times, of the command line given
 * </pre>
 *
 * Every figure line starts with "FIGURE key value unit" so that the script can
 * set two builds side by side.
 */
public final class AnalyzeBench {
    private AnalyzeBench() {}

    public static void main(String[] args) throws Exception {
        switch (args[0]) {
            case "docs": docs(new File(args[1]), Arrays.copyOfRange(args, 2, args.length)); break;
            case "run": run(Path.of(args[1]), args.length > 2 ? Integer.parseInt(args[2]) : 3); break;
            case "pageloop": pageLoop(new File(args[1])); break;
            case "edit": edit(new File(args[1]), args.length > 2 ? Integer.parseInt(args[2]) : 5); break;
            case "filekey": fileKey(new File(args[1]), args.length > 2 ? Integer.parseInt(args[2]) : 20); break;
            case "coldstart": coldStart(Integer.parseInt(args[1]), Arrays.copyOfRange(args, 2, args.length)); break;
            default: throw new IllegalArgumentException("unknown mode " + args[0]);
        }
    }

    static void docs(File dir, String[] pageCounts) throws Exception {
        dir.mkdirs();
        int[] counts = pageCounts.length == 0 ? new int[] {10, 100, 1000, 5000, 10000}
                : Arrays.stream(pageCounts).mapToInt(Integer::parseInt).toArray();
        for (int pages : counts) {
            BenchDocuments.tagged(new File(dir, String.format(Locale.ROOT, "tagged-%05d.pdf", pages)), pages);
        }
        if (pageCounts.length == 0) BenchDocuments.untagged(new File(dir, "untagged-00700.pdf"), 700);
    }

    private static void figure(String key, double value, String unit) {
        System.out.printf(Locale.ROOT, "FIGURE %s %.2f %s%n", key, value, unit);
    }

    static void run(Path folder, int rounds) throws Exception {
        List<File> files;
        try (Stream<Path> s = Files.walk(folder)) {
            files = s.filter(p -> p.toString().toLowerCase(Locale.ROOT).endsWith(".pdf")).sorted()
                    .map(Path::toFile).collect(Collectors.toList());
        }
        Dispatcher engine = new Dispatcher(Methods.all());
        // warm the engine: every file once, then the small ones a few times more
        for (File f : files) {
            analyze(engine, f);
            load(f);
        }
        for (int i = 0; i < 10; i++) {
            for (File f : files) {
                if (f.length() > 3_000_000) continue;
                analyze(engine, f);
                load(f);
            }
        }
        for (File f : files) {
            String name = f.getName().replace(".pdf", "");
            int n = f.length() > 20_000_000 ? 1 : rounds;
            double[] loadMs = new double[n], analyzeMs = new double[n];
            String outcome = "ok";
            long peak = 0;
            for (int r = 0; r < n; r++) {
                System.gc();
                long t0 = System.nanoTime();
                load(f);
                long t1 = System.nanoTime();
                HeapWatch watch = new HeapWatch();
                String reply = analyze(engine, f);
                long t2 = System.nanoTime();
                peak = Math.max(peak, watch.stop());
                loadMs[r] = (t1 - t0) / 1e6;
                analyzeMs[r] = (t2 - t1) / 1e6;
                if (!reply.startsWith("ok")) outcome = reply;
            }
            double load = median(loadMs), an = median(analyzeMs);
            System.out.printf(Locale.ROOT, "%-20s load %9.1f ms   analyze %9.1f ms   ratio %5.2f   live heap %5d MB   %s%n",
                    name, load, an, an / load, peak >> 20, outcome);
            figure(name + ".load", load, "ms");
            figure(name + ".analyze", an, "ms");
            figure(name + ".ratio", an / load, "x");
            figure(name + ".liveHeap", peak >> 20, "MB");
            if (!outcome.equals("ok")) System.out.println("OUTCOME " + name + " " + outcome);
        }
    }

    static void pageLoop(File f) throws Exception {
        try (PDDocument d = PDDocument.load(f, "", MemoryUsageSetting.setupMainMemoryOnly())) {
            int n = d.getNumberOfPages();
            long t0 = System.nanoTime();
            for (int i = 0; i < n; i++) d.getPage(i).getCOSObject();
            long t1 = System.nanoTime();
            for (PDPage p : d.getPages()) p.getCOSObject();
            long t2 = System.nanoTime();
            System.out.printf(Locale.ROOT, "%d pages: doc.getPage(i) loop %.1f ms, page iterator %.1f ms%n", n, (t1 - t0) / 1e6, (t2 - t1) / 1e6);
            figure("pageloop.getPage", (t1 - t0) / 1e6, "ms");
            figure("pageloop.iterator", (t2 - t1) / 1e6, "ms");
        }
        Dispatcher engine = new Dispatcher(Methods.all());
        File out = File.createTempFile("bench", ".pdf", f.getParentFile());
        out.delete();
        long t0 = System.nanoTime();
        String reply = engine.handleLine("{\"id\":\"1\",\"method\":\"markUntaggedArtifact\",\"params\":" + Json.write(
                Engine.params("inputPath", f.getPath(), "outputPath", out.getPath())) + "}");
        long t1 = System.nanoTime();
        out.delete();
        System.out.printf(Locale.ROOT, "markUntaggedArtifact over every page: %.1f ms (%s)%n", (t1 - t0) / 1e6,
                reply.length() > 120 ? reply.substring(0, 120) : reply);
        figure("pageloop.markUntaggedArtifact", (t1 - t0) / 1e6, "ms");
    }

    static void edit(File f, int rounds) throws Exception {
        Dispatcher engine = new Dispatcher(Methods.all());
        com.fasterxml.jackson.databind.JsonNode first = Json.MAPPER.readTree(engine.handleLine("{\"id\":\"1\",\"method\":\"analyze\",\"params\":"
                + Json.write(Engine.params("flavour", "ua1", "path", f.getPath())) + "}"));
        List<String> paragraphs = new ArrayList<>();
        for (com.fasterxml.jackson.databind.JsonNode b : first.path("result").path("inspection").path("readingOrder")) {
            if (b.path("tag").asText().equals("P")) paragraphs.add(b.path("nodeId").asText());
        }
        String node = paragraphs.get(paragraphs.size() / 2);
        File out = File.createTempFile("bench-edit", ".pdf", f.getParentFile());
        for (String method : new String[] {"markArtifact", "changeNodeTag"}) {
            double[] an = new double[rounds], ed = new double[rounds], post = new double[rounds];
            for (int r = 0; r < rounds; r++) {
                long t0 = System.nanoTime();
                String read = analyze(engine, f); // read afresh (the last analysis was of another file), and kept
                if (!read.equals("ok")) throw new IllegalStateException(read);
                long t1 = System.nanoTime();
                out.delete();
                com.fasterxml.jackson.databind.node.ObjectNode p = Engine.params("inputPath", f.getPath(), "nodeId", node,
                        "outputPath", out.getPath());
                if (method.equals("changeNodeTag")) p.put("newTag", "H3");
                String reply = engine.handleLine("{\"id\":\"1\",\"method\":\"" + method + "\",\"params\":" + Json.write(p) + "}");
                if (!reply.contains("\"ok\":true")) throw new IllegalStateException(method + ": " + reply);
                long t2 = System.nanoTime();
                String after = analyze(engine, out);
                long t3 = System.nanoTime();
                if (!after.equals("ok")) throw new IllegalStateException(after);
                an[r] = (t1 - t0) / 1e6;
                ed[r] = (t2 - t1) / 1e6;
                post[r] = (t3 - t2) / 1e6;
            }
            double a = median(an), e = median(ed), po = median(post);
            System.out.printf(Locale.ROOT, "%-14s analyze %8.1f ms   edit %7.1f ms   analysis after %7.1f ms   (edit + after) / analyze %5.2f%n",
                    method, a, e, po, (e + po) / a);
            figure(method + ".analyze", a, "ms");
            figure(method + ".edit", e, "ms");
            figure(method + ".after", po, "ms");
            figure(method + ".ratio", (e + po) / a, "x");
        }
        out.delete();
    }

    static void fileKey(File f, int rounds) throws Exception {
        File abs = f.getAbsoluteFile();
        for (int i = 0; i < 5; i++) DocumentCache.FileKey.of(abs); // warm: the page cache and the JIT
        double[] ms = new double[rounds];
        for (int r = 0; r < rounds; r++) {
            long t0 = System.nanoTime();
            if (DocumentCache.FileKey.of(abs) == null) throw new IllegalStateException("no key for " + f);
            ms[r] = (System.nanoTime() - t0) / 1e6;
        }
        double m = median(ms), mb = f.length() / 1e6;
        System.out.printf(Locale.ROOT, "%s (%.1f MB): one check %.2f ms (%.0f MB/s)%n", f.getName(), mb, m, mb / (m / 1e3));
        figure("filekey." + f.getName().replace(".pdf", ""), m, "ms");
    }

    static void coldStart(int n, String[] command) throws Exception {
        double[] ms = new double[n];
        for (int i = 0; i < n; i++) {
            long t0 = System.nanoTime();
            ProcessBuilder pb = new ProcessBuilder(command);
            pb.environment().put("LC_ALL", "C.UTF-8");
            pb.redirectError(ProcessBuilder.Redirect.DISCARD);
            Process p = pb.start();
            try (Writer w = new OutputStreamWriter(p.getOutputStream(), StandardCharsets.UTF_8);
                 BufferedReader r = new BufferedReader(new InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8))) {
                w.write("{\"id\":\"1\",\"method\":\"ping\",\"params\":{}}\n");
                w.flush();
                String line = r.readLine();
                ms[i] = (System.nanoTime() - t0) / 1e6;
                if (line == null || !line.contains("\"ok\":true")) throw new IllegalStateException("no ping reply: " + line);
            }
            p.waitFor();
        }
        System.out.printf(Locale.ROOT, "launch to first ping: median %.1f ms (min %.1f) over %d starts%n", median(ms),
                Arrays.stream(ms).min().orElse(0), n);
        figure("coldstart", median(ms), "ms");
    }

    /**
     * The most heap still in use after a garbage collection while it watches: what the request
     * really holds (garbage waiting for the next collection is not counted).
     */
    static final class HeapWatch implements javax.management.NotificationListener {
        private volatile long max;

        HeapWatch() {
            for (java.lang.management.GarbageCollectorMXBean gc : java.lang.management.ManagementFactory.getGarbageCollectorMXBeans()) {
                ((javax.management.NotificationEmitter) gc).addNotificationListener(this, null, null);
            }
        }

        @Override
        public void handleNotification(javax.management.Notification n, Object handback) {
            if (!"com.sun.management.gc.notification".equals(n.getType())) return;
            com.sun.management.GarbageCollectionNotificationInfo info = com.sun.management.GarbageCollectionNotificationInfo
                    .from((javax.management.openmbean.CompositeData) n.getUserData());
            long used = 0;
            for (java.lang.management.MemoryUsage u : info.getGcInfo().getMemoryUsageAfterGc().values()) used += u.getUsed();
            max = Math.max(max, used);
        }

        long stop() throws Exception {
            for (java.lang.management.GarbageCollectorMXBean gc : java.lang.management.ManagementFactory.getGarbageCollectorMXBeans()) {
                ((javax.management.NotificationEmitter) gc).removeNotificationListener(this);
            }
            return max;
        }
    }

    private static double median(double[] v) {
        double[] a = v.clone();
        Arrays.sort(a);
        return a[a.length / 2];
    }

    /** "ok", or the error text of the reply (or of what the engine threw). */
    private static String analyze(Dispatcher engine, File f) {
        try {
            String line = engine.handleLine("{\"id\":\"1\",\"method\":\"analyze\",\"params\":" + Json.write(
                    Engine.params("flavour", "ua1", "path", f.getPath())) + "}");
            if (line.contains("\"ok\":true")) return "ok";
            int e = line.indexOf("\"error\":");
            return e < 0 ? line : line.substring(e, Math.min(line.length(), e + 160));
        } catch (Throwable t) {
            return "the engine threw " + t;
        }
    }

    private static void load(File f) throws Exception {
        try (PDDocument d = PDDocument.load(f, "", MemoryUsageSetting.setupMainMemoryOnly())) {
            d.getNumberOfPages();
        }
    }
}
