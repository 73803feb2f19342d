package tarvik.engine.model;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import tarvik.engine.pdf.ContentBudget;
import tarvik.engine.pdf.ContentScanner;
import tarvik.engine.pdf.PageGeometry;
import tarvik.engine.pdf.StructTree;
import tarvik.engine.pdf.UntaggedRuns;

/**
 * A document read once for inspection: its pages with their geometry and
 * scanned content, its structure tree, and the content of each marked-content
 * reference. Everything the inspection report lists is derived from this.
 */
final class DocumentModel {
    final PDDocument doc;
    final List<PDPage> pages = new ArrayList<>();
    final List<PageGeometry> geometry = new ArrayList<>();
    final List<ContentScanner.Result> scans = new ArrayList<>();
    private final List<List<UntaggedRuns.Run>> runs = new ArrayList<>();
    final Map<COSDictionary, Integer> pageIndex = new IdentityHashMap<>();
    final StructTree tree;
    /** Paintings by marked-content sequence: of a page's content, and of a form's, by {@link #key}. */
    private final Map<Long, List<ContentScanner.Paint>> byMcid = new HashMap<>(), byFormMcid = new HashMap<>();
    private final Map<COSStream, Integer> streamIds = new IdentityHashMap<>();
    final List<String> limits = new ArrayList<>();

    DocumentModel(PDDocument doc, boolean withStructure) {
        this(doc, withStructure, null, null);
    }

    /**
     * Reads every page once; {@code observer} (may be null) reads the same pass, so that the
     * validation needs no pass of its own. The content read in all is bounded by the
     * document's {@link ContentBudget}. {@code sharedTree} (may be null) is the structure
     * tree that pass already read from this document, with the same page numbers: it is
     * used instead of a walk of its own.
     */
    DocumentModel(PDDocument doc, boolean withStructure, ContentScanner.PageObserver observer, StructTree sharedTree) {
        this.doc = doc;
        int i = 0;
        ContentBudget budget = ContentBudget.of(doc);
        java.util.Iterator<PDPage> it = doc.getPages().iterator();
        while (true) {
            PDPage p;
            try {
                if (!it.hasNext()) break;
                p = it.next();
            } catch (RuntimeException e) {
                limits.add("the page tree is damaged after page " + i + " (" + e.getMessage() + ")");
                break;
            }
            i++;
            pages.add(p);
            pageIndex.putIfAbsent(p.getCOSObject(), i);
            geometry.add(PageGeometry.of(p));
            boolean before = budget.exhausted();
            ContentScanner.Result r = ContentScanner.scan(p, budget, observer == null ? null : observer.listener(p, i - 1));
            if (observer != null) observer.done(p, i - 1, r);
            if (r.truncated && !before && limits.size() < 100) limits.add("page " + i + ": content read in part (" + r.problem + ")");
            scans.add(r);
            runs.add(UntaggedRuns.find(r));
            r.ops.clear(); // the operator list is only needed for the runs; large pages would keep it in memory
            for (ContentScanner.Paint paint : r.paints) {
                if (paint.mark.mcid >= 0) mcids(paint.mark.stream).computeIfAbsent(key(i, paint.mark.stream, paint.mark.mcid), k -> new ArrayList<>()).add(paint);
            }
        }
        if (budget.exhausted()) limits.add(budget.reason() + "; the content of later pages was not read");
        tree = !withStructure ? null : sharedTree != null ? sharedTree : StructTree.read(doc, pageIndex);
        if (tree != null && tree.truncated) limits.add("structure tree read in part (repeated elements, depth or size limits)");
    }

    int pageCount() {
        return pages.size();
    }

    /** The page (or, for a form's content, the form's number) and the MCID in one key. */
    private long key(int page, COSStream stream, int mcid) {
        int owner = stream == null ? page : streamIds.computeIfAbsent(stream, s -> streamIds.size() + 1);
        return (long) owner << 32 | (mcid & 0xffffffffL);
    }

    private Map<Long, List<ContentScanner.Paint>> mcids(COSStream stream) {
        return stream == null ? byMcid : byFormMcid;
    }

    /** The paintings of a marked-content reference. */
    List<ContentScanner.Paint> paints(StructTree.McKid k) {
        if (k.stream != null) {
            List<ContentScanner.Paint> out = byFormMcid.get(key(0, k.stream, k.mcid));
            return out == null ? List.of() : out;
        }
        List<ContentScanner.Paint> out = byMcid.get(key(k.page, null, k.mcid));
        return out == null ? List.of() : out;
    }

    /** Untagged runs of a page (1-based). */
    List<UntaggedRuns.Run> untaggedRuns(int page) {
        return runs.get(page - 1);
    }

    /** 1-based pages with no text at all whose images cover at least half of the page. */
    List<Integer> scannedPages() {
        List<Integer> out = new ArrayList<>();
        for (int i = 0; i < scans.size(); i++) {
            ContentScanner.Result r = scans.get(i);
            boolean text = false;
            double area = 0;
            PageGeometry g = geometry.get(i);
            for (ContentScanner.Paint p : r.paints) {
                if (p.kind == ContentScanner.Kind.TEXT) {
                    text = true;
                    break;
                }
                if (p.kind == ContentScanner.Kind.IMAGE && p.hasBounds()) {
                    double[] b = g.normBox(p.x0, p.y0, p.x1, p.y1);
                    if (b != null) area += b[2] * b[3];
                }
            }
            if (!text && area >= 0.5) out.add(i + 1);
        }
        return out;
    }
}
