package tarvik.engine.tag;

import java.nio.charset.StandardCharsets;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Deque;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDPage;
import tarvik.engine.EngineException;
import tarvik.engine.edit.ContentTokens;
import tarvik.engine.edit.Contents;
import tarvik.engine.edit.EditDocument;
import tarvik.engine.pdf.ContentScanner;

/**
 * Takes a document's structure off before it is tagged anew: the catalog's
 * StructTreeRoot, the /StructParents of pages and Form XObjects, the
 * /StructParent of annotations, and the marked content that carries MCIDs
 * (the BDC and its EMC; when the BDC's inline properties hold more than the
 * MCID, such as /ActualText, only the MCID goes). Artifacts, optional content
 * and every other operator stay as they are, so nothing renders differently.
 */
final class OldTags {
    private static final Pattern MCID = Pattern.compile("/MCID(?![^\\s/<>\\[\\]()%{}])\\s*\\+?\\d+");
    static final int MAX_FORMS = 10_000;

    private OldTags() {}

    /** Removes the structure of the whole document (content of every page and of the Form XObjects they use). */
    static void removeAll(EditDocument ed) throws EngineException {
        COSDictionary catalog = ed.doc.getDocumentCatalog().getCOSObject();
        if (catalog.containsKey(COSName.STRUCT_TREE_ROOT)) {
            catalog.removeItem(COSName.STRUCT_TREE_ROOT);
            ed.changed(catalog);
        }
        Set<COSStream> forms = Collections.newSetFromMap(new IdentityHashMap<>());
        for (PDPage page : ed.doc.getPages()) {
            COSDictionary d = page.getCOSObject();
            if (d.containsKey(COSName.STRUCT_PARENTS)) {
                d.removeItem(COSName.STRUCT_PARENTS);
                ed.changed(d);
            }
            byte[] data = Contents.pageBytes(d);
            byte[] out = strip(data, Contents.resources(page.getResources() == null ? null : page.getResources().getCOSObject()));
            if (out != null) Contents.writePage(ed, d, out);
            collectForms(page.getResources() == null ? null : page.getResources().getCOSObject(), forms);
            COSBase annots = d.getDictionaryObject(COSName.ANNOTS);
            if (annots instanceof COSArray) {
                for (COSBase a : (COSArray) annots) {
                    COSBase ad = a instanceof org.apache.pdfbox.cos.COSObject ? ((org.apache.pdfbox.cos.COSObject) a).getObject() : a;
                    if (ad instanceof COSDictionary && ((COSDictionary) ad).containsKey(COSName.STRUCT_PARENT)) {
                        ((COSDictionary) ad).removeItem(COSName.STRUCT_PARENT);
                        ed.changed(ad);
                    }
                }
            }
        }
        for (COSStream form : forms) {
            COSBase r = form.getDictionaryObject(COSName.RESOURCES);
            byte[] out = strip(Contents.read(form), Contents.resources(r instanceof COSDictionary ? (COSDictionary) r : null));
            if (out != null) Contents.writeStream(ed, form, out);
            if (form.containsKey(COSName.STRUCT_PARENTS) || form.containsKey(COSName.STRUCT_PARENT)) {
                form.removeItem(COSName.STRUCT_PARENTS);
                form.removeItem(COSName.STRUCT_PARENT);
                ed.changed(form);
            }
        }
    }

    /** Every Form XObject reachable from {@code resources} (nested ones included, bounded). */
    static void collectForms(COSDictionary resources, Set<COSStream> out) {
        Deque<Object[]> work = new ArrayDeque<>();
        if (resources != null) work.push(new Object[] {resources, 0});
        while (!work.isEmpty() && out.size() < MAX_FORMS) {
            Object[] w = work.pop();
            int depth = (Integer) w[1];
            COSBase xo = ((COSDictionary) w[0]).getDictionaryObject(COSName.XOBJECT);
            if (!(xo instanceof COSDictionary)) continue;
            for (COSName key : ((COSDictionary) xo).keySet()) {
                COSBase v = ((COSDictionary) xo).getDictionaryObject(key);
                if (!(v instanceof COSStream) || !COSName.FORM.equals(((COSStream) v).getCOSName(COSName.SUBTYPE))) continue;
                if (!out.add((COSStream) v) || depth >= ContentScanner.MAX_FORM_DEPTH) continue;
                COSBase r = ((COSStream) v).getDictionaryObject(COSName.RESOURCES);
                if (r instanceof COSDictionary) work.push(new Object[] {r, depth + 1});
            }
        }
    }

    /** The content without MCIDs, or null when it has none. */
    static byte[] strip(byte[] data, ContentTokens.Resources res) throws EngineException {
        List<ContentTokens.Op> ops = ContentTokens.parse(data);
        List<Contents.Splice> edits = new ArrayList<>();
        Deque<Boolean> open = new ArrayDeque<>(); // per open sequence: is its EMC removed?
        for (ContentTokens.Op op : ops) {
            switch (op.op) {
                case "BMC":
                    open.push(false);
                    break;
                case "BDC": {
                    boolean remove = false;
                    if (!"OC".equals(op.tag()) && ContentTokens.mcidOf(op, res) >= 0) {
                        if (op.operand(1) instanceof Map && ((Map<?, ?>) op.operand(1)).size() > 1) {
                            String text = new String(data, op.start, op.end - op.start, StandardCharsets.ISO_8859_1);
                            Matcher m = MCID.matcher(text);
                            if (m.find()) edits.add(new Contents.Splice(op.start + m.start(), op.start + m.end(), ""));
                        } else {
                            edits.add(new Contents.Splice(op.start, op.end, ""));
                            remove = true;
                        }
                    }
                    open.push(remove);
                    break;
                }
                case "EMC":
                    if (!open.isEmpty() && open.pop()) edits.add(new Contents.Splice(op.start, op.end, ""));
                    break;
                default:
                    break;
            }
        }
        return edits.isEmpty() ? null : Contents.splice(data, edits);
    }
}
