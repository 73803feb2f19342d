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
import tarvik.engine.pdf.ContentTape;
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
    /**
     * Paintings by marked-content sequence: of a page's content by MCID in {@link #pageMcids}
     * (or, for a page whose MCIDs are too sparse for a table, in {@code byMcid}), of a form's
     * by {@link #key}.
     */
    private final Map<Long, List<ContentScanner.Paint>> byMcid = new HashMap<>(), byFormMcid = new HashMap<>();
    private final List<List<ContentScanner.Paint>[]> pageMcids = new ArrayList<>();
    private final Map<COSStream, Integer> streamIds = new IdentityHashMap<>();
    final List<String> limits = new ArrayList<>();

    DocumentModel(PDDocument doc, boolean withStructure) {
        this(doc, withStructure, null, null, null, false);
    }

    /**
     * What was read of each page, for {@link DocumentCache}, held softly while the pages are
     * read: when memory runs short the collector drops it, and the reading goes on without.
     */
    private final java.lang.ref.SoftReference<List<PageMemo>> memos;
    /** Pages not read again: their memo was replayed. */
    int replayed;
    /** The pages (0-based) whose content was read rather than replayed from a memo. */
    final java.util.BitSet read = new java.util.BitSet();

    /**
     * Reads every page once; {@code observer} (may be null) reads the same pass, so that the
     * validation needs no pass of its own. The content read in all is bounded by the
     * document's {@link ContentBudget}. {@code sharedTree} (may be null) is the structure
     * tree that pass already read from this document, with the same page numbers: it is
     * used instead of a walk of its own.
     *
     * <p>A page that {@code earlier} (may be null, and hold nulls) has a memo for that still
     * {@link PageMemo#standsFor stands for} it is not read again: its scan is reused and the
     * observer is told what the tape recorded. With {@code keep}, every page's memo is kept
     * ({@link #memos()}).
     */
    DocumentModel(PDDocument doc, boolean withStructure, ContentScanner.PageObserver observer, StructTree sharedTree,
                  List<PageMemo> earlier, boolean keep) {
        this.doc = doc;
        this.memos = keep ? new java.lang.ref.SoftReference<>(new ArrayList<>()) : null;
        int i = 0;
        ContentBudget budget = ContentBudget.of(doc);
        ContentScanner replayer = null;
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
            PageMemo memo = earlier == null || i > earlier.size() ? null : earlier.get(i - 1);
            if (memo != null && !memo.standsFor(p, budget)) memo = null;
            ContentScanner.Listener listener = observer == null ? null : observer.listener(p, i - 1);
            ContentScanner.Result r;
            List<UntaggedRuns.Run> pageRuns;
            if (memo != null) {
                replayed++;
                r = memo.scan;
                if (listener != null) {
                    if (replayer == null) replayer = ContentScanner.replayer(p);
                    memo.tape.replay(replayer, listener);
                }
                budget.take(memo.tape.operators());
                if (observer != null) observer.done(p, i - 1, r);
                pageRuns = memo.runs;
            } else {
                read.set(i - 1);
                boolean before = budget.exhausted();
                ContentTape tape = memos != null && memos.get() != null ? new ContentTape() : null;
                r = tape == null ? ContentScanner.scan(p, budget, listener) : ContentScanner.scan(p, budget, listener, tape);
                if (observer != null) observer.done(p, i - 1, r);
                if (r.truncated && !before && limits.size() < 100) limits.add("page " + i + ": content read in part (" + r.problem + ")");
                pageRuns = UntaggedRuns.find(r);
                r.ops.clear(); // the operator list is only needed for the runs; large pages would keep it in memory
                if (tape != null) memo = new PageMemo(p, r, pageRuns, tape);
            }
            List<PageMemo> kept = memos == null ? null : memos.get();
            if (kept != null) kept.add(memo);
            scans.add(r);
            runs.add(pageRuns);
            pageMcids.add(index(i, r.paints));
        }
        if (budget.exhausted()) limits.add(budget.reason() + "; the content of later pages was not read");
        tree = !withStructure ? null : sharedTree != null ? sharedTree : StructTree.read(doc, pageIndex);
        if (tree != null && tree.truncated) limits.add("structure tree read in part (repeated elements, depth or size limits)");
    }

    /** The memo of every page, or null when none were asked for or memory ran short. */
    List<PageMemo> memos() {
        List<PageMemo> kept = memos == null ? null : memos.get();
        return kept == null || kept.size() != pages.size() ? null : kept;
    }

    int pageCount() {
        return pages.size();
    }

    /** The page (or, for a form's content, the form's number) and the MCID in one key. */
    private long key(int page, COSStream stream, int mcid) {
        int owner = stream == null ? page : streamIds.computeIfAbsent(stream, s -> streamIds.size() + 1);
        return StructTree.markedContentKey(owner, mcid);
    }

    /**
     * Files the paintings of page {@code page} (1-based) by marked-content sequence; returns the
     * table of its own content's MCIDs, or null when they are too sparse for one (they go to
     * {@code byMcid} then).
     */
    @SuppressWarnings("unchecked")
    private List<ContentScanner.Paint>[] index(int page, List<ContentScanner.Paint> paints) {
        int max = -1;
        for (ContentScanner.Paint p : paints) if (p.mark.stream == null) max = Math.max(max, p.mark.mcid);
        List<ContentScanner.Paint>[] table = max < 4L * paints.size() + 64 ? new List[max + 1] : null;
        for (ContentScanner.Paint p : paints) {
            p.page = page;
            int mcid = p.mark.mcid;
            if (mcid < 0) continue;
            if (p.mark.stream != null) {
                byFormMcid.computeIfAbsent(key(page, p.mark.stream, mcid), k -> new ArrayList<>()).add(p);
            } else if (table != null) {
                if (table[mcid] == null) table[mcid] = new ArrayList<>();
                table[mcid].add(p);
            } else {
                byMcid.computeIfAbsent(key(page, null, mcid), k -> new ArrayList<>()).add(p);
            }
        }
        return table;
    }

    /** The paintings of a marked-content reference. */
    List<ContentScanner.Paint> paints(StructTree.McKid k) {
        List<ContentScanner.Paint> out;
        if (k.stream != null) {
            out = byFormMcid.get(key(0, k.stream, k.mcid));
        } else if (k.page >= 1 && k.page <= pageMcids.size() && pageMcids.get(k.page - 1) != null) {
            List<ContentScanner.Paint>[] table = pageMcids.get(k.page - 1);
            out = k.mcid >= 0 && k.mcid < table.length ? table[k.mcid] : null;
        } else {
            out = byMcid.get(key(k.page, null, k.mcid));
        }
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
