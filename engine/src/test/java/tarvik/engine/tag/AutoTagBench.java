package tarvik.engine.tag;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import tarvik.engine.Dispatcher;
import tarvik.engine.Json;
import tarvik.engine.Methods;
import tarvik.engine.edit.EditDocument;
import tarvik.engine.fixtures.LayoutDocs;
import tarvik.engine.pdf.ContentScanner;
import tarvik.engine.pdf.PdfFiles;
import tarvik.engine.pdf.StructTree;

/**
 * Benchmark (not a test) of the vector auto-tagging against documents whose
 * tags are known: generated well-tagged documents and the tagged pass files
 * of a corpus. Each is stripped of its structure (an untagged copy with the
 * same content), tagged by "vectorAutoTag", and compared with the original:
 *
 * <ul>
 * <li>recovered share per structure type: an original heading, paragraph,
 *     list item, figure or table cell counts as recovered when most of its
 *     content (text weighted by characters) lies in an element of the same
 *     type in the output (headings: any heading, and on a line of their own,
 *     the same level; cells: TH or TD; what lies in a list item, table cell
 *     or figure counts for that, not for a paragraph inside it);</li>
 * <li>made where the original has none: figures and table cells of the
 *     output whose content (weighted as above) was mostly no figure or no
 *     table cell in the original (a drawing taken for a table, a paragraph
 *     taken for a figure);</li>
 * <li>reading order: Kendall's tau-b between the original and the output
 *     reading order of the text runs tagged in both;</li>
 * <li>failed rules (ua1) of the untagged copy and of the output.</li>
 * </ul>
 *
 * <pre>java -cp … tarvik.engine.tag.AutoTagBench [CORPUS_FOLDER [STRIPPED_OUT_FOLDER]]</pre>
 *
 * ({@code --text-block …}: typeset documents against their text block; {@code --labelled …}, {@code --changes …},
 * {@code --lines …}: the labelled sets, {@link LabelledSets}.)
 *
 * The untagged copies are written to STRIPPED_OUT_FOLDER (when given) for a
 * rendering check with PDFium through tarvik-cmd.
 */
public final class AutoTagBench {
    private AutoTagBench() {}

    static final String[] TYPES = {"heading", "(its level)", "paragraph", "list item", "figure", "table cell"};

    /** Totals over a set of documents. */
    static final class Totals {
        final Map<String, int[]> byType = new LinkedHashMap<>(); // {recovered, total}
        double tauSum;
        int tauDocs, docs, failures, rulesOriginal, rulesBefore, rulesAfter;
        /** Figures and table cells of the outputs whose content was mostly something else in the original. */
        int falseFigures, falseCells;
        final List<String> notes = new ArrayList<>();
        /** Rules the output fails and the original did not, with the number of documents. */
        final Map<String, Integer> newRules = new java.util.TreeMap<>();

        Totals() {
            for (String t : TYPES) byType.put(t, new int[2]);
        }
    }

    public static void main(String[] args) throws Exception {
        if (args.length > 0 && args[0].equals("--text-block")) {
            textBlocks(args);
            return;
        }
        if (args.length > 0 && List.of("--labelled", "--changes", "--lines").contains(args[0])) {
            LabelledSets.main(args);
            return;
        }
        Path corpus = Path.of(args.length > 0 ? args[0] : "qa/corpus/verapdf-corpus");
        Path stripped = args.length > 1 ? Path.of(args[1]) : null;
        Path work = Files.createTempDirectory("autotag-bench");
        Dispatcher engine = new Dispatcher(Methods.all());
        try {
            List<File> generated = List.of(LayoutDocs.report(work.toFile(), true), LayoutDocs.twoColumns(work.toFile(), true),
                    LayoutDocs.columnTable(work.toFile(), true), LayoutDocs.lists(work.toFile(), true),
                    LayoutDocs.longReport(work.toFile(), true));
            // figures drawn with paths (a diagram of circles and arrows, beside a column of text too)
            List<File> drawings = List.of(LayoutDocs.diagram(work.toFile(), true), LayoutDocs.diagramBesideText(work.toFile(), true));
            // two columns of prose whose lines stand level, a chart in one of them (not a table of line pairs),
            // the columns 56 points apart and 10 (as LaTeX sets them)
            List<File> prose = List.of(LayoutDocs.proseColumns(work.toFile(), true, false),
                    LayoutDocs.proseColumns(work.toFile(), true, true), LayoutDocs.proseColumns(work.toFile(), true, true, 10));
            // figures included from other PDFs as typesetters include them: Form XObjects drawn with one
            // q cm /Fx Do Q (a plot of paths, an image and labels; nested; reused; with marked content inside;
            // a photograph with labels), beside a typeset paragraph included the same way, an ornament, a logo
            List<File> included = new ArrayList<>(List.of(LayoutDocs.includedPaper(work.toFile(), true), LayoutDocs.includedLogo(work.toFile(), true)));
            for (tarvik.engine.fixtures.LayoutDoc.FormContent what : tarvik.engine.fixtures.LayoutDoc.FormContent.values()) {
                included.add(LayoutDocs.includedForm(work.toFile(), true, what));
            }
            List<File> corpusFiles = new ArrayList<>();
            if (Files.isDirectory(corpus)) {
                try (Stream<Path> s = Files.walk(corpus)) {
                    for (Path p : s.filter(p -> p.getFileName().toString().toLowerCase(Locale.ROOT).endsWith(".pdf")
                            && p.getFileName().toString().contains("pass")).sorted().collect(Collectors.toList())) {
                        if (tagged(p.toFile())) corpusFiles.add(p.toFile());
                    }
                }
            }
            Totals gen = new Totals(), drw = new Totals(), prs = new Totals(), inc = new Totals(), cor = new Totals();
            int i = 0;
            for (File f : generated) run(engine, f, work, stripped, "gen" + i++, gen, true);
            for (File f : drawings) run(engine, f, work, stripped, "drawing" + i++, drw, true);
            for (File f : prose) run(engine, f, work, stripped, "prose" + i++, prs, true);
            for (File f : included) run(engine, f, work, stripped, "included" + i++, inc, true);
            for (File f : corpusFiles) run(engine, f, work, stripped, "corpus" + i++, cor, false);
            print("generated documents (" + gen.docs + ")", gen);
            print("generated pages with vector-drawn figures (" + drw.docs + ")", drw);
            print("generated two-column prose pages with a chart (" + prs.docs + ")", prs);
            print("generated pages with figures included as forms (" + inc.docs + ")", inc);
            print("corpus pass files with tags (" + cor.docs + ")", cor);
            shortfalls("Generated documents, shortfalls:", gen);
            shortfalls("Pages with vector-drawn figures, shortfalls:", drw);
            shortfalls("Two-column prose pages, shortfalls:", prs);
            shortfalls("Pages with figures included as forms, shortfalls:", inc);
            pagesAsForms(engine, work, stripped);
            runningContent(engine, work, stripped);
            repeats(engine, work, stripped);
            if (!cor.notes.isEmpty()) {
                System.out.println();
                System.out.println("Corpus files where a type was recovered below 50%, or the reading order differs:");
                for (String n : cor.notes) System.out.println("  " + n);
            }
        } finally {
            try (Stream<Path> s = Files.walk(work)) {
                s.sorted((p, q) -> q.getNameCount() - p.getNameCount()).forEach(p -> p.toFile().delete());
            }
        }
    }

    /**
     * Generated documents whose pages are drawn through forms ({@link tarvik.engine.fixtures.FormPages}: one
     * page per sheet scaled to 94%, two pages turned on a sheet, each page over a letterhead drawn on every
     * page, each page inside a form inside a form behind a clip), each set scored beside the same
     * documents drawn directly: the scores should be the same.
     */
    private static void pagesAsForms(Dispatcher engine, Path work, Path stripped) throws Exception {
        List<File> docs = List.of(LayoutDocs.report(work.toFile(), true), LayoutDocs.twoColumns(work.toFile(), true),
                LayoutDocs.columnTable(work.toFile(), true), LayoutDocs.lists(work.toFile(), true), LayoutDocs.longReport(work.toFile(), true),
                LayoutDocs.diagram(work.toFile(), true), LayoutDocs.includedPaper(work.toFile(), true));
        Totals direct = new Totals();
        int i = 0;
        for (File f : docs) run(engine, f, work, stripped, "direct" + i++, direct, false);
        print("the same pages drawn directly (" + direct.docs + ")", direct);
        for (tarvik.engine.fixtures.FormPages.Layout how : tarvik.engine.fixtures.FormPages.Layout.values()) {
            Totals t = new Totals();
            for (File f : docs) {
                File drawn = work.resolve(how.name().toLowerCase(Locale.ROOT) + "-" + f.getName()).toFile();
                tarvik.engine.fixtures.FormPages.of(f, drawn, how);
                run(engine, drawn, work, stripped, "forms" + i++, t, false);
            }
            print("pages drawn through forms, " + how.name().toLowerCase(Locale.ROOT).replace('_', ' ') + " (" + t.docs + ")", t);
            shortfalls("Pages drawn through forms (" + how.name().toLowerCase(Locale.ROOT).replace('_', ' ') + "), shortfalls:", t);
        }
        shortfalls("The same pages drawn directly, shortfalls:", direct);
    }

    /**
     * The set of pages with what documents repeat or set in their text:
     * running heads as typesetters set them (naming the section beside the
     * page number, mirrored, or as one text, across the edge of the top
     * eighth), a picture in the margin of every page (one image, or a copy on
     * every page), labels set over a picture, a rule, an icon and a bar set in
     * lines of paragraphs, a catalogue of one product a page whose
     * headings, table header rows and pictures repeat in the body, a report
     * whose title repeats its running header in its own size one inch below
     * the top of the page, a book whose chapter titles stand under running
     * heads of the same words, and a logo in the margin of every page, drawn
     * directly and with the pages placed through forms (each way {@link
     * tarvik.engine.fixtures.FormPages} places them). Besides the usual
     * figures, it prints how many paintings the original marks as artifacts
     * came out as content, and the other way round.
     */
    private static void runningContent(Dispatcher engine, Path work, Path stripped) throws Exception {
        File dir = work.resolve("running").toFile();
        dir.mkdirs();
        List<File> docs = new ArrayList<>();
        for (boolean tagged : new boolean[] {true, false}) {
            docs.addAll(List.of(LayoutDocs.marginPicture(dir, tagged, false), LayoutDocs.marginPicture(dir, tagged, true)));
            for (tarvik.engine.fixtures.LayoutDoc.HeadStyle style : tarvik.engine.fixtures.LayoutDoc.HeadStyle.values()) {
                docs.add(LayoutDocs.typesetHeads(dir, tagged, style));
            }
            docs.addAll(List.of(LayoutDocs.labelledPicture(dir, tagged), LayoutDocs.inlineMarks(dir, tagged), LayoutDocs.catalogue(dir, tagged)));
            docs.addAll(List.of(LayoutDocs.titledReport(dir, tagged), LayoutDocs.chapters(dir, tagged)));
            File logo = LayoutDocs.marginLogo(dir, tagged);
            docs.add(logo);
            for (tarvik.engine.fixtures.FormPages.Layout how : tarvik.engine.fixtures.FormPages.Layout.values()) {
                File placed = new File(dir, how.name().toLowerCase(Locale.ROOT) + "-" + logo.getName());
                docs.add(tarvik.engine.fixtures.FormPages.of(logo, placed, how));
            }
        }
        Totals t = new Totals();
        int[] moved = new int[2];
        int half = docs.size() / 2;
        for (int i = 0; i < half; i++) {
            File f = docs.get(i);
            String name = "running" + i;
            // the untagged variant has the same content, and its running content is not marked as artifacts
            run(engine, f, docs.get(half + i), work, stripped, name, t, true);
            File out = work.resolve(name + "-tagged.pdf").toFile();
            if (!out.isFile()) continue;
            int[] m = artifactsMoved(f, out);
            moved[0] += m[0];
            moved[1] += m[1];
            if (m[0] + m[1] > 0) t.notes.add(f.getName() + ": " + m[0] + " artifacts tagged as content, " + m[1] + " paintings of content made artifacts");
        }
        print("generated pages with running heads, margin pictures (inside placed pages too), titles in a running head's words, labels over a"
                + " picture, marks in a line (" + t.docs + ")", t);
        System.out.printf(Locale.ROOT, "  paintings the original marks as artifacts, tagged as content: %d; content made artifacts: %d%n", moved[0], moved[1]);
        shortfalls("Running heads, margin pictures, labels and marks in a line, shortfalls:", t);
    }

    /**
     * The set of documents whose content repeats from page to page the way
     * running content does, and whose running content stands where the
     * bands do not reach: chapter headings that differ only by their number
     * at the top of narrow-margin pages (and parts of a merged document),
     * per-page invoices, a long table in small margins, certificates with a
     * large title on every page, the numbered lines of a form, one-line pages
     * that differ by a number or name the page, and a running header right
     * above a cover title. Besides the usual figures, it prints the lines
     * of text (painted on one baseline) of the original's content made
     * artifacts, and those of its running content left as content.
     */
    private static void repeats(Dispatcher engine, Path work, Path stripped) throws Exception {
        File tagged = work.resolve("repeats-tagged").toFile(), untagged = work.resolve("repeats-untagged").toFile();
        tagged.mkdirs();
        untagged.mkdirs();
        Totals t = new Totals();
        int[] lines = new int[4];
        int i = 0;
        for (RunningContentTest.Repeats what : RunningContentTest.Repeats.values()) {
            File f = what.write(tagged, true);
            String name = "repeats" + i++;
            run(engine, f, what.write(untagged, false), work, stripped, name, t, true);
            File out = work.resolve(name + "-tagged.pdf").toFile();
            if (!out.isFile()) continue;
            int[] m = linesMoved(f, out, null);
            for (int k = 0; k < 4; k++) lines[k] += m[k];
            if (m[1] + m[3] > 0) t.notes.add(f.getName() + ": " + m[1] + " lines of content made artifacts, " + m[3] + " lines of running content left as content");
        }
        print("generated documents whose content repeats as running content does (numbered chapter heads, invoices, a long table, certificates,"
                + " a form, one-line pages, a header over a title) (" + t.docs + ")", t);
        System.out.printf(Locale.ROOT, "  lines of content made artifacts: %d of %d; header and footer lines left as content: %d of %d (%s)%n",
                lines[1], lines[0], lines[3], lines[2], lines[2] == 0 ? "-" : String.format(Locale.ROOT, "%.1f%%", 100.0 * lines[3] / lines[2]));
        shortfalls("Content that repeats as running content does, shortfalls:", t);
    }

    /**
     * {lines of content, of them made artifacts, lines of running content, of them left as content} of the
     * output ({@link #lines}): each line is running content when the original marks its text as an artifact, or
     * with {@code block} ({top, bottom} of the text block, in points below the top of the page) when it stands
     * above or below that block.
     */
    static int[] linesMoved(File original, File output, double[] block) throws Exception {
        int[] out = new int[4];
        try (PDDocument a = PdfFiles.open(original.getPath()); PDDocument b = PdfFiles.open(output.getPath())) {
            for (Line l : lines(a, b, (row, p, top, foot) -> block == null ? p.mark.artifact : foot < block[0] || top > block[1])) {
                out[l.running ? 2 : 0]++;
                if (l.moved()) out[l.running ? 3 : 1]++;
            }
        }
        return out;
    }

    /** Says whether a text painting of a row is running content: by the row (its text and bands) or by the painting itself. */
    interface RunningTest {
        /** {@code top} and {@code foot}: the painting's bounds, in points below the top of the page. */
        boolean running(Line row, ContentScanner.Paint p, double top, double foot);
    }

    /**
     * A line of text: the text paintings of one page whose bounds end on one baseline (their feet within 2
     * points), those of running content and those of content apart. Its text is theirs from left to right.
     */
    static final class Line {
        int page;
        double top = Double.MAX_VALUE, foot, pageHeight;
        String text = "";
        /** The font and size of its first painting from the left, as "Name 10.0". */
        String font = "";
        boolean running;
        /** Indices of its paintings in the page's scan, and how many of them the output marks as artifacts. */
        final List<Integer> paints = new ArrayList<>();
        int artifactsAfter;

        /** Made an artifact when any of its text is (content), left as content when any of its text is (running). */
        boolean moved() {
            return running ? artifactsAfter < paints.size() : artifactsAfter > 0;
        }

        /** "artifact", "content" or "partly artifact" in the output. */
        String after() {
            return artifactsAfter == 0 ? "content" : artifactsAfter == paints.size() ? "artifact" : "partly artifact";
        }
    }

    /**
     * The lines of text of {@code original}, page by page from the top as the page is shown (turned by its
     * /Rotate), each with what {@code output} (the same paintings in the same order, tagged) marks as artifacts;
     * {@code output} null: of the original alone.
     */
    static List<Line> lines(PDDocument original, PDDocument output, RunningTest test) {
        List<Line> out = new ArrayList<>();
        for (int p = 0; p < original.getNumberOfPages() && (output == null || p < output.getNumberOfPages()); p++) {
            PDPage page = (output == null ? original : output).getPage(p);
            List<ContentScanner.Paint> x = ContentScanner.scan(original.getPage(p)).paints;
            List<ContentScanner.Paint> y = output == null ? x : ContentScanner.scan(output.getPage(p)).paints;
            Map<Integer, double[]> shown = new HashMap<>();
            Map<Long, List<Integer>> rows = new java.util.TreeMap<>();
            for (int k = 0; k < x.size() && k < y.size(); k++) {
                ContentScanner.Paint o = x.get(k);
                if (o.kind != ContentScanner.Kind.TEXT || !o.hasBounds() || o.text.toString().isBlank()) continue;
                double[] box = shown(page, o);
                shown.put(k, box);
                rows.computeIfAbsent(Math.round(box[3] / 2) * 2, r -> new ArrayList<>()).add(k);
            }
            double h = page.getRotation() % 180 == 0 ? page.getMediaBox().getHeight() : page.getMediaBox().getWidth();
            for (List<Integer> ks : rows.values()) {
                Line row = line(p + 1, h, false, ks, x, shown);
                List<Integer> running = new ArrayList<>(), content = new ArrayList<>();
                for (int k : ks) (test.running(row, x.get(k), shown.get(k)[1], shown.get(k)[3]) ? running : content).add(k);
                for (Line l : new Line[] {content.isEmpty() ? null : line(p + 1, h, false, content, x, shown),
                        running.isEmpty() ? null : line(p + 1, h, true, running, x, shown)}) {
                    if (l == null) continue;
                    for (int k : l.paints) if (y.get(k).mark.artifact) l.artifactsAfter++;
                    out.add(l);
                }
            }
        }
        return out;
    }

    /** {left, top, right, foot} of a painting as its page is shown, in points from the shown page's top left corner. */
    private static double[] shown(PDPage page, ContentScanner.Paint o) {
        org.apache.pdfbox.pdmodel.common.PDRectangle mb = page.getMediaBox();
        double x0 = o.x0 - mb.getLowerLeftX(), x1 = o.x1 - mb.getLowerLeftX(), y0 = o.y0 - mb.getLowerLeftY(), y1 = o.y1 - mb.getLowerLeftY();
        double w = mb.getWidth(), h = mb.getHeight();
        switch (((page.getRotation() % 360) + 360) % 360) {
            case 90: return new double[] {y0, x0, y1, x1};
            case 180: return new double[] {w - x1, y0, w - x0, y1};
            case 270: return new double[] {h - y1, w - x1, h - y0, w - x0};
            default: return new double[] {x0, h - y1, x1, h - y0};
        }
    }

    /**
     * The line of paintings {@code ks}: its bounds, and its text from left to right, a space where a gap wider than
     * a fifth of the font's size parts two paintings.
     */
    private static Line line(int page, double pageHeight, boolean running, List<Integer> ks, List<ContentScanner.Paint> paints, Map<Integer, double[]> shown) {
        Line l = new Line();
        l.page = page;
        l.pageHeight = pageHeight;
        l.running = running;
        l.paints.addAll(ks);
        List<Integer> byX = new ArrayList<>(ks);
        byX.sort((i, j) -> Double.compare(shown.get(i)[0], shown.get(j)[0]));
        StringBuilder text = new StringBuilder();
        double right = Double.NEGATIVE_INFINITY;
        for (int k : byX) {
            double[] b = shown.get(k);
            if (text.length() > 0 && b[0] - right > Math.max(1, paints.get(k).fontSize) / 5) text.append(' ');
            else if (text.length() == 0 && paints.get(k).font != null) {
                l.font = paints.get(k).font.getName() + String.format(Locale.ROOT, " %.1f", paints.get(k).fontSize);
            }
            text.append(paints.get(k).text);
            right = Math.max(right, b[2]);
            l.top = Math.min(l.top, b[1]);
            l.foot = Math.max(l.foot, b[3]);
        }
        l.text = text.toString().replaceAll("\\s+", " ").trim();
        return l;
    }

    /**
     * {@code --text-block TOP BOTTOM ORIGINAL OUTPUT …}: for typeset documents whose text block stands from TOP to
     * BOTTOM points below the top of the page, prints per pair and in total the lines of content made artifacts and
     * the header and footer lines (above and below the block) left as content ({@link #linesMoved}).
     */
    private static void textBlocks(String[] args) throws Exception {
        int[] sum = new int[4];
        for (int i = 1; i + 3 < args.length; i += 4) {
            int[] m = linesMoved(new File(args[i + 2]), new File(args[i + 3]), new double[] {Double.parseDouble(args[i]), Double.parseDouble(args[i + 1])});
            for (int k = 0; k < 4; k++) sum[k] += m[k];
            System.out.printf(Locale.ROOT, "    %-14s content made artifacts %d of %d; header and footer lines left as content %d of %d%n",
                    new File(args[i + 2]).getName(), m[1], m[0], m[3], m[2]);
        }
        System.out.printf(Locale.ROOT, "    %-14s content made artifacts %d of %d; header and footer lines left as content %d of %d (%s)%n", "all", sum[1], sum[0],
                sum[3], sum[2], sum[2] == 0 ? "-" : String.format(Locale.ROOT, "%.1f%%", 100.0 * sum[3] / sum[2]));
    }

    /** {artifacts of the original that are content in the output, content of the original that is an artifact in the output}, in paintings. */
    private static int[] artifactsMoved(File original, File output) throws Exception {
        int[] out = new int[2];
        try (PDDocument a = PdfFiles.open(original.getPath()); PDDocument b = PdfFiles.open(output.getPath())) {
            for (int p = 0; p < a.getNumberOfPages() && p < b.getNumberOfPages(); p++) {
                List<ContentScanner.Paint> x = ContentScanner.scan(a.getPage(p)).paints, y = ContentScanner.scan(b.getPage(p)).paints;
                for (int k = 0; k < x.size() && k < y.size(); k++) {
                    if (x.get(k).mark.artifact && y.get(k).mark.mcid >= 0) out[0]++;
                    if (x.get(k).mark.mcid >= 0 && y.get(k).mark.artifact) out[1]++;
                }
            }
        }
        return out;
    }

    private static void shortfalls(String title, Totals t) {
        if (t.notes.isEmpty()) return;
        System.out.println();
        System.out.println(title);
        for (String n : t.notes) System.out.println("  " + n);
    }

    private static boolean tagged(File f) {
        try (PDDocument d = PdfFiles.open(f.getPath())) {
            return !d.isEncrypted() && d.getDocumentCatalog().getCOSObject().getDictionaryObject(COSName.STRUCT_TREE_ROOT) instanceof COSDictionary;
        } catch (Exception e) {
            return false;
        }
    }

    private static void run(Dispatcher engine, File original, Path work, Path strippedDir, String name, Totals t, boolean verbose) {
        run(engine, original, null, work, strippedDir, name, t, verbose);
    }

    /**
     * {@link #run(Dispatcher, File, Path, Path, String, Totals, boolean)} tagging {@code untagged}, when given, in
     * place of the original stripped of its structure: a copy with the same content and no marked content at all
     * (stripping keeps the original's artifacts marked, and so tells the tagging what they are).
     */
    private static void run(Dispatcher engine, File original, File untagged, Path work, Path strippedDir, String name, Totals t, boolean verbose) {
        try {
            File bare = work.resolve(name + "-untagged.pdf").toFile();
            File out = work.resolve(name + "-tagged.pdf").toFile();
            String lang = untagged == null ? strip(original, bare) : "en-US";
            if (untagged != null) Files.copy(untagged.toPath(), bare.toPath());
            if (strippedDir != null) Files.copy(bare.toPath(), strippedDir.resolve(name + "-" + original.getName().replace(' ', '_')));
            ObjectNode p = Json.object();
            p.put("flavour", "ua1");
            p.put("inputPath", bare.getPath());
            p.put("outputPath", out.getPath());
            p.put("language", lang);
            p.put("layoutMode", "auto");
            JsonNode r = call(engine, "vectorAutoTag", p);
            if (r == null) {
                t.failures++;
                t.notes.add(original.getName() + ": vectorAutoTag failed");
                return;
            }
            t.docs++;
            List<String> orig = failedRules(engine, original), after = failedRules(engine, out);
            t.rulesOriginal += orig.size();
            t.rulesBefore += failedRules(engine, bare).size();
            t.rulesAfter += after.size();
            for (String id : after) if (!orig.contains(id)) t.newRules.merge(id, 1, Integer::sum);
            Map<String, int[]> mine = compare(original, out, t);
            for (Map.Entry<String, int[]> e : mine.entrySet()) {
                int[] sum = t.byType.get(e.getKey());
                sum[0] += e.getValue()[0];
                sum[1] += e.getValue()[1];
                if (e.getValue()[1] > 0 && e.getValue()[0] * 2 < e.getValue()[1]) {
                    t.notes.add(original.getName() + ": " + e.getKey() + " " + e.getValue()[0] + "/" + e.getValue()[1]);
                }
            }
            if (verbose) {
                StringBuilder sb = new StringBuilder("  " + original.getName() + ":");
                for (Map.Entry<String, int[]> e : mine.entrySet()) if (e.getValue()[1] > 0) sb.append(' ').append(e.getKey()).append(' ').append(e.getValue()[0]).append('/').append(e.getValue()[1]);
                System.out.println(sb);
            }
        } catch (Exception e) {
            t.failures++;
            t.notes.add(original.getName() + ": " + e);
        }
    }

    /** Writes the untagged copy: no StructTreeRoot, MarkInfo, MCIDs or /StructParents; returns the document's language or "en-US". */
    static String strip(File in, File out) throws Exception {
        ObjectNode p = Json.object();
        p.put("inputPath", in.getPath());
        p.put("outputPath", out.getPath());
        try (EditDocument ed = EditDocument.open(p, "strip", false)) {
            OldTags.removeAll(ed);
            COSDictionary catalog = ed.doc.getDocumentCatalog().getCOSObject();
            catalog.removeItem(COSName.MARK_INFO);
            ed.changed(catalog);
            ed.saveTo(out.getPath());
            COSBase l = catalog.getDictionaryObject(COSName.LANG);
            return l instanceof COSString && !((COSString) l).getString().isBlank() ? ((COSString) l).getString().trim() : "en-US";
        }
    }

    static JsonNode call(Dispatcher engine, String method, ObjectNode params) throws Exception {
        ObjectNode req = Json.object();
        req.put("id", "1");
        req.put("method", method);
        req.set("params", params);
        JsonNode reply = Json.MAPPER.readTree(engine.handleLine(Json.write(req)));
        if (!reply.path("ok").asBoolean(false)) {
            System.err.println(method + " " + params.path("inputPath").asText(params.path("path").asText()) + ": " + reply.path("error").asText());
            return null;
        }
        return reply.get("result");
    }

    /** The ids ("title (clause-tN)") of the rules (ua1) the file fails. */
    private static List<String> failedRules(Dispatcher engine, File f) throws Exception {
        ObjectNode p = Json.object();
        p.put("flavour", "ua1");
        p.put("path", f.getPath());
        JsonNode r = call(engine, "analyze", p);
        List<String> out = new ArrayList<>();
        if (r != null) for (JsonNode i : r.path("validation").path("issues")) out.add(i.path("title").asText() + " (" + i.path("id").asText() + ")");
        return out;
    }

    // ---------------------------------------------------------------- comparison

    /** What one text run or painting is, in a tagged document. */
    static final class Mark {
        StructTree.Node classNode;
        String type;
        int rank = -1;
        int weight;
        boolean text;
    }

    /** The class of an element for the comparison: the nearest heading, P, LI, Figure or cell at or above it. */
    static String classOf(String mapped) {
        if (mapped.equals("H") || mapped.matches("H[1-6]")) return "heading";
        switch (mapped) {
            case "P": return "paragraph";
            case "LI": return "list item";
            case "Figure": return "figure";
            case "TD": case "TH": return "table cell";
            default: return null;
        }
    }

    /** Per painting of each page in content order: its class element and its place in the reading order. */
    static List<List<Mark>> marks(PDDocument doc) {
        StructTree tree = StructTree.read(doc);
        Map<String, StructTree.Node> owner = new HashMap<>();
        Map<String, Integer> rank = new HashMap<>();
        Map<COSStream, Integer> streams = new java.util.IdentityHashMap<>();
        int[] next = {0};
        for (StructTree.Node top : tree.topLevel) walk(top, owner, rank, streams, next);
        List<List<Mark>> out = new ArrayList<>();
        int pageNo = 0;
        for (PDPage page : doc.getPages()) {
            pageNo++;
            List<Mark> ms = new ArrayList<>();
            for (ContentScanner.Paint p : ContentScanner.scan(page).paints) {
                Mark m = new Mark();
                if (p.mark.mcid >= 0) {
                    String key = key(pageNo, p.mark.stream, p.mark.mcid, streams);
                    StructTree.Node n = owner.get(key);
                    m.rank = rank.getOrDefault(key, -1);
                    // a list item, table cell or figure takes in the paragraphs inside it; else the nearest heading or paragraph
                    for (StructTree.Node c = n; c != null; c = c.parent) {
                        String cls = classOf(c.mappedTag);
                        if (cls == null) continue;
                        boolean container = !cls.equals("heading") && !cls.equals("paragraph");
                        if (m.classNode == null || container) {
                            m.classNode = c;
                            m.type = cls.equals("heading") ? (c.mappedTag.equals("H") ? "H" : c.mappedTag) : cls;
                        }
                        if (container) break;
                    }
                }
                m.weight = p.kind == ContentScanner.Kind.TEXT ? Math.max(1, p.text.toString().trim().length()) : 1;
                m.text = p.kind == ContentScanner.Kind.TEXT;
                ms.add(m);
            }
            out.add(ms);
        }
        return out;
    }

    private static String key(int page, COSStream stream, int mcid, Map<COSStream, Integer> streams) {
        if (stream == null) return "p" + page + ":" + mcid;
        return "s" + streams.computeIfAbsent(stream, s -> streams.size()) + ":" + mcid;
    }

    private static void walk(StructTree.Node n, Map<String, StructTree.Node> owner, Map<String, Integer> rank,
                             Map<COSStream, Integer> streams, int[] next) {
        for (StructTree.Kid k : n.kids) {
            if (k instanceof StructTree.McKid) {
                StructTree.McKid m = (StructTree.McKid) k;
                String key = key(m.page, m.stream, m.mcid, streams);
                owner.putIfAbsent(key, n);
                rank.putIfAbsent(key, next[0]++);
            } else if (k instanceof StructTree.Node) {
                walk((StructTree.Node) k, owner, rank, streams, next);
            }
        }
    }

    /** Recovered and total elements per type for one document; adds the document's tau to the totals. */
    private static Map<String, int[]> compare(File original, File output, Totals t) throws Exception {
        List<List<Mark>> a, b;
        try (PDDocument d = PdfFiles.open(original.getPath())) {
            a = marks(d);
        }
        try (PDDocument d = PdfFiles.open(output.getPath())) {
            b = marks(d);
        }
        Map<String, int[]> out = new LinkedHashMap<>();
        for (String ty : TYPES) out.put(ty, new int[2]);
        Map<StructTree.Node, double[]> score = new java.util.IdentityHashMap<>(); // {same-type weight, all weight}
        Map<StructTree.Node, String> typeOf = new java.util.IdentityHashMap<>();
        Map<StructTree.Node, double[]> made = new java.util.IdentityHashMap<>(); // output figure or cell: {same type, all}
        Map<StructTree.Node, String> madeType = new java.util.IdentityHashMap<>();
        List<long[]> ranks = new ArrayList<>();
        for (int pg = 0; pg < a.size() && pg < b.size(); pg++) {
            List<Mark> x = a.get(pg), y = b.get(pg);
            if (x.size() != y.size()) throw new IllegalStateException("page " + (pg + 1) + " paints differently after tagging");
            for (int i = 0; i < x.size(); i++) {
                Mark m = x.get(i), n = y.get(i);
                // within one marked-content sequence the text is read in content order
                if (m.text && m.rank >= 0 && n.rank >= 0) ranks.add(new long[] {m.rank * 1_000_000L + i, n.rank * 1_000_000L + i});
                if (n.classNode != null && (n.type.equals("figure") || n.type.equals("table cell"))) {
                    double[] s = made.computeIfAbsent(n.classNode, k -> new double[2]);
                    madeType.put(n.classNode, n.type);
                    s[1] += n.weight;
                    if (n.type.equals(m.type)) s[0] += n.weight;
                }
                if (m.classNode == null) continue;
                double[] s = score.computeIfAbsent(m.classNode, k -> new double[3]); // {same type, all, any heading}
                typeOf.put(m.classNode, m.type);
                s[1] += m.weight;
                if (n.type != null && same(m.type, n.type)) s[0] += m.weight;
                if (n.type != null && m.type.startsWith("H") && n.type.startsWith("H")) s[2] += m.weight;
            }
        }
        for (Map.Entry<StructTree.Node, double[]> e : score.entrySet()) {
            String ty = typeOf.get(e.getKey());
            boolean heading = ty.startsWith("H");
            int[] c = out.get(heading ? "heading" : ty);
            c[1]++;
            if (e.getValue()[heading ? 2 : 0] * 2 > e.getValue()[1]) c[0]++;
            if (heading) {
                // and whether the level is the original's
                int[] lv = out.get("(its level)");
                lv[1]++;
                if (e.getValue()[0] * 2 > e.getValue()[1]) lv[0]++;
            }
        }
        int falseFigures = 0, falseCells = 0;
        for (Map.Entry<StructTree.Node, double[]> e : made.entrySet()) {
            if (e.getValue()[0] * 2 > e.getValue()[1]) continue;
            if (madeType.get(e.getKey()).equals("figure")) falseFigures++;
            else falseCells++;
        }
        t.falseFigures += falseFigures;
        t.falseCells += falseCells;
        if (falseFigures + falseCells > 0) t.notes.add(original.getName() + ": made where the original has none: " + falseFigures + " figures, " + falseCells + " table cells");
        if (ranks.size() >= 2) {
            double tau = tau(ranks);
            t.tauSum += tau;
            t.tauDocs++;
            if (tau < 0.999) t.notes.add(original.getName() + ": reading order tau " + String.format(Locale.ROOT, "%.3f", tau));
        }
        return out;
    }

    private static boolean same(String a, String b) {
        return a.equals(b) || a.equals("H") && b.matches("H[1-6]") || b.equals("H") && a.matches("H[1-6]");
    }

    /** Kendall's tau-b of paired ranks (at most 3000 pairs, evenly sampled). */
    static double tau(List<long[]> pairs) {
        List<long[]> p = pairs;
        if (p.size() > 3000) {
            List<long[]> s = new ArrayList<>();
            for (int i = 0; i < 3000; i++) s.add(pairs.get((int) ((long) i * pairs.size() / 3000)));
            p = s;
        }
        long conc = 0, disc = 0, tiesA = 0, tiesB = 0;
        for (int i = 0; i < p.size(); i++) {
            for (int j = i + 1; j < p.size(); j++) {
                int da = Long.compare(p.get(i)[0], p.get(j)[0]), db = Long.compare(p.get(i)[1], p.get(j)[1]);
                if (da == 0 && db == 0) continue;
                if (da == 0) tiesA++;
                else if (db == 0) tiesB++;
                else if (da == db) conc++;
                else disc++;
            }
        }
        double n0 = (double) (conc + disc + tiesA) * (conc + disc + tiesB);
        return n0 == 0 ? 1 : (conc - disc) / Math.sqrt(n0);
    }

    private static void print(String title, Totals t) {
        System.out.println();
        System.out.println(title + (t.failures > 0 ? ", " + t.failures + " failed" : ""));
        System.out.printf(Locale.ROOT, "  %-12s %10s %8s%n", "type", "recovered", "share");
        for (Map.Entry<String, int[]> e : t.byType.entrySet()) {
            int[] c = e.getValue();
            System.out.printf(Locale.ROOT, "  %-12s %4d/%-5d %7s%n", e.getKey(), c[0], c[1], c[1] == 0 ? "-" : String.format(Locale.ROOT, "%.1f%%", 100.0 * c[0] / c[1]));
        }
        System.out.printf(Locale.ROOT, "  made where the original has none: %d figures, %d table cells%n", t.falseFigures, t.falseCells);
        System.out.printf(Locale.ROOT, "  reading order (Kendall tau-b, mean over %d documents): %s%n", t.tauDocs,
                t.tauDocs == 0 ? "-" : String.format(Locale.ROOT, "%.3f", t.tauSum / t.tauDocs));
        System.out.printf(Locale.ROOT, "  failed rules (ua1, sum): original %d, untagged copy %d, after vectorAutoTag %d%n",
                t.rulesOriginal, t.rulesBefore, t.rulesAfter);
        for (Map.Entry<String, Integer> e : t.newRules.entrySet()) {
            System.out.printf(Locale.ROOT, "    failed after tagging, not by the original: %s in %d document%s%n", e.getKey(), e.getValue(), e.getValue() == 1 ? "" : "s");
        }
    }
}
