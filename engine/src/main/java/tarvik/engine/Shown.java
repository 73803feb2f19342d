package tarvik.engine;

/**
 * What a message shows of a text it was given (a language, a tag, an id, a profile): a character
 * that would not be seen, or would change how the rest of the message reads, is written "[U+202E]"
 * (controls, line breaks and tabs, bidi and other format characters, invisible fillers, private-use
 * characters, noncharacters, unpaired surrogates), and a text longer than {@link #MAX} characters
 * keeps its beginning and its end around an ellipsis. The desktop shows the names it quotes by the
 * same rules (common/utf8_text.h, shown_text).
 */
public final class Shown {
    private Shown() {}

    /** Characters a shown text keeps at most, the ellipsis included. */
    public static final int MAX = 160;

    /** The text as a message shows it, between quotation marks. */
    public static String quoted(String text) {
        return "\"" + text(text) + "\"";
    }

    /** The text as a message shows it. */
    public static String text(String text) {
        if (text == null) return "";
        java.util.List<String> parts = new java.util.ArrayList<>();
        int length = 0;
        for (int i = 0; i < text.length(); ) {
            int cp = text.codePointAt(i);
            i += Character.charCount(cp);
            String part = hidden(cp) ? String.format("[U+%04X]", cp) : new String(Character.toChars(cp));
            parts.add(part);
            length += part.codePointCount(0, part.length());
        }
        StringBuilder b = new StringBuilder();
        if (length <= MAX) {
            for (String p : parts) b.append(p);
            return b.toString();
        }
        // the beginning and the end, each up to half of what is left besides the ellipsis
        int half = (MAX - 1) / 2;
        int head = 0, used = 0;
        while (head < parts.size() && used + width(parts.get(head)) <= half) used += width(parts.get(head++));
        int tail = parts.size();
        used = 0;
        while (tail > head && used + width(parts.get(tail - 1)) <= MAX - 1 - half) used += width(parts.get(--tail));
        for (int i = 0; i < head; i++) b.append(parts.get(i));
        b.append('\u2026');
        for (int i = tail; i < parts.size(); i++) b.append(parts.get(i));
        return b.toString();
    }

    private static int width(String part) {
        return part.codePointCount(0, part.length());
    }

    /** Whether a character is written as its code: it would not be seen, or would change the message around it. */
    public static boolean hidden(int c) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
        if (c == 0x00AD || c == 0x034F || (c >= 0x0600 && c <= 0x0605) || c == 0x061C || c == 0x06DD
                || c == 0x070F || c == 0x08E2 || c == 0x115F || c == 0x1160 || c == 0x180E || c == 0x3164 || c == 0xFFA0) {
            return true;
        }
        if ((c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F)) return true;
        if (c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) return true;
        if (c >= 0xD800 && c <= 0xDFFF) return true; // an unpaired surrogate
        if (c >= 0xE000 && c <= 0xF8FF) return true;
        if (c >= 0xE0000 && c <= 0xE007F) return true;
        return c >= 0xF0000;
    }
}
