package tarvik.engine.validation;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * The public view of the rule tables, for callers such as the automatic fix: every rule with its
 * profile, clause, test number, Matterhorn condition and fix category.
 */
public final class Rules {
    private Rules() {}

    private static final List<Rule> UA1 = RuleBook.ua1();
    private static final List<Rule> UA2 = RuleBook.ua2();
    private static final List<Rule> WCAG = RuleBook.wcag();
    private static final List<Rule> ALL;

    static {
        List<Rule> all = new ArrayList<>(UA1);
        all.addAll(UA2);
        all.addAll(WCAG);
        ALL = Collections.unmodifiableList(all);
    }

    /**
     * Issue ids ("{clause}-t{test}") of the rules that the automatic fix repairs, per profile. They
     * are all catalog or metadata repairs that leave the rendering unchanged:
     * <ul>
     * <li>XMP metadata stream with pdfuaid:part (and pdfuaid:rev for PDF/UA-2) and dc:title;</li>
     * <li>ViewerPreferences /DisplayDocTitle true; MarkInfo /Marked true, /Suspects false;</li>
     * <li>/Tabs /S on every page that has annotations;</li>
     * <li>catalog /Lang when it is missing, which settles every "language cannot be determined" rule;</li>
     * <li>structure-only repairs: /P of structure elements, unique Note /ID, /Name of optional content
     * configurations.</li>
     * </ul>
     */
    public static final List<String> TIER1_UA1 = ids(UA1);
    public static final List<String> TIER1_UA2 = ids(UA2);
    public static final List<String> TIER1_WCAG = ids(WCAG);

    private static List<String> ids(List<Rule> rules) {
        List<String> out = new ArrayList<>();
        for (Rule r : rules) if (r.autoFixable()) out.add(r.id());
        return Collections.unmodifiableList(out);
    }

    /** Every rule of every profile. */
    public static List<Rule> all() {
        return ALL;
    }

    /** The rules of one flavour ("ua1", "ua2", "wcag22"); empty for any other text. */
    public static List<Rule> forFlavour(String flavour) {
        if ("ua1".equals(flavour)) return UA1;
        if ("ua2".equals(flavour)) return UA2;
        if ("wcag22".equals(flavour)) return WCAG;
        return Collections.emptyList();
    }

    /** The rule of {@code flavour} with this issue id ("7.1-t10"), or null. */
    public static Rule byId(String flavour, String id) {
        for (Rule r : forFlavour(flavour)) if (r.id().equals(id)) return r;
        return null;
    }

    /** True when the automatic fix repairs the rule with issue id {@code id} under {@code flavour}. */
    public static boolean isTier1Auto(String flavour, String id) {
        Rule r = byId(flavour, id);
        return r != null && r.autoFixable();
    }
}
