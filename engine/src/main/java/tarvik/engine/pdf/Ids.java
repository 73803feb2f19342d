package tarvik.engine.pdf;

import java.util.ArrayList;
import java.util.List;
import tarvik.engine.EngineException;

/**
 * The ids the engine gives out for objects of a document, and their parsing.
 *
 * <ul>
 * <li>{@code s{objectNumber}}: a structure element that is an indirect object;
 *     the same element has the same id in every list of an analysis.</li>
 * <li>{@code {parentId}.k{i}}: a structure element written directly (without an
 *     object number) in its parent's /K, {@code i} being its index there
 *     (0 when /K holds the element itself rather than an array); for example
 *     {@code s12.k3} or {@code root.k0.k2}.</li>
 * <li>{@code root}: the StructTreeRoot, used only as a parent id.</li>
 * <li>{@code f-p{page}-a{annotIndex}}: a form widget, the annotation at
 *     {@code /Annots[annotIndex]} of the 1-based page.</li>
 * <li>{@code fld{objectNumber}}: the terminal field a widget belongs to (the
 *     key shared by all its widgets).</li>
 * <li>{@code u-p{page}-{k}}: the k-th (1-based, in content order) run of
 *     untagged painting operators on the 1-based page.</li>
 * </ul>
 *
 * Object numbers survive an incremental save, so ids taken from the analysis
 * of an input still name the same objects in an output saved incrementally.
 */
public final class Ids {
    public static final String ROOT = "root";
    public static final String UNTAGGED_PREFIX = "u-p";

    public enum Kind { ROOT, STRUCT, WIDGET, FIELD_GROUP, UNTAGGED }

    private Ids() {}

    public static String struct(long objectNumber) {
        return "s" + objectNumber;
    }

    public static String direct(String parentId, int kidIndex) {
        return parentId + ".k" + kidIndex;
    }

    public static String widget(int page, int annotIndex) {
        return "f-p" + page + "-a" + annotIndex;
    }

    public static String fieldGroup(long objectNumber) {
        return "fld" + objectNumber;
    }

    public static String untagged(int page, int run) {
        return UNTAGGED_PREFIX + page + "-" + run;
    }

    /** A parsed id. Only the members of its kind are meaningful. */
    public static final class Parsed {
        public final Kind kind;
        /** STRUCT: object number of the indirect element the id starts from, or -1 when it starts at the root. FIELD_GROUP: the field's object number. */
        public final long objectNumber;
        /** STRUCT and ROOT: /K indices leading from the starting object to a direct element (empty for an indirect element). */
        public final int[] path;
        /** WIDGET, UNTAGGED: 1-based page. */
        public final int page;
        /** WIDGET: index in the page's /Annots. */
        public final int annotIndex;
        /** UNTAGGED: 1-based run on the page. */
        public final int run;

        Parsed(Kind kind, long objectNumber, int[] path, int page, int annotIndex, int run) {
            this.kind = kind;
            this.objectNumber = objectNumber;
            this.path = path;
            this.page = page;
            this.annotIndex = annotIndex;
            this.run = run;
        }

        /** True for the id of a structure element (indirect or direct); false for "root" itself. */
        public boolean isStructElement() {
            return kind == Kind.STRUCT;
        }
    }

    /** Parses an id; an id of no known form gives an error that names it. */
    public static Parsed parse(String id) throws EngineException {
        Parsed p = tryParse(id);
        if (p == null) throw new EngineException("Unknown id " + tarvik.engine.Shown.quoted(id));
        return p;
    }

    /** Parses an id, or null when it has no known form. */
    public static Parsed tryParse(String id) {
        if (id == null || id.isEmpty() || id.length() > 4096) return null;
        try {
            if (id.startsWith(UNTAGGED_PREFIX)) {
                String rest = id.substring(UNTAGGED_PREFIX.length());
                int dash = rest.indexOf('-');
                if (dash < 0) return null;
                int page = positive(rest.substring(0, dash));
                int run = positive(rest.substring(dash + 1));
                return new Parsed(Kind.UNTAGGED, -1, new int[0], page, 0, run);
            }
            if (id.startsWith("f-p")) {
                String rest = id.substring(3);
                int a = rest.indexOf("-a");
                if (a < 0) return null;
                int page = positive(rest.substring(0, a));
                int idx = nonNegative(rest.substring(a + 2));
                return new Parsed(Kind.WIDGET, -1, new int[0], page, idx, 0);
            }
            if (id.startsWith("fld")) {
                long num = objectNumber(id.substring(3));
                return new Parsed(Kind.FIELD_GROUP, num, new int[0], 0, 0, 0);
            }
            String[] parts = id.split("\\.", -1);
            long num;
            Kind kind;
            if (parts[0].equals(ROOT)) {
                num = -1;
                kind = parts.length == 1 ? Kind.ROOT : Kind.STRUCT;
            } else if (parts[0].startsWith("s")) {
                num = objectNumber(parts[0].substring(1));
                kind = Kind.STRUCT;
            } else {
                return null;
            }
            List<Integer> path = new ArrayList<>();
            for (int i = 1; i < parts.length; i++) {
                if (!parts[i].startsWith("k")) return null;
                path.add(nonNegative(parts[i].substring(1)));
            }
            int[] arr = new int[path.size()];
            for (int i = 0; i < arr.length; i++) arr[i] = path.get(i);
            return new Parsed(kind, num, arr, 0, 0, 0);
        } catch (NumberFormatException e) {
            return null;
        }
    }

    private static String digits(String s) {
        if (s.isEmpty() || s.length() > 10) throw new NumberFormatException(s);
        for (int i = 0; i < s.length(); i++) {
            if (s.charAt(i) < '0' || s.charAt(i) > '9') throw new NumberFormatException(s);
        }
        // "007" is not the id we wrote for 7: only canonical numbers parse.
        if (s.length() > 1 && s.charAt(0) == '0') throw new NumberFormatException(s);
        return s;
    }

    private static int nonNegative(String s) {
        long v = Long.parseLong(digits(s));
        if (v > Integer.MAX_VALUE) throw new NumberFormatException(s);
        return (int) v;
    }

    private static int positive(String s) {
        int v = nonNegative(s);
        if (v < 1) throw new NumberFormatException(s);
        return v;
    }

    private static long objectNumber(String s) {
        long v = Long.parseLong(digits(s));
        if (v < 1) throw new NumberFormatException(s);
        return v;
    }
}
