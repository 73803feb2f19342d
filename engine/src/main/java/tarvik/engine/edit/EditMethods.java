package tarvik.engine.edit;

import java.util.Map;
import tarvik.engine.Method;

/** Methods that write a new PDF: structure edits and the automatic fix. */
public final class EditMethods {
    private EditMethods() {}

    public static void register(Map<String, Method> m) {
    }
}
