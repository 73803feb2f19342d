package tarvik.engine.model;

import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDResources;
import tarvik.engine.pdf.ContentBudget;
import tarvik.engine.pdf.ContentScanner;
import tarvik.engine.pdf.ContentTape;
import tarvik.engine.pdf.UntaggedRuns;

/**
 * What an analysis read of one page's content, kept with the document for the analysis that
 * follows an edit: the scan's result, the page's untagged runs and the tape of what the
 * validation was told. It stands for the page only while the page dictionary, its content
 * streams and its resources are the same objects, unchanged (see {@link DocumentCache}).
 */
final class PageMemo {
    final COSDictionary page;
    final ContentScanner.Result scan;
    final List<UntaggedRuns.Run> runs;
    final ContentTape tape;
    /** The page's resources in effect when it was read (inherited ones included), or null. */
    final COSDictionary resources;
    /** The page's /Contents as it was: the array, if any, and each stream. */
    final List<COSBase> contents;

    PageMemo(PDPage page, ContentScanner.Result scan, List<UntaggedRuns.Run> runs, ContentTape tape) {
        this.page = page.getCOSObject();
        this.scan = scan;
        this.runs = runs;
        this.tape = tape;
        this.resources = resourcesOf(page);
        this.contents = contentsOf(this.page);
    }

    /** Whether a replay of this memo gives page {@code p} what a scan would, with what {@code budget} has left. */
    boolean standsFor(PDPage p, ContentBudget budget) {
        if (p.getCOSObject() != page || !tape.complete()) return false;
        // the scan read every operator under its limits; a new one would, too, only with as much left
        long limit = Math.min(budget.left(), ContentScanner.MAX_OPERATORS);
        if (budget.left() <= 0 || limit < tape.operators()) return false;
        if (resourcesOf(p) != resources) return false;
        List<COSBase> now = contentsOf(page);
        if (now.size() != contents.size()) return false;
        for (int i = 0; i < now.size(); i++) if (now.get(i) != contents.get(i)) return false;
        return true;
    }

    private static COSDictionary resourcesOf(PDPage page) {
        try {
            PDResources r = page.getResources();
            return r == null ? null : r.getCOSObject();
        } catch (RuntimeException e) {
            return null;
        }
    }

    static List<COSBase> contentsOf(COSDictionary page) {
        List<COSBase> out = new ArrayList<>();
        COSBase c = deref(page.getItem(COSName.CONTENTS));
        if (c == null) return out;
        out.add(c);
        if (c instanceof COSArray) {
            COSArray a = (COSArray) c;
            for (int i = 0; i < a.size(); i++) out.add(deref(a.get(i)));
        }
        return out;
    }

    private static COSBase deref(COSBase b) {
        return b instanceof COSObject ? ((COSObject) b).getObject() : b;
    }
}
