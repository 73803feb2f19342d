package tarvik.engine.pdf;

import java.util.Collections;
import java.util.Map;
import java.util.WeakHashMap;
import org.apache.pdfbox.pdmodel.PDDocument;

/**
 * How many content operators may still be read from one document, across
 * every walk of its content in a request: the inspection and the validation
 * (one pass), the edits and the automatic fix, Form XObjects counted each time
 * they are drawn. A graph of forms that draw one another many times over stops
 * at the budget instead of growing without end; the walks say so.
 *
 * <p>It also keeps the document's fonts, so that every walk loads (and parses the
 * embedded program of) each font dictionary once, also one written directly in
 * a resource dictionary, which PDFBox's resource cache does not keep; and what
 * the walks need of each code of each font ({@link Glyphs}).
 */
public final class ContentBudget {
    /** Operators one document may have read in all. */
    public static final long PER_DOCUMENT = 30_000_000L;

    private static final Map<PDDocument, ContentBudget> BUDGETS = Collections.synchronizedMap(new WeakHashMap<>());

    private final java.util.Map<org.apache.pdfbox.cos.COSDictionary, org.apache.pdfbox.pdmodel.font.PDFont> fonts = new java.util.IdentityHashMap<>();
    /** Displacement and Unicode text of each code of each font, looked up once per document. */
    final Glyphs glyphs = new Glyphs();
    private final long total;
    private long left;

    public ContentBudget(long total) {
        this.total = total;
        this.left = total;
    }

    /** The budget of a document, created with its first walk. */
    public static ContentBudget of(PDDocument doc) {
        synchronized (BUDGETS) {
            return BUDGETS.computeIfAbsent(doc, d -> new ContentBudget(PER_DOCUMENT));
        }
    }

    /**
     * The budget of a document kept from an earlier request, full again for this one: the
     * operators of each request are counted anew, the fonts loaded so far are kept.
     */
    public static ContentBudget renew(PDDocument doc) {
        ContentBudget b = of(doc);
        b.left = b.total;
        return b;
    }

    /** The font of a font dictionary, loaded on its first use in the document; null when it cannot be loaded. */
    public org.apache.pdfbox.pdmodel.font.PDFont font(org.apache.pdfbox.cos.COSDictionary dict, org.apache.pdfbox.pdmodel.PDResources resources) {
        if (fonts.containsKey(dict)) return fonts.get(dict);
        org.apache.pdfbox.pdmodel.font.PDFont font;
        try {
            font = org.apache.pdfbox.pdmodel.font.PDFontFactory.createFont(dict, resources == null ? null : resources.getResourceCache());
        } catch (java.io.IOException | RuntimeException e) {
            font = null;
        }
        if (fonts.size() < 100_000) fonts.put(dict, font);
        return font;
    }

    public long left() {
        return left;
    }

    /** Takes {@code n} operators; false (and nothing taken beyond zero) when the budget runs out. */
    public boolean take(long n) {
        if (n > left) {
            left = 0;
            return false;
        }
        left -= n;
        return true;
    }

    /** The budget ran out in some walk. */
    public boolean exhausted() {
        return left <= 0;
    }

    /** The words a walk that stopped here reports. */
    public String reason() {
        return "the document's content budget of " + total + " operators (Form XObjects counted each time they are drawn) was used up";
    }
}
