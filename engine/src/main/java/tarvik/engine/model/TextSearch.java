package tarvik.engine.model;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.math.BigInteger;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import tarvik.engine.EngineException;
import tarvik.engine.Json;
import tarvik.engine.pdf.ContentScanner;

/** "searchText": matches of a query in the pages' text, in document order. */
final class TextSearch {
    static final int DEFAULT_MAX = 200;
    static final int SNIPPET = 40;

    private TextSearch() {}

    /** "maxMatches": absent or null = 200; any non-negative integer up to 2^64−1 and beyond, clamped to the int range. */
    static int maxMatches(JsonNode params) throws EngineException {
        JsonNode v = params.get("maxMatches");
        if (v == null || v.isNull()) return DEFAULT_MAX;
        BigInteger b;
        if (v.isIntegralNumber()) {
            b = v.bigIntegerValue();
        } else if (v.isNumber() && v.isFloatingPointNumber() && v.decimalValue().stripTrailingZeros().scale() <= 0) {
            b = v.decimalValue().toBigIntegerExact();
        } else {
            throw new EngineException("Parameter \"maxMatches\" must be a whole number");
        }
        if (b.signum() < 0) throw new EngineException("Parameter \"maxMatches\" must not be negative");
        return b.compareTo(BigInteger.valueOf(Integer.MAX_VALUE)) > 0 ? Integer.MAX_VALUE : b.intValue();
    }

    static ObjectNode search(PDDocument doc, String query, boolean caseSensitive, int max) {
        ObjectNode r = Json.object();
        r.put("query", query);
        ArrayNode matches = r.putArray("matches");
        boolean truncated = false;
        if (!query.isEmpty()) {
            int page = 0;
            outer:
            for (PDPage p : doc.getPages()) {
                page++;
                String text = pageText(p, tarvik.engine.pdf.ContentBudget.of(doc));
                int from = 0;
                while (from <= text.length() - query.length()) {
                    int at = indexOf(text, query, from, caseSensitive);
                    if (at < 0) break;
                    if (matches.size() >= max) {
                        truncated = true;
                        break outer;
                    }
                    ObjectNode m = matches.addObject();
                    m.put("page", page);
                    m.put("snippetBefore", text.substring(Math.max(0, at - SNIPPET), at));
                    m.put("matchText", text.substring(at, at + query.length()));
                    m.put("snippetAfter", text.substring(at + query.length(), Math.min(text.length(), at + query.length() + SNIPPET)));
                    from = at + Math.max(1, query.length());
                }
            }
        }
        r.put("truncated", truncated);
        return r;
    }

    /** The page's text in content order, white space collapsed to single blanks. */
    static String pageText(PDPage p, tarvik.engine.pdf.ContentBudget budget) {
        ContentScanner.Result s = ContentScanner.scan(p, budget, null);
        List<ContentScanner.Paint> paints = new ArrayList<>(s.paints);
        return Inspector.join(paints, Integer.MAX_VALUE);
    }

    private static int indexOf(String text, String q, int from, boolean caseSensitive) {
        if (caseSensitive) return text.indexOf(q, from);
        for (int i = from; i <= text.length() - q.length(); i++) {
            if (text.regionMatches(true, i, q, 0, q.length())) return i;
        }
        return -1;
    }
}
