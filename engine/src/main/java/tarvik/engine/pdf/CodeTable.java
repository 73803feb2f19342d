package tarvik.engine.pdf;

import java.util.HashMap;
import java.util.Map;

/**
 * Values per character code of one font, looked up once per glyph shown: an array
 * for the codes below 65536 (every simple font and most composite ones), a map
 * beyond. A stored null is kept apart from "not looked up yet".
 */
public final class CodeTable<T> {
    private static final Object NULL = new Object();
    private Object[] small = new Object[256];
    private Map<Integer, Object> large;

    /** The value stored for {@code code}, {@link #MISSING} when none is. */
    @SuppressWarnings("unchecked")
    public Object lookup(int code) {
        Object v = code >= 0 && code < small.length ? small[code] : code >= 0 && code < 65536 ? null : large == null ? null : large.get(code);
        if (v == null) return MISSING;
        return v == NULL ? null : (T) v;
    }

    public void put(int code, T value) {
        Object v = value == null ? NULL : value;
        if (code >= 0 && code < 65536) {
            if (code >= small.length) small = java.util.Arrays.copyOf(small, Math.min(65536, Math.max(code + 1, small.length * 2)));
            small[code] = v;
        } else {
            if (large == null) large = new HashMap<>();
            if (large.size() < 70_000) large.put(code, v);
        }
    }

    /** What {@link #lookup} answers for a code not looked up yet. */
    public static final Object MISSING = new Object();
}
