package tarvik.engine.tag;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.File;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.StandardCopyOption;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.List;
import java.util.Locale;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import org.apache.pdfbox.pdmodel.PDDocument;
import tarvik.engine.Dispatcher;
import tarvik.engine.Json;
import tarvik.engine.Methods;
import tarvik.engine.pdf.PdfFiles;

/**
 * The auto-tag benchmark's labelled sets: untagged documents whose header and footer lines and headings are
 * known, by construction (the documents scripts/bench_autotag_running.py makes) or by hand (files installed
 * packages carry, qa/autotag-running). A set is a folder of label files ({@code NAME.json}, and {@code
 * _set.json} with the set's {@code "title"}); a label file says:
 *
 * <pre>
 * {"pdf": "NAME.pdf",                      the document, beside the label file; or
 *  "source": "/usr/share/…/x.pdf", "sha256": "…",   a file of the machine (skipped when missing or different)
 *  "pages": "1-12",                        only these pages count (optional; "2-", "1,3,5-7")
 *  "running": [{"text": "^Page \\d+$", "top": 60, "bottom": 50, "pages": "2-"}, …],
 *  "headings": [{"text": "^5\\.2 Unavoidable"}, …],
 *  "hidden": [{"text": "^1$", "pages": "9"}, …]}   lines the page does not show (optional)
 * </pre>
 *
 * A line is text painted on one baseline of a page ({@link AutoTagBench#lines}). It is a header or footer
 * line when a "running" rule matches it: every condition the rule gives holds ("text": a regular expression
 * found in the line's text, words parted by single spaces; "font": one found in its first painting's font and
 * size, as "Name 10.0"; "top": the line ends within that many points of the
 * top of the page; "bottom": it starts within that many points of the bottom; both: either band; "pages":
 * the page is among them). Every other line is a content line; a content line matched by a "headings" rule is
 * a heading, kept when all its text lies in heading elements of the output. A line a "hidden" rule matches is
 * not counted: the page paints it where nothing shows it (clipped away, or covered by what is painted later).
 *
 * <pre>
 * --labelled OUT_DIR [--untagged DIR] [--faults] SET_DIR…   tag each document, print per document and set
 * --changes BEFORE_OUT AFTER_OUT SET_DIR…                    lines whose marking differs between two runs
 * --lines PDF_OR_LABEL_FILE                                   the lines of a document, with their labels
 * </pre>
 */
final class LabelledSets {
    private LabelledSets() {}

    /** One rule of a label file. */
    private static final class Rule {
        Pattern text, font;
        double top = -1, bottom = -1;
        String pages;

        boolean matches(AutoTagBench.Line l) {
            if (pages != null && !onPage(pages, l.page)) return false;
            if (text != null && !text.matcher(l.text).find()) return false;
            if (font != null && !font.matcher(l.font).find()) return false;
            if (top < 0 && bottom < 0) return true;
            return top >= 0 && l.foot <= top || bottom >= 0 && l.top >= l.pageHeight - bottom;
        }
    }

    /** A label file: its document and rules. */
    static final class Labels {
        final String name, set;
        File pdf;
        /** Why the document is left out, or null. */
        String skip;
        String pages;
        final List<Rule> running = new ArrayList<>(), headings = new ArrayList<>(), hidden = new ArrayList<>();

        Labels(File json, String set) throws Exception {
            this.set = set;
            name = json.getName().replaceFirst("\\.json$", "");
            JsonNode j = Json.MAPPER.readTree(json);
            if (j.hasNonNull("source")) {
                pdf = new File(j.get("source").asText());
                if (!pdf.isFile()) skip = "missing: " + pdf;
                else if (j.hasNonNull("sha256") && !sha256(pdf).equalsIgnoreCase(j.get("sha256").asText())) skip = "differs from the labelled file: " + pdf;
            } else {
                pdf = new File(json.getParentFile(), j.path("pdf").asText(name + ".pdf"));
                if (!pdf.isFile()) skip = "missing: " + pdf;
            }
            pages = j.hasNonNull("pages") ? j.get("pages").asText() : null;
            rules(j.path("running"), running);
            rules(j.path("headings"), headings);
            rules(j.path("hidden"), hidden);
        }

        private static void rules(JsonNode list, List<Rule> out) {
            for (JsonNode r : list) {
                Rule rule = new Rule();
                if (r.hasNonNull("text")) rule.text = Pattern.compile(r.get("text").asText());
                if (r.hasNonNull("font")) rule.font = Pattern.compile(r.get("font").asText());
                rule.top = r.path("top").asDouble(-1);
                rule.bottom = r.path("bottom").asDouble(-1);
                rule.pages = r.hasNonNull("pages") ? r.get("pages").asText() : null;
                out.add(rule);
            }
        }

        boolean running(AutoTagBench.Line row) {
            return running.stream().anyMatch(r -> r.matches(row));
        }

        boolean heading(AutoTagBench.Line l) {
            return !l.running && headings.stream().anyMatch(r -> r.matches(l));
        }

        boolean counts(AutoTagBench.Line l) {
            return (pages == null || onPage(pages, l.page)) && hidden.stream().noneMatch(r -> r.matches(l));
        }

        /** The lines of the document as labelled, with what {@code output} (null: none) marks as artifacts. */
        List<AutoTagBench.Line> lines(PDDocument original, PDDocument output) {
            List<AutoTagBench.Line> all = AutoTagBench.lines(original, output, (row, p, top, foot) -> running(row));
            return all.stream().filter(this::counts).collect(Collectors.toList());
        }
    }

    /** Whether {@code page} is in a list such as "1-12", "2-" or "1,3,5-7". */
    static boolean onPage(String spec, int page) {
        for (String part : spec.split(",")) {
            String[] ends = part.trim().split("-", -1);
            int from = Integer.parseInt(ends[0].trim());
            int to = ends.length == 1 ? from : ends[1].isBlank() ? Integer.MAX_VALUE : Integer.parseInt(ends[1].trim());
            if (page >= from && page <= to) return true;
        }
        return false;
    }

    static String sha256(File f) throws Exception {
        MessageDigest md = MessageDigest.getInstance("SHA-256");
        try (InputStream in = Files.newInputStream(f.toPath())) {
            byte[] buf = new byte[1 << 16];
            for (int n; (n = in.read(buf)) > 0; ) md.update(buf, 0, n);
        }
        return HexFormat.of().formatHex(md.digest());
    }

    /** The label files of a set folder, by name, and its title. */
    private static List<Labels> set(File dir) throws Exception {
        List<Labels> out = new ArrayList<>();
        File[] files = dir.listFiles((d, n) -> n.endsWith(".json") && !n.equals("_set.json"));
        if (files == null) return out;
        java.util.Arrays.sort(files);
        for (File f : files) out.add(new Labels(f, dir.getName()));
        return out;
    }

    private static String title(File dir) throws Exception {
        File f = new File(dir, "_set.json");
        return f.isFile() ? Json.MAPPER.readTree(f).path("title").asText(dir.getName()) : dir.getName();
    }

    static void main(String[] args) throws Exception {
        List<String> rest = new ArrayList<>(List.of(args).subList(1, args.length));
        switch (args[0]) {
            case "--labelled": {
                File out = new File(rest.remove(0));
                File untagged = null;
                boolean faults = false;
                while (!rest.isEmpty() && rest.get(0).startsWith("--")) {
                    String o = rest.remove(0);
                    if (o.equals("--untagged")) untagged = new File(rest.remove(0));
                    else if (o.equals("--faults")) faults = true;
                    else throw new IllegalArgumentException("unknown option " + o);
                }
                measure(out, untagged, faults, rest);
                break;
            }
            case "--changes": {
                File before = new File(rest.remove(0)), after = new File(rest.remove(0));
                changes(before, after, rest);
                break;
            }
            case "--lines":
                dump(new File(rest.get(0)));
                break;
            default:
                throw new IllegalArgumentException("unknown mode " + args[0]);
        }
    }

    /** Per set: {content lines, made artifacts, running lines, left as content, headings, kept, documents, tagging ms, headings made artifacts}. */
    private static void measure(File outDir, File untaggedDir, boolean faults, List<String> sets) throws Exception {
        Dispatcher engine = new Dispatcher(Methods.all());
        boolean warm = false;
        for (String s : sets) {
            File dir = new File(s);
            List<Labels> docs = set(dir);
            System.out.println();
            System.out.println(title(dir) + " (" + docs.size() + " documents):");
            long[] sum = new long[9];
            List<String> notes = new ArrayList<>();
            for (Labels doc : docs) {
                if (doc.skip != null) {
                    System.out.println("  " + doc.name + ": skipped, " + doc.skip);
                    continue;
                }
                File out = new File(outDir, doc.set + "/" + doc.name + "-tagged.pdf");
                out.getParentFile().mkdirs();
                if (untaggedDir != null) {
                    Files.copy(doc.pdf.toPath(), untaggedDir.toPath().resolve("labelled-" + doc.set + "-" + doc.name + ".pdf"), StandardCopyOption.REPLACE_EXISTING);
                }
                if (!warm) {
                    // the first request loads the engine's classes: not counted
                    tag(engine, doc.pdf, out);
                    warm = true;
                }
                long t0 = System.nanoTime();
                boolean ok = tag(engine, doc.pdf, out);
                long ms = (System.nanoTime() - t0) / 1_000_000;
                if (!ok) {
                    System.out.println("  " + doc.name + ": vectorAutoTag failed");
                    continue;
                }
                long[] m = new long[9];
                List<String> wrong = new ArrayList<>();
                try (PDDocument a = PdfFiles.open(doc.pdf.getPath()); PDDocument b = PdfFiles.open(out.getPath())) {
                    List<List<AutoTagBench.Mark>> marks = AutoTagBench.marks(b);
                    for (AutoTagBench.Line l : doc.lines(a, b)) {
                        m[l.running ? 2 : 0]++;
                        if (l.moved()) {
                            m[l.running ? 3 : 1]++;
                            wrong.add(String.format(Locale.ROOT, "p%d %s: \"%s\"", l.page, l.running ? "header or footer left as content" : "content made an artifact", clip(l.text)));
                        }
                        if (doc.heading(l)) {
                            m[4]++;
                            List<AutoTagBench.Mark> page = marks.get(l.page - 1);
                            if (l.paints.stream().allMatch(k -> k < page.size() && page.get(k).type != null && page.get(k).type.startsWith("H"))) m[5]++;
                            else {
                                if (l.artifactsAfter > 0) m[8]++;
                                wrong.add(String.format(Locale.ROOT, "p%d heading %s: \"%s\"", l.page, l.artifactsAfter > 0 ? "made an artifact" : "not a heading", clip(l.text)));
                            }
                        }
                    }
                    m[6] = 1;
                    m[7] = ms;
                    System.out.printf(Locale.ROOT, "  %-34s %3d pages: content made artifacts %d of %d; headers and footers left as content %d of %d; headings kept %d of %d%n",
                            doc.name, a.getNumberOfPages(), m[1], m[0], m[3], m[2], m[5], m[4]);
                }
                for (int k = 0; k < m.length; k++) sum[k] += m[k];
                if (faults && !wrong.isEmpty()) {
                    notes.add(doc.name + ":");
                    for (int k = 0; k < wrong.size() && k < 15; k++) notes.add("  " + wrong.get(k));
                    if (wrong.size() > 15) notes.add("  and " + (wrong.size() - 15) + " more");
                }
            }
            System.out.printf(Locale.ROOT, "  content lines made artifacts: %d of %d%n", sum[1], sum[0]);
            System.out.printf(Locale.ROOT, "  header and footer lines left as content: %d of %d (%s)%n", sum[3], sum[2],
                    sum[2] == 0 ? "-" : String.format(Locale.ROOT, "%.1f%%", 100.0 * sum[3] / sum[2]));
            System.out.printf(Locale.ROOT, "  headings kept: %d of %d (lost: %d made artifacts, %d tagged as something else)%n", sum[5], sum[4], sum[8],
                    sum[4] - sum[5] - sum[8]);
            System.out.printf(Locale.ROOT, "  time per document (vectorAutoTag): %d ms%n", sum[6] == 0 ? 0 : sum[7] / sum[6]);
            if (!notes.isEmpty()) {
                System.out.println("  lines marked wrong:");
                for (String n : notes) System.out.println("    " + n);
            }
        }
    }

    private static boolean tag(Dispatcher engine, File in, File out) throws Exception {
        ObjectNode p = Json.object();
        p.put("flavour", "ua1");
        p.put("inputPath", in.getPath());
        p.put("outputPath", out.getPath());
        p.put("language", "en-US");
        p.put("layoutMode", "auto");
        return AutoTagBench.call(engine, "vectorAutoTag", p) != null;
    }

    /** Per set and document, the lines whose marking differs between the outputs of two runs. */
    private static void changes(File before, File after, List<String> sets) throws Exception {
        for (String s : sets) {
            File dir = new File(s);
            System.out.println();
            System.out.println(title(dir) + ", lines marked differently (before → after):");
            int changed = 0;
            for (Labels doc : set(dir)) {
                File b = new File(before, doc.set + "/" + doc.name + "-tagged.pdf"), a = new File(after, doc.set + "/" + doc.name + "-tagged.pdf");
                if (doc.skip != null || !b.isFile() || !a.isFile()) continue;
                List<String> out = new ArrayList<>();
                try (PDDocument o = PdfFiles.open(doc.pdf.getPath()); PDDocument x = PdfFiles.open(b.getPath()); PDDocument y = PdfFiles.open(a.getPath())) {
                    List<AutoTagBench.Line> was = doc.lines(o, x), is = doc.lines(o, y);
                    for (int k = 0; k < was.size() && k < is.size(); k++) {
                        AutoTagBench.Line l = was.get(k), n = is.get(k);
                        if (l.after().equals(n.after())) continue;
                        String what = l.running ? "header or footer" : doc.heading(l) ? "heading" : "content";
                        out.add(String.format(Locale.ROOT, "p%d %s \"%s\": %s → %s", l.page, what, clip(l.text), l.after(), n.after()));
                    }
                }
                if (out.isEmpty()) continue;
                changed += out.size();
                System.out.println("  " + doc.name + ":");
                for (String line : out) System.out.println("    " + line);
            }
            if (changed == 0) System.out.println("  none");
        }
    }

    /**
     * Prints the lines of a document (a PDF, or a label file with its labels): page, top and foot in points from the
     * top, R (header or footer), H (heading) or -, text, and the font of its first painting.
     */
    private static void dump(File f) throws Exception {
        Labels labels = f.getName().endsWith(".json") ? new Labels(f, f.getParentFile().getName()) : null;
        File pdf = labels == null ? f : labels.pdf;
        if (labels != null && labels.skip != null) System.out.println("(" + labels.skip + ")");
        try (PDDocument d = PdfFiles.open(pdf.getPath())) {
            List<AutoTagBench.Line> lines = labels == null ? AutoTagBench.lines(d, null, (row, p, top, foot) -> false) : labels.lines(d, null);
            for (AutoTagBench.Line l : lines) {
                String mark = l.running ? "R" : labels != null && labels.heading(l) ? "H" : "-";
                System.out.printf(Locale.ROOT, "%3d %6.1f %6.1f %s %s  [%s]%n", l.page, l.top, l.foot, mark, l.text, l.font);
            }
        }
    }

    private static String clip(String s) {
        return s.length() > 90 ? s.substring(0, 87) + "..." : s;
    }
}
