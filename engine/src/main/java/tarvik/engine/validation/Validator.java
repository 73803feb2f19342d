package tarvik.engine.validation;

import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.File;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.TreeSet;
import org.apache.pdfbox.pdmodel.PDDocument;
import tarvik.engine.EngineException;
import tarvik.engine.Json;

/** Checks a loaded document against one validation profile. */
public final class Validator {
    /** Sample locations kept per issue (the failure count stays exact). */
    static final int MAX_LOCATIONS = 20;

    private Validator() {}

    /** The profile a "flavour" names, or an error naming the text. */
    public static String profileName(String flavour) throws EngineException {
        switch (flavour == null ? "" : flavour) {
            case "ua1": return "PDF/UA-1";
            case "ua2": return "PDF/UA-2";
            case "wcag22": return "WCAG 2.2 (Machine)";
            default: throw new EngineException("Unknown validation profile " + tarvik.engine.Shown.quoted(flavour) + " (expected ua1, ua2 or wcag22)");
        }
    }

    /** The failures of one rule. */
    static final java.util.regex.Pattern CODE = java.util.regex.Pattern.compile("(\\d\\d-\\d\\d\\d)\\|");

    static final class Result {
        final Rule rule;
        String code; // the Matterhorn condition of the first failure, when it names one
        int count;
        final List<Object[]> samples = new ArrayList<>(); // page, message, context
        final TreeSet<Integer> pages = new TreeSet<>();
        final Map<Integer, Integer> perPage = new TreeMap<>();

        Result(Rule rule) {
            this.rule = rule;
        }
    }

    static List<Result> run(Facts facts, String flavour) {
        int pageCount = facts.pageCount;
        List<Result> results = new ArrayList<>();
        for (Rule rule : Rules.forFlavour(flavour)) {
            Result res = new Result(rule);
            Rule.Sink sink = new Rule.Sink() {
                @Override
                public void fail(int page, String message, String context) {
                    // a message may name the exact Matterhorn condition: "NN-NNN|text"
                    java.util.regex.Matcher m = CODE.matcher(message);
                    if (m.lookingAt()) {
                        if (res.code == null) res.code = m.group(1);
                        message = message.substring(m.end());
                    }
                    int p = count(page, 1);
                    if (res.samples.size() < MAX_LOCATIONS) res.samples.add(new Object[] {p, message, context});
                }

                @Override
                public void extra(int page, int count) {
                    if (count > 0) count(page, count);
                }

                /** Counts {@code n} failures, on {@code page} when it is one of the document's; answers that page or 0. */
                private int count(int page, int n) {
                    res.count += n;
                    int p = page >= 1 && page <= pageCount ? page : 0;
                    if (p > 0) {
                        res.pages.add(p);
                        res.perPage.merge(p, n, Integer::sum);
                    }
                    return p;
                }
            };
            try {
                rule.check.run(facts, sink);
            } catch (RuntimeException e) {
                // a check that trips over a malformed object reports what it found so far
                System.err.println("tarvik-engine: rule " + rule + " stopped: " + e);
            }
            results.add(res);
        }
        return results;
    }

    /**
     * The fix category of an automatically fixable rule whose repair the document does not allow,
     * or null when the repair can be made. The repairs never claim what the document is not: MarkInfo
     * /Marked and the PDF/UA identification need a structure tree (an untagged document needs
     * tagging first), and the identification must name a part the file's PDF version can meet
     * (PDF/UA-1 is PDF 1.x, PDF/UA-2 is PDF 2.0).
     */
    static String blockedRepair(Rule rule, Facts f, String flavour) {
        boolean claim = rule.clause().equals("5") || rule.id().equals("6.2-t1");
        if (!claim) return null;
        if (!f.hasStructTree) return Rule.TIER2_VISUAL;
        if (rule.clause().equals("5") && !partFits(targetPart(flavour), f.version())) return Rule.SOURCE_REQUIRED;
        return null;
    }

    /** The PDF/UA part a flavour claims: "2" for "ua2", else "1". */
    public static String targetPart(String flavour) {
        return "ua2".equals(flavour) ? "2" : "1";
    }

    /** Whether a file of PDF version {@code version} can conform to PDF/UA part {@code part}. */
    public static boolean partFits(String part, float version) {
        return "2".equals(part) ? version >= 2.0f : version < 2.0f;
    }

    /**
     * The validation report of {@code doc} under {@code flavour}. {@code file} is the file the
     * document was loaded from (its header line is checked); null when there is none.
     */
    public static ObjectNode validate(PDDocument doc, File file, String flavour) throws EngineException {
        Pass pass = pass(doc, file, flavour);
        int i = 0;
        tarvik.engine.pdf.ContentBudget budget = tarvik.engine.pdf.ContentBudget.of(doc);
        try {
            for (org.apache.pdfbox.pdmodel.PDPage p : doc.getPages()) {
                int index = i++;
                pass.done(p, index, tarvik.engine.pdf.ContentScanner.scan(p, budget, pass.listener(p, index)));
            }
        } catch (RuntimeException | StackOverflowError e) {
            throw new EngineException("The document could not be validated: " + (e.getMessage() == null ? e.getClass().getSimpleName() : e.getMessage()), e);
        }
        return pass.finish();
    }

    /**
     * A validation that reads the page content in a pass shared with another reader (the
     * inspection): {@link #pass} gathers the catalog and structure facts, the shared pass asks
     * {@link #listener} for each page and reports it {@link #done}, and {@link #finish} gathers
     * the rest and runs the rules.
     */
    public static final class Pass implements tarvik.engine.pdf.ContentScanner.PageObserver {
        private final Collector collector;
        private final String flavour;
        private final long start;

        private Pass(Collector collector, String flavour, long start) {
            this.collector = collector;
            this.flavour = flavour;
            this.start = start;
        }

        @Override
        public tarvik.engine.pdf.ContentScanner.Listener listener(org.apache.pdfbox.pdmodel.PDPage page, int index) {
            return collector.listener(page, index);
        }

        @Override
        public void done(org.apache.pdfbox.pdmodel.PDPage page, int index, tarvik.engine.pdf.ContentScanner.Result scan) {
            collector.pageDone(page, index, scan);
        }

        /** The structure tree the validation read, for the other reader of the request to use as well. */
        public tarvik.engine.pdf.StructTree structTree() {
            return collector.structTree();
        }

        /** The validation report. */
        public ObjectNode finish() throws EngineException {
            try {
                collector.end();
            } catch (RuntimeException | StackOverflowError e) {
                throw new EngineException("The document could not be validated: " + (e.getMessage() == null ? e.getClass().getSimpleName() : e.getMessage()), e);
            }
            return report(collector.facts(), flavour, start);
        }
    }

    /** Starts a validation of {@code doc} under {@code flavour}: see {@link Pass}. */
    public static Pass pass(PDDocument doc, File file, String flavour) throws EngineException {
        long start = System.nanoTime();
        profileName(flavour);
        Collector c = new Collector(doc, file, flavour);
        try {
            c.begin();
        } catch (RuntimeException | StackOverflowError e) {
            // a document whose objects cannot be walked is never reported as checked
            throw new EngineException("The document could not be validated: " + (e.getMessage() == null ? e.getClass().getSimpleName() : e.getMessage()), e);
        }
        return new Pass(c, flavour, start);
    }

    private static ObjectNode report(Facts facts, String flavour, long start) throws EngineException {
        String profile = profileName(flavour);
        PDDocument doc = facts.doc;
        List<Result> results;
        try {
            results = run(facts, flavour);
        } catch (RuntimeException | StackOverflowError e) {
            throw new EngineException("The document could not be validated: " + (e.getMessage() == null ? e.getClass().getSimpleName() : e.getMessage()), e);
        }
        // the automatic fix cannot rewrite an encrypted file without removing its security, so none of
        // its failures counts as automatically fixable there: they need a new export instead
        boolean rewritable = !doc.isEncrypted();
        ObjectNode r = Json.object();
        ArrayNode issues = Json.NODES.arrayNode();
        int failedRules = 0;
        long failedChecks = 0, autoFixable = 0;
        Map<Integer, Long> pageCounts = new TreeMap<>();
        for (Result res : results) {
            if (res.count == 0) continue;
            Rule rule = res.rule;
            failedRules++;
            failedChecks += res.count;
            String blocked = rule.autoFixable() ? (rewritable ? blockedRepair(rule, facts, flavour) : Rule.SOURCE_REQUIRED) : null;
            boolean auto = rule.autoFixable() && blocked == null;
            String category = blocked != null ? blocked : rule.fixCategory();
            if (auto) autoFixable += res.count;
            for (Map.Entry<Integer, Integer> e : res.perPage.entrySet()) pageCounts.merge(e.getKey(), (long) e.getValue(), Long::sum);
            ObjectNode is = issues.addObject();
            is.put("id", rule.id());
            is.put("title", rule.title());
            is.put("failedChecks", res.count);
            is.put("matterhornCode", res.code != null && !rule.matterhornCode().isEmpty() ? res.code : rule.matterhornCode());
            is.put("clause", rule.clause());
            is.put("testNumber", rule.testNumber());
            is.put("fixCategory", category);
            is.put("explanation", rule.explanation());
            is.put("howToFix", rule.howToFix());
            ArrayNode pages = is.putArray("affectedPages");
            for (int p : res.pages) pages.add(p);
            ArrayNode locs = is.putArray("locations");
            for (Object[] s : res.samples) {
                ObjectNode l = locs.addObject();
                int p = (Integer) s[0];
                if (p > 0) l.put("page", p);
                l.put("errorMessage", (String) s[1]);
                l.put("context", (String) s[2]);
            }
            is.put("autoFixable", auto);
        }
        r.put("compliant", failedRules == 0);
        r.put("profileName", profile);
        r.put("totalRulesChecked", results.size());
        r.put("durationMs", (System.nanoTime() - start) / 1_000_000);
        r.put("failedRules", failedRules);
        r.put("failedChecks", failedChecks);
        r.put("autoFixableCheckCount", autoFixable);
        ObjectNode pic = r.putObject("pageIssueCounts");
        for (Map.Entry<Integer, Long> e : pageCounts.entrySet()) pic.put(String.valueOf(e.getKey()), e.getValue());
        r.put("parserFailed", false);
        r.set("issues", issues);
        return r;
    }
}
