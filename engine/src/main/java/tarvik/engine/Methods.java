package tarvik.engine;

import com.fasterxml.jackson.databind.node.ObjectNode;
import java.util.HashMap;
import java.util.Locale;
import java.util.Map;
import tarvik.engine.edit.EditMethods;
import tarvik.engine.model.InspectionMethods;
import tarvik.engine.pdf.NativePaths;
import tarvik.engine.tag.TagMethods;
import tarvik.engine.validation.RuleSetInfo;

/** The table of every method the engine answers. */
public final class Methods {
    private Methods() {}

    public static Map<String, Method> all() {
        Map<String, Method> m = new HashMap<>();
        m.put("ping", params -> ping());
        InspectionMethods.register(m);
        EditMethods.register(m);
        TagMethods.register(m);
        // What a request opened to reach files whose names are not UTF-8 is closed when it ends.
        m.replaceAll((name, method) -> params -> {
            try {
                return method.call(params);
            } finally {
                NativePaths.release();
            }
        });
        return m;
    }

    static ObjectNode ping() {
        ObjectNode r = Json.object();
        r.put("engine", "tarvik-engine");
        r.put("locale", Locale.getDefault().toLanguageTag());
        String pdfbox = org.apache.pdfbox.util.Version.getVersion();
        r.put("pdfbox", pdfbox == null ? "2.0.27" : pdfbox);
        r.put("rules", RuleSetInfo.NAME + " " + RuleSetInfo.VERSION);
        r.putNull("verapdf");
        return r;
    }
}
