package tarvik.engine.pdf;

import java.io.IOException;
import java.util.IdentityHashMap;
import java.util.Map;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.util.Vector;

/**
 * What the content walks need of each code of each font, worked out once per
 * document: PDFBox's displacement of the glyph (its advance in text space) and
 * PDFBox's Unicode text of the code. Both depend only on the font and the code.
 */
final class Glyphs {
    /** One code of one font. */
    static final class Glyph {
        final float dx, dy;
        /** PDFBox's Unicode text ("" when it has none), null until first asked for. */
        String unicode;

        Glyph(float dx, float dy) {
            this.dx = dx;
            this.dy = dy;
        }
    }

    private final Map<PDFont, CodeTable<Glyph>> byFont = new IdentityHashMap<>();
    private PDFont lastFont;
    private CodeTable<Glyph> last;

    private CodeTable<Glyph> table(PDFont font) {
        if (font != lastFont) {
            last = byFont.computeIfAbsent(font, f -> new CodeTable<>());
            lastFont = font;
        }
        return last;
    }

    /** The glyph of {@code code}; a failure of PDFBox's displacement is thrown (and asked again next time). */
    Glyph of(PDFont font, int code) throws IOException {
        CodeTable<Glyph> t = table(font);
        Object known = t.lookup(code);
        if (known != CodeTable.MISSING) return (Glyph) known;
        Vector v = font.getDisplacement(code);
        Glyph g = new Glyph(v.getX(), v.getY());
        t.put(code, g);
        return g;
    }

    private final Map<PDFont, Boolean> twoByte = new IdentityHashMap<>();
    private PDFont lastTwoByteFont;
    private boolean lastTwoByte;

    /**
     * Whether PDFBox reads the codes of {@code font} two bytes at a time, high byte first, from
     * any bytes (the predefined Identity-H and Identity-V CMaps: one codespace range 0000 to
     * FFFF), so that a code is {@code b[i] << 8 | b[i + 1]}, and a last odd byte is read as its
     * high byte alone. Checked against PDFBox's own reading once per font.
     */
    boolean twoByteCodes(PDFont font) {
        if (font != lastTwoByteFont) {
            lastTwoByte = twoByte.computeIfAbsent(font, Glyphs::readsTwoBytes);
            lastTwoByteFont = font;
        }
        return lastTwoByte;
    }

    private static boolean readsTwoBytes(PDFont font) {
        if (!(font instanceof org.apache.pdfbox.pdmodel.font.PDType0Font)) return false;
        org.apache.pdfbox.cos.COSBase enc = font.getCOSObject().getDictionaryObject(org.apache.pdfbox.cos.COSName.ENCODING);
        if (!org.apache.pdfbox.cos.COSName.IDENTITY_H.equals(enc) && !org.apache.pdfbox.cos.COSName.IDENTITY_V.equals(enc)) return false;
        byte[][] probes = {{0x12, 0x34, 0x56}, {(byte) 0xff, (byte) 0xfe}, {0x00, 0x20}, {(byte) 0xab}};
        int[][] expected = {{0x1234, 2}, {0xfffe, 2}, {0x0020, 2}, {0xab00, 1}};
        try {
            for (int i = 0; i < probes.length; i++) {
                java.io.ByteArrayInputStream in = new java.io.ByteArrayInputStream(probes[i]);
                int code = font.readCode(in);
                if (code != expected[i][0] || probes[i].length - in.available() != expected[i][1]) return false;
            }
            return true;
        } catch (IOException | RuntimeException e) {
            return false;
        }
    }

    /** PDFBox's Unicode text of the glyph's code, "" when there is none or it cannot be read. */
    static String unicode(PDFont font, Glyph g, int code) {
        if (g.unicode == null) {
            String u;
            try {
                u = font.toUnicode(code);
            } catch (IOException | RuntimeException e) {
                u = null;
            }
            g.unicode = u == null ? "" : u;
        }
        return g.unicode;
    }
}
