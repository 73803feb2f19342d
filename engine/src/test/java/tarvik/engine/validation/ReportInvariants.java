package tarvik.engine.validation;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.fasterxml.jackson.databind.JsonNode;
import java.util.HashSet;
import java.util.Iterator;
import java.util.Map;
import java.util.Set;

/** The shape and the counting rules every validation report keeps. */
final class ReportInvariants {
    private ReportInvariants() {}

    /** Checks {@code v}; {@code pageCount} below 0 skips the page range checks. */
    static void check(JsonNode v, int pageCount) {
        for (String k : new String[] {"totalRulesChecked", "durationMs", "failedRules", "failedChecks", "autoFixableCheckCount"}) {
            assertTrue(v.get(k).isIntegralNumber() && v.get(k).asLong() >= 0, k + " must be a non-negative integer");
        }
        assertTrue(v.get("compliant").isBoolean());
        assertTrue(v.get("profileName").isTextual());
        JsonNode issues = v.get("issues");
        assertTrue(issues.isArray());
        long checks = 0, auto = 0;
        Set<String> ids = new HashSet<>();
        for (JsonNode is : issues) {
            assertTrue(ids.add(is.get("id").asText()), "issue ids must be unique");
            int n = is.get("failedChecks").asInt();
            assertTrue(n >= 1, "an issue has at least one failed check");
            checks += n;
            String cat = is.get("fixCategory").asText();
            assertTrue(Set.of("tier1_auto", "tier2_visual", "source_required").contains(cat));
            assertEquals(cat.equals("tier1_auto"), is.get("autoFixable").asBoolean());
            if (cat.equals("tier1_auto")) auto += n;
            assertEquals(is.get("clause").asText() + "-t" + is.get("testNumber").asInt(), is.get("id").asText());
            for (String k : new String[] {"title", "matterhornCode", "explanation", "howToFix"}) assertTrue(is.get(k).isTextual(), k);
            int prev = 0;
            for (JsonNode p : is.get("affectedPages")) {
                assertTrue(p.asInt() > prev, "affectedPages ascending and unique");
                prev = p.asInt();
                if (pageCount >= 0) assertTrue(prev <= pageCount);
            }
            for (JsonNode l : is.get("locations")) {
                assertTrue(l.get("errorMessage").isTextual() && l.get("context").isTextual());
            }
        }
        assertEquals(issues.size(), v.get("failedRules").asInt());
        assertEquals(checks, v.get("failedChecks").asLong());
        assertEquals(auto, v.get("autoFixableCheckCount").asLong());
        assertEquals(v.get("compliant").asBoolean(), issues.size() == 0);
        long pageSum = 0;
        for (Iterator<Map.Entry<String, JsonNode>> it = v.get("pageIssueCounts").fields(); it.hasNext(); ) {
            Map.Entry<String, JsonNode> e = it.next();
            int page = Integer.parseInt(e.getKey());
            assertTrue(page >= 1 && (pageCount < 0 || page <= pageCount));
            assertTrue(e.getValue().asLong() > 0);
            pageSum += e.getValue().asLong();
        }
        assertTrue(pageSum <= checks, "page counts never exceed the failed checks");
    }
}
