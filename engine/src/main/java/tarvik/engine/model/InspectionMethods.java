package tarvik.engine.model;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.File;
import java.util.Map;
import org.apache.pdfbox.pdmodel.PDDocument;
import tarvik.engine.Json;
import tarvik.engine.Method;
import tarvik.engine.pdf.ContentTape;
import tarvik.engine.pdf.PdfFiles;
import tarvik.engine.pdf.XrefCheck;
import tarvik.engine.validation.Validator;

/** The methods that read a document ("analyze", "inspect", "searchText"), and "createSamplePdf", which writes the sample. */
public final class InspectionMethods {
    private InspectionMethods() {}

    public static void register(Map<String, Method> m) {
        m.put("analyze", InspectionMethods::analyze);
        m.put("inspect", InspectionMethods::inspect);
        m.put("searchText", InspectionMethods::searchText);
        m.put("createSamplePdf", InspectionMethods::createSamplePdf);
    }

    static JsonNode analyze(JsonNode params) throws Exception {
        String flavour = Json.text(params, "flavour");
        Validator.profileName(flavour);
        String path = Json.text(params, "path");
        File file = PdfFiles.checkReadable(path);
        try (DocumentCache.Analysis a = DocumentCache.analysis(file, path)) {
            return analyze(a, file, path, flavour);
        } catch (ContentTape.NotKept e) {
            // a reader asked a replay for what the tape does not keep: read the file afresh
            System.err.println("tarvik-engine: analyze read " + path + " again: " + e.getMessage());
        }
        try (DocumentCache.Analysis a = DocumentCache.analysis(file, path)) {
            return analyze(a, file, path, flavour);
        }
    }

    private static JsonNode analyze(DocumentCache.Analysis a, File file, String path, String flavour) throws Exception {
        PDDocument doc = a.doc;
        ObjectNode result = Json.object();
        // one pass over the pages feeds the inspection and the validation
        Validator.Pass pass = Validator.pass(doc, file, flavour);
        DocumentModel model = new DocumentModel(doc, true, pass, pass.structTree(), a.memos, a.keepsMemos());
        // the reading-order and screen-reader entries of elements the edits since the last analysis left alone are taken again
        ElementMemo entries = a.keepsMemos() && model.tree != null ? new ElementMemo(model.tree) : null;
        ElementMemo.Reuse reuse = entries == null || a.elements == null ? null
                : a.elements.reuse(model.tree, a.changed, model.read, model.pageCount());
        ObjectNode inspection = Inspector.inspect(model, file, path, reuse, entries);
        if (entries != null) entries.done();
        ObjectNode validation = pass.finish();
        // The strict cross-reference check is ours: PDFBox itself loaded the file leniently.
        String problem = PdfFiles.recoveryNote(doc);
        if (problem == null) problem = XrefCheck.check(file);
        validation.put("parserFailed", problem != null);
        validation.put("parserError", problem == null ? "" : problem);
        result.set("inspection", inspection);
        result.set("validation", validation);
        a.replayed(model.replayed, reuse == null ? -1 : reuse.taken);
        a.keep(model.memos(), entries, pass.structTree(), flavour, validation);
        return result;
    }

    static JsonNode inspect(JsonNode params) throws Exception {
        String path = Json.text(params, "path");
        try (PDDocument doc = PdfFiles.open(path)) {
            return Inspector.quick(doc);
        }
    }

    static JsonNode searchText(JsonNode params) throws Exception {
        String path = Json.text(params, "path");
        String query = Json.text(params, "query");
        boolean caseSensitive = Json.optBool(params, "caseSensitive", false);
        int max = TextSearch.maxMatches(params);
        try (PDDocument doc = PdfFiles.open(path)) {
            return TextSearch.search(doc, query, caseSensitive, max);
        }
    }

    static JsonNode createSamplePdf(JsonNode params) throws Exception {
        String out = Json.text(params, "outputPath");
        SamplePdf.write(out);
        ObjectNode r = Json.object();
        r.put("outputPath", out);
        return r;
    }
}
