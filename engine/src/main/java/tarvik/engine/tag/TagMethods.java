package tarvik.engine.tag;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.File;
import java.nio.file.Files;
import java.util.List;
import java.util.Map;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import tarvik.engine.EngineException;
import tarvik.engine.Json;
import tarvik.engine.Method;
import tarvik.engine.edit.EditDocument;
import tarvik.engine.pdf.PdfFiles;
import tarvik.engine.validation.Validator;

/**
 * "ocrTag" and "vectorAutoTag": tagging a document from recognised text (an
 * invisible text layer) or from its own content, written as an incremental
 * update and validated as "analyze" would validate it.
 */
public final class TagMethods {
    private TagMethods() {}

    public static void register(Map<String, Method> m) {
        m.put("ocrTag", TagMethods::ocrTag);
        m.put("vectorAutoTag", TagMethods::vectorAutoTag);
    }

    /**
     * "ocrTag": every listed page without text of its own gets the invisible
     * text layer of its recognised lines. With "rebuildAll" the document gets a
     * new structure tree for every page (pages with their own text are tagged
     * from it); without, the tree stays and the listed pages' elements are added.
     */
    static JsonNode ocrTag(JsonNode params) throws Exception {
        Request rq = Request.of(params);
        boolean rebuild = Json.optBool(params, "rebuildAll", false);
        try (EditDocument ed = EditDocument.open(params, "ocrTag", false)) {
            Map<Integer, List<OcrPages.Line>> ocr = OcrPages.parse(params.get("pages"), "pages", ed.doc.getNumberOfPages());
            Tagger t = new Tagger(ed, Order.Mode.AUTO);
            int layers;
            TreeOutput out;
            if (rebuild) {
                layers = tagAll(t, ocr);
                out = new TreeOutput(t, false);
            } else {
                for (Map.Entry<Integer, List<OcrPages.Line>> e : new java.util.TreeMap<>(ocr).entrySet()) {
                    if (e.getValue().isEmpty()) continue;
                    Tagger.PageWork w = t.read(e.getKey(), ed.doc.getPage(e.getKey() - 1), e.getValue());
                    if (w != null && !w.ocr()) t.pages.remove(w); // a page with text of its own keeps it, and its tags
                }
                t.layout();
                layers = t.pages.size();
                out = new TreeOutput(t, true);
            }
            out.write(rq.language);
            ObjectNode r = rq.finish(ed, result(layers > 0 ? LayerFont.LABEL : t.documentFonts()));
            r.put("pagesTagged", layers);
            return r;
        }
    }

    /**
     * "vectorAutoTag": a new structure tree for the whole document from its
     * content, in the reading order "layoutMode" asks for; pages listed in
     * "ocrPages" that have no text of their own also get the text layer.
     */
    static JsonNode vectorAutoTag(JsonNode params) throws Exception {
        Request rq = Request.of(params);
        String layout = Json.optText(params, "layoutMode");
        try (EditDocument ed = EditDocument.open(params, "vectorAutoTag", false)) {
            JsonNode pages = params.get("ocrPages");
            Map<Integer, List<OcrPages.Line>> ocr = pages == null || pages.isNull() ? Map.of()
                    : OcrPages.parse(pages, "ocrPages", ed.doc.getNumberOfPages());
            Tagger t = new Tagger(ed, Order.mode(layout));
            int layers = tagAll(t, ocr);
            TreeOutput out = new TreeOutput(t, false);
            out.write(rq.language);
            ObjectNode r = rq.finish(ed, result(layers > 0 ? LayerFont.LABEL : t.documentFonts()));
            r.put("elementsCreated", out.elements);
            r.put("pagesTagged", out.pagesTagged());
            return r;
        }
    }

    /** Takes the old structure off and tags every page; returns how many pages got a text layer. */
    private static int tagAll(Tagger t, Map<Integer, List<OcrPages.Line>> ocr) throws EngineException {
        OldTags.removeAll(t.ed);
        int n = 0, layers = 0;
        for (PDPage p : t.ed.doc.getPages()) {
            n++;
            Tagger.PageWork w = t.read(n, p, ocr.get(n));
            if (w != null && w.ocr()) layers++;
        }
        t.layout();
        return layers;
    }

    private static ObjectNode result(String font) {
        ObjectNode r = Json.object();
        r.put("fontUsed", font);
        return r;
    }

    /** The params every tagging request shares. */
    private static final class Request {
        String flavour;
        String language;

        static Request of(JsonNode params) throws EngineException {
            Request r = new Request();
            r.flavour = Json.text(params, "flavour");
            Validator.profileName(r.flavour);
            r.language = Json.text(params, "language").trim();
            return r;
        }

        /**
         * Saves the output beside its final name, validates it under the
         * flavour, then puts it in place; on any failure no output is left.
         */
        ObjectNode finish(EditDocument ed, ObjectNode result) throws Exception {
            File out = PdfFiles.file(ed.outputPath);
            File dir = out.getParentFile();
            if (dir == null || !dir.isDirectory()) throw new EngineException("Output folder does not exist: " + (dir == null ? ed.outputPath : dir.getPath()));
            File scratch = PdfFiles.temporaryBeside(out, ".pdf").toFile();
            try {
                ed.saveTo(scratch.getPath());
                ObjectNode v;
                String lang;
                try (PDDocument check = PdfFiles.open(scratch.getPath())) {
                    if (check.getNumberOfPages() != ed.doc.getNumberOfPages()) {
                        throw new EngineException("The tagged document lost pages; nothing was written");
                    }
                    v = Validator.validate(check, scratch, flavour);
                    COSBase l = check.getDocumentCatalog().getCOSObject().getDictionaryObject(COSName.LANG);
                    lang = l instanceof COSString ? ((COSString) l).getString().trim() : language;
                }
                PdfFiles.writeAtomically(ed.outputPath, os -> Files.copy(scratch.toPath(), os));
                long rules = v.path("failedRules").asLong(), checks = v.path("failedChecks").asLong();
                result.put("afterFailedRules", rules);
                result.put("afterFailedChecks", checks);
                result.put("compliant", rules == 0 && checks == 0);
                result.set("afterIssues", tarvik.engine.edit.AutoFix.briefIssues(v));
                result.put("language", lang);
                return result;
            } finally {
                Files.deleteIfExists(scratch.toPath());
            }
        }
    }
}
