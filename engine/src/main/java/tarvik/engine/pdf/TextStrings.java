package tarvik.engine.pdf;

import java.nio.charset.StandardCharsets;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSString;

/**
 * PDF text strings decoded by their marker (ISO 32000-2, 7.9.2.2): UTF-16BE
 * after FE FF, UTF-8 after EF BB BF (PDF 2.0), else PDFDocEncoding. PDFBox 2
 * knows the first and the last (and the UTF-16LE order some writers use), not
 * UTF-8, so every text string the engine reads goes through here, and every
 * one it writes is made here ({@link #encode}).
 */
public final class TextStrings {
    private TextStrings() {}

    /** The text of a string object. */
    public static String decode(COSString s) {
        byte[] b = s.getBytes();
        if (b.length >= 3 && (b[0] & 0xff) == 0xEF && (b[1] & 0xff) == 0xBB && (b[2] & 0xff) == 0xBF) {
            return new String(b, 3, b.length - 3, StandardCharsets.UTF_8);
        }
        return s.getString();
    }

    /**
     * A text string that reads back as {@code text}. PDFBox writes a text PDFDocEncoding can hold
     * in PDFDocEncoding, byte for character; a text that begins "þÿ", "ÿþ" or "ï»¿" would then
     * begin with the bytes of a marker (FE FF, FF FE, EF BB BF), and every reader, this engine
     * included, would take the rest for UTF-16 or UTF-8. Such a text is written in UTF-16BE
     * after its marker; any other as PDFBox writes it.
     */
    public static COSString encode(String text) {
        COSString s = new COSString(text);
        byte[] b = s.getBytes();
        if (!startsWithMarker(b)) return s;
        byte[] utf16 = text.getBytes(StandardCharsets.UTF_16BE);
        byte[] marked = new byte[utf16.length + 2];
        marked[0] = (byte) 0xFE;
        marked[1] = (byte) 0xFF;
        System.arraycopy(utf16, 0, marked, 2, utf16.length);
        return new COSString(marked);
    }

    /** Whether bytes begin with a marker of UTF-16 (either order) or UTF-8. */
    private static boolean startsWithMarker(byte[] b) {
        if (b.length >= 2 && ((b[0] & 0xff) == 0xFE && (b[1] & 0xff) == 0xFF || (b[0] & 0xff) == 0xFF && (b[1] & 0xff) == 0xFE)) return true;
        return b.length >= 3 && (b[0] & 0xff) == 0xEF && (b[1] & 0xff) == 0xBB && (b[2] & 0xff) == 0xBF;
    }

    /** The text of a value that is a string (directly or by reference); null for anything else. */
    public static String of(COSBase v) {
        if (v instanceof COSObject) v = ((COSObject) v).getObject();
        return v instanceof COSString ? decode((COSString) v) : null;
    }

    /** The text string entry {@code key} of a dictionary, or null when it is absent or not a string. */
    public static String get(COSDictionary d, COSName key) {
        return d == null ? null : of(d.getDictionaryObject(key));
    }
}
