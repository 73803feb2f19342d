package tarvik.engine.validation;

import java.io.File;
import java.io.FileInputStream;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDPageContentStream;
import org.apache.pdfbox.pdmodel.PDResources;
import org.apache.pdfbox.pdmodel.font.PDType0Font;

/**
 * Prints how long validation takes: per corpus file (median and 95th percentile, against a plain
 * PDFBox load of the same file) and on a generated long document, for every profile.
 *
 * <p>Usage: ValidateBench CORPUS_FOLDER [ROUNDS] [PAGES]
 */
public final class ValidateBench {
    public static void main(String[] args) throws Exception {
        Path corpus = Path.of(args[0]);
        int rounds = args.length > 1 ? Integer.parseInt(args[1]) : 3;
        int pages = args.length > 2 ? Integer.parseInt(args[2]) : 200;
        List<Path> files;
        try (Stream<Path> s = Files.walk(corpus)) {
            files = s.filter(p -> p.toString().endsWith(".pdf")).sorted().collect(Collectors.toList());
        }
        System.out.printf("Corpus: %s (%d files), %d measured rounds after one warm-up%n", corpus, files.size(), rounds);
        for (String flavour : new String[] {"ua1", "ua2", "wcag22"}) {
            List<Double> load = new ArrayList<>(), validate = new ArrayList<>();
            for (int r = 0; r <= rounds; r++) {
                for (Path p : files) {
                    long t0 = System.nanoTime();
                    try (PDDocument d = PDDocument.load(p.toFile())) {
                        long t1 = System.nanoTime();
                        Validator.validate(d, p.toFile(), flavour);
                        long t2 = System.nanoTime();
                        if (r > 0) {
                            load.add((t1 - t0) / 1e6);
                            validate.add((t2 - t1) / 1e6);
                        }
                    }
                }
            }
            double sumV = validate.stream().mapToDouble(Double::doubleValue).sum();
            double sumL = load.stream().mapToDouble(Double::doubleValue).sum();
            System.out.printf("%-7s validate: %.1f files/s, median %.1f ms, p95 %.1f ms | PDFBox load: median %.1f ms | validate/load %.2f%n",
                    flavour, validate.size() / (sumV / 1000), pct(validate, 50), pct(validate, 95), pct(load, 50), sumV / sumL);
        }
        File big = File.createTempFile("bench-long", ".pdf");
        try {
            longDocument(big, pages);
            for (String flavour : new String[] {"ua1", "ua2", "wcag22"}) {
                double best = Double.MAX_VALUE;
                for (int r = 0; r <= rounds; r++) {
                    try (PDDocument d = PDDocument.load(big)) {
                        long t = System.nanoTime();
                        Validator.validate(d, big, flavour);
                        double ms = (System.nanoTime() - t) / 1e6;
                        if (r > 0) best = Math.min(best, ms);
                    }
                }
                System.out.printf("%-7s long document (%d pages, %d KB): best %.0f ms, %.2f ms per page%n",
                        flavour, pages, big.length() / 1024, best, best / pages);
            }
        } finally {
            big.delete();
        }
    }

    private static double pct(List<Double> v, int p) {
        List<Double> s = new ArrayList<>(v);
        Collections.sort(s);
        return s.isEmpty() ? 0 : s.get(Math.min(s.size() - 1, (int) Math.ceil(p / 100.0 * s.size()) - 1));
    }

    /** A tagged document of {@code pages} pages with 40 tagged lines each. */
    /** A tagged report of {@code pages} pages (the benchmark documents' generator). */
    private static void longDocument(File out, int pages) throws Exception {
        tarvik.engine.fixtures.BenchDocuments.tagged(out, pages);
    }
}
