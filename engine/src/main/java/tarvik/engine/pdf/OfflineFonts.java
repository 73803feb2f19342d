package tarvik.engine.pdf;

import java.io.IOException;
import java.io.InputStream;
import org.apache.fontbox.FontBoxFont;
import org.apache.fontbox.ttf.TTFParser;
import org.apache.fontbox.ttf.TrueTypeFont;
import org.apache.pdfbox.pdmodel.font.CIDFontMapping;
import org.apache.pdfbox.pdmodel.font.FontMapper;
import org.apache.pdfbox.pdmodel.font.FontMapping;
import org.apache.pdfbox.pdmodel.font.FontMappers;
import org.apache.pdfbox.pdmodel.font.PDCIDSystemInfo;
import org.apache.pdfbox.pdmodel.font.PDFontDescriptor;

/**
 * Font substitution for fonts a PDF does not embed. PDFBox's own mapper scans
 * the system's font folders on first use and writes a cache file into the
 * user's home folder; the engine never renders, so it only needs some font to
 * stand in (metrics come from the PDF's /Widths or the standard 14 metrics
 * bundled with PDFBox). This mapper answers every request with the DejaVu Sans
 * bundled with the engine: no folder is scanned and nothing is written.
 */
public final class OfflineFonts implements FontMapper {
    private static final String RESOURCE = "/tarvik/engine/model/fonts/DejaVuSans.ttf";
    private static volatile boolean installed;
    private TrueTypeFont fallback;

    private OfflineFonts() {}

    /** Installs the mapper once for the whole engine. */
    public static synchronized void install() {
        if (installed) return;
        FontMappers.set(new OfflineFonts());
        installed = true;
    }

    /** The bundled DejaVu Sans program (TrueType bytes); the caller closes the stream. */
    public static InputStream bundledSans() throws IOException {
        InputStream in = OfflineFonts.class.getResourceAsStream(RESOURCE);
        if (in == null) throw new IOException("the engine's bundled font is missing: " + RESOURCE);
        return in;
    }

    private synchronized TrueTypeFont fallback() {
        if (fallback == null) {
            try (InputStream in = bundledSans()) {
                fallback = new TTFParser().parse(in);
            } catch (IOException e) {
                throw new IllegalStateException("the engine's bundled font cannot be read", e);
            }
        }
        return fallback;
    }

    @Override
    public FontMapping<TrueTypeFont> getTrueTypeFont(String baseFont, PDFontDescriptor fontDescriptor) {
        return new FontMapping<>(fallback(), true);
    }

    @Override
    public FontMapping<FontBoxFont> getFontBoxFont(String baseFont, PDFontDescriptor fontDescriptor) {
        return new FontMapping<>(fallback(), true);
    }

    @Override
    public CIDFontMapping getCIDFont(String baseFont, PDFontDescriptor fontDescriptor, PDCIDSystemInfo cidSystemInfo) {
        return new CIDFontMapping(null, fallback(), true);
    }
}
