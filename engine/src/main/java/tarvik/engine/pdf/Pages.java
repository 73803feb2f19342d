package tarvik.engine.pdf;

import java.util.IdentityHashMap;
import java.util.Map;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;

/** Page numbers of page dictionaries. */
public final class Pages {
    private Pages() {}

    /** 1-based page number of every page dictionary (PDFBox's page iterator skips loops in the page tree). */
    public static Map<COSDictionary, Integer> index(PDDocument doc) {
        Map<COSDictionary, Integer> m = new IdentityHashMap<>();
        int i = 0;
        try {
            for (PDPage p : doc.getPages()) {
                i++;
                m.putIfAbsent(p.getCOSObject(), i);
            }
        } catch (RuntimeException e) {
            // a damaged page tree: the pages before the damage keep their numbers
        }
        return m;
    }
}
