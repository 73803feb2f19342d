package tarvik.engine.model;

import java.io.File;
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
import tarvik.engine.Dispatcher;
import tarvik.engine.Json;
import tarvik.engine.Methods;
import tarvik.engine.pdf.PdfFiles;

/**
 * Benchmark (not a test): a warm engine analysing every PDF of a folder,
 * beside PDFBox alone loading the same files in the same run.
 *
 * <pre>java -cp … tarvik.engine.model.AnalyzeBench FOLDER [ROUNDS]</pre>
 *
 * One warm-up round, then ROUNDS measured rounds (default 3). Prints files per
 * second, median and 95th percentile per file for "analyze" (the whole request:
 * load, inspection, validation, cross-reference check), for the inspection
 * alone (load + inspection report) and for the PDFBox load, and the ratio
 * analyze / load.
 */
public final class AnalyzeBench {
    private AnalyzeBench() {}

    public static void main(String[] args) throws Exception {
        Path folder = Path.of(args.length > 0 ? args[0] : "qa/corpus/verapdf-corpus");
        int rounds = args.length > 1 ? Integer.parseInt(args[1]) : 3;
        List<File> files;
        try (Stream<Path> s = Files.walk(folder)) {
            files = s.filter(p -> p.toString().toLowerCase(Locale.ROOT).endsWith(".pdf")).sorted().map(Path::toFile).collect(Collectors.toList());
        }
        if (files.isEmpty()) {
            System.err.println("no PDF files under " + folder);
            System.exit(2);
        }
        Dispatcher engine = new Dispatcher(Methods.all());
        int errors = 0;
        // warm-up
        for (File f : files) {
            errors += analyze(engine, f) ? 0 : 1;
            inspectOnly(f);
            load(f);
        }
        List<Double> analyzeMs = new ArrayList<>(), inspectMs = new ArrayList<>(), loadMs = new ArrayList<>();
        double analyzeTotal = 0, inspectTotal = 0, loadTotal = 0;
        for (int r = 0; r < rounds; r++) {
            for (File f : files) {
                long t0 = System.nanoTime();
                load(f);
                long t1 = System.nanoTime();
                inspectOnly(f);
                long t2 = System.nanoTime();
                analyze(engine, f);
                long t3 = System.nanoTime();
                loadMs.add((t1 - t0) / 1e6);
                inspectMs.add((t2 - t1) / 1e6);
                analyzeMs.add((t3 - t2) / 1e6);
                loadTotal += (t1 - t0) / 1e6;
                inspectTotal += (t2 - t1) / 1e6;
                analyzeTotal += (t3 - t2) / 1e6;
            }
        }
        int n = files.size() * rounds;
        System.out.printf(Locale.ROOT, "files: %d (%d measured rounds, %d analyze errors in warm-up)%n", files.size(), rounds, errors);
        line("analyze (whole request)", analyzeMs, analyzeTotal, n);
        line("load + inspection report", inspectMs, inspectTotal, n);
        line("PDFBox load alone", loadMs, loadTotal, n);
        System.out.printf(Locale.ROOT, "ratio analyze / PDFBox load: %.2f (total time), %.2f (median)%n",
                analyzeTotal / loadTotal, pct(analyzeMs, 50) / pct(loadMs, 50));
        System.out.printf(Locale.ROOT, "ratio inspection / PDFBox load: %.2f (total time), %.2f (median)%n",
                inspectTotal / loadTotal, pct(inspectMs, 50) / pct(loadMs, 50));
    }

    private static void line(String what, List<Double> ms, double total, int n) {
        System.out.printf(Locale.ROOT, "%-26s %8.1f files/s   median %7.2f ms   p95 %7.2f ms   total %8.0f ms%n",
                what, n / (total / 1000), pct(ms, 50), pct(ms, 95), total);
    }

    private static double pct(List<Double> v, double p) {
        double[] a = v.stream().mapToDouble(Double::doubleValue).toArray();
        Arrays.sort(a);
        int i = (int) Math.ceil(p / 100 * a.length) - 1;
        return a[Math.max(0, Math.min(a.length - 1, i))];
    }

    private static boolean analyze(Dispatcher engine, File f) {
        String line = engine.handleLine("{\"id\":\"1\",\"method\":\"analyze\",\"params\":" + Json.write(
                Engine.params("flavour", "ua1", "path", f.getPath())) + "}");
        return line.contains("\"ok\":true");
    }

    private static void inspectOnly(File f) throws Exception {
        try (PDDocument d = PdfFiles.open(f.getPath())) {
            Inspector.inspect(d, f, f.getPath());
        }
    }

    private static void load(File f) throws Exception {
        try (PDDocument d = PDDocument.load(f, "", MemoryUsageSetting.setupMainMemoryOnly())) {
            d.getNumberOfPages();
        }
    }
}
