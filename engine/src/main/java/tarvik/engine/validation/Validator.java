package tarvik.engine.validation;

import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.File;
import org.apache.pdfbox.pdmodel.PDDocument;
import tarvik.engine.EngineException;
import tarvik.engine.Json;

/** Checks a loaded document against one validation profile. */
public final class Validator {
    private Validator() {}

    /** The profile a "flavour" names, or an error naming the text. */
    public static String profileName(String flavour) throws EngineException {
        switch (flavour == null ? "" : flavour) {
            case "ua1": return "PDF/UA-1";
            case "ua2": return "PDF/UA-2";
            case "wcag22": return "WCAG 2.2 (Machine)";
            default: throw new EngineException("Unknown validation profile \"" + flavour + "\" (expected ua1, ua2 or wcag22)");
        }
    }

    /** The validation report of {@code doc} (read from {@code file}) under {@code flavour}. */
    public static ObjectNode validate(PDDocument doc, File file, String flavour) throws EngineException {
        long start = System.nanoTime();
        ObjectNode r = Json.object();
        // No rules are wired in yet: nothing is checked, so nothing can be claimed.
        r.put("compliant", false);
        r.put("profileName", profileName(flavour));
        r.put("totalRulesChecked", 0);
        r.put("durationMs", (System.nanoTime() - start) / 1_000_000);
        r.put("failedRules", 0);
        r.put("failedChecks", 0);
        r.put("autoFixableCheckCount", 0);
        r.set("pageIssueCounts", Json.object());
        r.set("issues", Json.NODES.arrayNode());
        return r;
    }
}
