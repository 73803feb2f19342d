package tarvik.engine.edit;

import java.util.regex.Pattern;

/** Syntax check of BCP 47 language tags (the forms a PDF /Lang may hold), and /Lang values that hold none. */
public final class Languages {
    private Languages() {}

    private static final Pattern TAG = Pattern.compile(
            "(?i)([a-z]{2,3}(-[a-z]{3}){0,3}|[a-z]{4,8})(-[a-z]{4})?(-([a-z]{2}|[0-9]{3}))?(-([a-z0-9]{5,8}|[0-9][a-z0-9]{3}))*"
                    + "(-[0-9a-wy-z](-[a-z0-9]{2,8})+)*(-x(-[a-z0-9]{1,8})+)?|x(-[a-z0-9]{1,8})+|i-[a-z]{2,8}");

    public static boolean isWellFormed(String tag) {
        return tag != null && tag.length() <= 128 && TAG.matcher(tag).matches();
    }

    /**
     * The language tag a text plainly means: the text (trimmed) when it is a well-formed tag; a
     * locale name written with underscores ("fr_FR", "zh_hant_tw") as the tag it names, in the
     * case tags are written in ("fr-FR", "zh-Hant-TW"); null for anything else, which is no tag.
     */
    public static String plainTag(String text) {
        if (text == null) return null;
        String t = text.trim();
        if (isWellFormed(t)) return t;
        if (t.indexOf('_') < 0) return null;
        String dashed = t.replace('_', '-');
        return isWellFormed(dashed) ? usualCase(dashed) : null;
    }

    /**
     * A well-formed tag in the case tags are usually written in: lower case, a region (two letters)
     * in upper case and a script (four letters) with a capital, up to the first extension or
     * private-use part.
     */
    static String usualCase(String tag) {
        String[] parts = tag.toLowerCase(java.util.Locale.ROOT).split("-");
        StringBuilder b = new StringBuilder(parts[0]);
        boolean extension = false;
        for (int i = 1; i < parts.length; i++) {
            String p = parts[i];
            if (p.length() == 1) extension = true;
            else if (!extension && p.length() == 2) p = p.toUpperCase(java.util.Locale.ROOT);
            else if (!extension && p.length() == 4 && Character.isLetter(p.charAt(0))) p = Character.toUpperCase(p.charAt(0)) + p.substring(1);
            b.append('-').append(p);
        }
        return b.toString();
    }

    /**
     * Whether a /Lang value declares no language at all: absent, empty, or only white space
     * (what {@link String#trim} drops, and Unicode spaces such as U+00A0 or U+3000).
     */
    public static boolean isBlank(String value) {
        if (value == null) return true;
        for (int i = 0; i < value.length(); i++) {
            char c = value.charAt(i);
            if (c > ' ' && !Character.isWhitespace(c) && !Character.isSpaceChar(c)) return false;
        }
        return true;
    }
}
