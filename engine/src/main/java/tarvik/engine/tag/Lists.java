package tarvik.engine.tag;

import java.util.regex.Pattern;

/** List markers: bullets and enumerators at the start of a line. */
final class Lists {
    private Lists() {}

    private static final String BULLETS = "\u2022\u2023\u25E6\u2043\u2219\u00B7\u25AA\u25AB\u25CF\u25CB\u25A0\u25A1"
            + "\u25BA\u25B8\u25B6\u25C6\u25C7\u2666\u2713\u2714\u27A2\u2794\u2192\u2013\u2014\u2212\\-*\uF0B7\uF0A7\uF076\uF0D8";
    private static final String ENUMERATOR = "(?:\\(?(?:[0-9]{1,3}(?:\\.[0-9]{1,3})*|[a-zA-Z]|[ivxlcdm]{1,6}|[IVXLCDM]{1,6})[.)])";

    /** A marker (group 1) followed by white space or the end of the text. */
    static final Pattern MARKER = Pattern.compile("([" + BULLETS + "]|" + ENUMERATOR + ")(?=\\s|$)");
    private static final Pattern MARKER_ONLY = Pattern.compile("\\s*([" + BULLETS + "]|" + ENUMERATOR + ")\\s*");
    /** Markers that also begin ordinary sentences: they make a list only when repeated. */
    private static final Pattern WEAK = Pattern.compile("[\\-*\u2013\u2014\u2212]|" + ENUMERATOR);

    /** The ListNumbering of a list with this marker: the numbering style, Disc for a bullet of no other shape. */
    static String numbering(String marker) {
        String m = marker.replaceAll("[().]", "");
        if (m.matches("[0-9.]+")) return "Decimal";
        if (m.matches("[ivxlcdm]+") && !m.equals("c") && !m.equals("d") && !m.equals("l") && !m.equals("m")) return "LowerRoman";
        if (m.matches("[IVXLCDM]+") && !m.equals("C") && !m.equals("D") && !m.equals("L") && !m.equals("M")) return "UpperRoman";
        if (m.matches("[a-z]")) return "LowerAlpha";
        if (m.matches("[A-Z]")) return "UpperAlpha";
        if (m.matches("[\u25E6\u25CB]")) return "Circle";
        if (m.matches("[\u25AA\u25AB\u25A0\u25A1]")) return "Square";
        return "Disc";
    }

    static boolean isMarkerOnly(String text) {
        return MARKER_ONLY.matcher(text).matches();
    }

    /** True for a marker that alone does not make a list (a dash, a number, a letter). */
    static boolean weak(String marker) {
        return WEAK.matcher(marker).matches();
    }

    /** Markers of one kind continue one list: bullets with the same bullet, enumerators with enumerators of the same shape. */
    static boolean sameKind(String a, String b) {
        return shape(a).equals(shape(b));
    }

    private static String shape(String m) {
        if (!m.matches(ENUMERATOR)) return m;
        StringBuilder sb = new StringBuilder();
        for (char c : m.toCharArray()) sb.append(Character.isDigit(c) ? '9' : Character.isLetter(c) ? 'a' : c);
        return sb.toString().replaceAll("a+", "a").replaceAll("9+", "9");
    }
}
