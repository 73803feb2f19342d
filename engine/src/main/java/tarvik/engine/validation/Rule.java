package tarvik.engine.validation;

/**
 * One validation rule: where it comes from (profile, clause, test), how the user fixes it, and the
 * check that finds its failures in the collected facts.
 */
public final class Rule {
    /** Fix categories, as the audit panel names them. */
    public static final String TIER1_AUTO = "tier1_auto";
    public static final String TIER2_VISUAL = "tier2_visual";
    public static final String SOURCE_REQUIRED = "source_required";

    /** Receives the failures of one rule. */
    interface Sink {
        /** One failure; page 0 when it belongs to no page. */
        void fail(int page, String message, String context);

        /**
         * {@code count} more failures on {@code page} (0 when they belong to no page) beyond the
         * samples passed to {@link #fail}: counted, on their page too, without a location.
         */
        void extra(int page, int count);
    }

    /** Finds the failures of a rule in the facts. */
    @FunctionalInterface
    interface Check {
        void run(Facts f, Sink out);
    }

    private final String profile;
    private final String clause;
    private final int testNumber;
    private final String matterhornCode;
    private final String fixCategory;
    private final String title;
    private final String explanation;
    private final String howToFix;
    final Check check;

    Rule(String profile, String clause, int testNumber, String matterhornCode, String fixCategory, String title,
         String explanation, String howToFix, Check check) {
        this.profile = profile;
        this.clause = clause;
        this.testNumber = testNumber;
        this.matterhornCode = matterhornCode == null ? "" : matterhornCode;
        this.fixCategory = fixCategory;
        this.title = title;
        this.explanation = explanation;
        this.howToFix = howToFix;
        this.check = check;
    }

    /** The flavour the rule belongs to: "ua1", "ua2" or "wcag22". */
    public String profile() {
        return profile;
    }

    public String clause() {
        return clause;
    }

    public int testNumber() {
        return testNumber;
    }

    /** The issue id of a failure of this rule: "{clause}-t{testNumber}". */
    public String id() {
        return clause + "-t" + testNumber;
    }

    public String matterhornCode() {
        return matterhornCode;
    }

    /** "tier1_auto", "tier2_visual" or "source_required". */
    public String fixCategory() {
        return fixCategory;
    }

    /** True when the automatic fix repairs every failure of this rule. */
    public boolean autoFixable() {
        return TIER1_AUTO.equals(fixCategory);
    }

    public String title() {
        return title;
    }

    public String explanation() {
        return explanation;
    }

    public String howToFix() {
        return howToFix;
    }

    @Override
    public String toString() {
        return profile + " " + id();
    }
}
