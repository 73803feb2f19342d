package tarvik.engine.model;

import java.util.Map;
import tarvik.engine.Method;

/** Read-only methods: "analyze", "inspect", "searchText", and "createSamplePdf". */
public final class InspectionMethods {
    private InspectionMethods() {}

    public static void register(Map<String, Method> m) {
    }
}
