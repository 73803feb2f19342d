package tarvik.engine.edit;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.pdmodel.PDPage;
import tarvik.engine.pdf.ContentScanner;
import tarvik.engine.pdf.UntaggedRuns;
import tarvik.engine.EngineException;
import tarvik.engine.Json;

/** "markUntaggedArtifact": wraps untagged painting runs as /Artifact marked content. */
final class UntaggedEdit {
    private UntaggedEdit() {}

    static JsonNode markUntaggedArtifact(JsonNode params) throws Exception {
        JsonNode p = params.get("page");
        if (p != null && !p.isNull() && !p.isIntegralNumber()) throw new EngineException("Parameter \"page\" must be a page number or null");
        int wrapped = 0;
        try (EditDocument ed = EditDocument.open(params, "markUntaggedArtifact", false)) {
            StructureEdits.requireTree(ed);
            List<PDPage> pages = ed.pages();
            int count = pages.size();
            int first = 1, last = count;
            if (p != null && !p.isNull()) {
                if (!p.canConvertToInt() || p.asInt() < 1 || p.asInt() > count) {
                    throw new EngineException("Page " + p.asText() + " is outside the document (it has " + count + " page" + (count == 1 ? "" : "s") + ")");
                }
                first = last = p.asInt();
            }
            for (int i = first; i <= last; i++) {
                wrapped += wrapPage(ed, pages.get(i - 1));
            }
            ed.save();
        }
        ObjectNode r = Json.object();
        r.put("wrappedCount", wrapped);
        return r;
    }

    /**
     * Wraps the page's untagged runs, exactly those the analysis lists for the
     * page, in /Artifact marked content; returns how many were wrapped.
     */
    static int wrapPage(EditDocument ed, PDPage page) throws EngineException {
        ContentScanner.Result scan = ContentScanner.scan(page, tarvik.engine.pdf.ContentBudget.of(ed.doc), null);
        if (scan.truncated && tarvik.engine.pdf.ContentBudget.of(ed.doc).exhausted()) {
            throw new EngineException("The document's content is too large to be changed safely: " + tarvik.engine.pdf.ContentBudget.of(ed.doc).reason());
        }
        List<UntaggedRuns.Run> runs = UntaggedRuns.find(scan);
        if (runs.isEmpty()) return 0;
        COSDictionary dict = page.getCOSObject();
        byte[] data = Contents.pageBytes(dict);
        List<ContentTokens.Op> ops = ed.parseContent(data);
        List<Contents.Splice> edits = new ArrayList<>();
        for (UntaggedRuns.Run r : runs) {
            if (r.firstOp < 0 || r.lastOp >= ops.size() || r.firstOp > r.lastOp
                    || !ops.get(r.firstOp).op.equals(scan.ops.get(r.firstOp).name)
                    || !ops.get(r.lastOp).op.equals(scan.ops.get(r.lastOp).name)) {
                throw new EngineException("The content of a page could not be matched operator by operator; nothing was changed");
            }
            edits.add(new Contents.Splice(ops.get(r.firstOp).start, ops.get(r.firstOp).start, Artifacts.ARTIFACT_BMC + "\n"));
            edits.add(new Contents.Splice(ops.get(r.lastOp).end, ops.get(r.lastOp).end, "\nEMC"));
        }
        Contents.writePage(ed, dict, Contents.splice(data, edits));
        return runs.size();
    }
}
