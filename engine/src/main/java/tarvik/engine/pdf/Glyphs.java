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
