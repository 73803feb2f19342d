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
