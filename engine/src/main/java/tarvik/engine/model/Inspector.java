package tarvik.engine.model;

import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.File;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.IdentityHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSBoolean;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.pdmodel.font.PDSimpleFont;
import org.apache.pdfbox.pdmodel.font.PDType0Font;
import org.apache.pdfbox.pdmodel.font.PDType3Font;
import org.apache.pdfbox.pdmodel.font.encoding.DictionaryEncoding;
import org.apache.pdfbox.pdmodel.font.encoding.Encoding;
import org.apache.pdfbox.pdmodel.font.encoding.GlyphList;
import org.apache.pdfbox.pdmodel.interactive.documentnavigation.outline.PDDocumentOutline;
import org.apache.pdfbox.pdmodel.interactive.documentnavigation.outline.PDOutlineItem;
import org.apache.pdfbox.pdmodel.interactive.documentnavigation.outline.PDOutlineNode;
import tarvik.engine.Json;
import tarvik.engine.pdf.ContentScanner;
import tarvik.engine.pdf.Ids;
import tarvik.engine.pdf.PageGeometry;
import tarvik.engine.pdf.StructTree;
import tarvik.engine.pdf.StructTree.Node;
import tarvik.engine.pdf.TableGrid;
import tarvik.engine.pdf.UntaggedRuns;
import tarvik.engine.pdf.Xmp;
import tarvik.engine.pdf.TextStrings;

/** Builds the inspection report of a loaded document. */
public final class Inspector {
    /** Untagged runs listed at most; the total is always counted in full. */
    public static final int MAX_UNTAGGED_ITEMS = 500;
    static final int PREVIEW_CHARS = 160;
    static final int TEXT_CHARS = 2000;
    static final int MAX_OUTLINE_ENTRIES = 10_000;
    static final int MAX_OUTLINE_DEPTH = 64;

    private static final Set<String> SILENT_GROUPS = Set.of(
            "Document", "DocumentFragment", "Part", "Art", "Sect", "Div", "NonStruct", "Private");

    private final PDDocument doc;
    private final DocumentModel model;
    private final StructTree tree;
    private final ElementText texts;

    /** The entries an earlier analysis wrote that this one may take again; null for none. */
    private final ElementMemo.Reuse reuse;
    /** The entries of this analysis, for the next one; null when they are not kept. */
    private final ElementMemo next;
    private final ElementMemo.Writer writer;

    private Inspector(DocumentModel model, ElementMemo.Reuse reuse, ElementMemo next) {
        this.doc = model.doc;
        this.model = model;
        this.tree = model.tree;
        this.texts = new ElementText(model::paints);
        this.next = next;
        this.reuse = next == null ? null : reuse;
        this.writer = next == null ? null : new ElementMemo.Writer();
        int elements = tree == null ? 0 : tree.all.size();
        this.pages = new int[elements];
        this.boxes = new double[elements][];
        this.boxed = new boolean[elements];
    }

    /** The "inspection" member of "analyze" of a document already read into {@code model}. */
    static ObjectNode inspect(DocumentModel model, File file, String pathParam) {
        return inspect(model, file, pathParam, null, null);
    }

    /**
     * As {@link #inspect(DocumentModel, File, String)}, writing into {@code next} (may be null)
     * the reading-order blocks and screen-reader items of the report for the next analysis,
     * and taking again those of an earlier one that {@code reuse} (may be null) allows.
     */
    static ObjectNode inspect(DocumentModel model, File file, String pathParam, ElementMemo.Reuse reuse, ElementMemo next) {
        return new Inspector(model, reuse, next).build(file, pathParam);
    }

    /** The reply of "inspect": the four facts shared with "analyze". */
    public static ObjectNode quick(PDDocument doc) {
        DocumentModel m = new DocumentModel(doc, false);
        ObjectNode r = Json.object();
        r.put("hasStructTree", hasStructTree(doc));
        r.put("pageCount", m.pageCount());
        r.put("language", language(doc));
        ArrayNode sp = r.putArray("scannedPages");
        for (int p : m.scannedPages()) sp.add(p);
        return r;
    }

    /**
     * What a document says of itself where a report describes it: "title", "language",
     * "pdfUaPart" (the XMP pdfuaid:part, else "") and "hasStructTree", read as "inspect" reads them.
     */
    public static ObjectNode documentFacts(PDDocument doc) {
        Xmp xmp = Xmp.read(doc);
        ObjectNode r = Json.object();
        r.put("title", title(doc, xmp));
        r.put("language", language(doc));
        r.put("pdfUaPart", xmp.pdfUaPart == null ? "" : xmp.pdfUaPart);
        r.put("hasStructTree", hasStructTree(doc));
        return r;
    }

    /** The XMP dc:title when it has text, else the Info /Title, else "". */
    private static String title(PDDocument doc, Xmp xmp) {
        if (xmp.title != null && !xmp.title.isBlank()) return xmp.title;
        COSBase info = doc.getDocument().getTrailer() == null ? null : doc.getDocument().getTrailer().getDictionaryObject(COSName.INFO);
        if (info instanceof COSDictionary) {
            COSBase t = ((COSDictionary) info).getDictionaryObject(COSName.TITLE);
            if (t instanceof COSString) return TextStrings.decode((COSString) t);
        }
        return "";
    }

    static boolean hasStructTree(PDDocument doc) {
        return doc.getDocumentCatalog().getCOSObject().getDictionaryObject(COSName.STRUCT_TREE_ROOT) instanceof COSDictionary;
    }

    static String language(PDDocument doc) {
        COSBase l = doc.getDocumentCatalog().getCOSObject().getDictionaryObject(COSName.LANG);
        return l instanceof COSString ? TextStrings.decode((COSString) l).trim() : "";
    }

    private ObjectNode build(File file, String pathParam) {
        ObjectNode r = Json.object();
        COSDictionary catalog = doc.getDocumentCatalog().getCOSObject();
        Xmp xmp = Xmp.read(doc);
        r.put("filePath", pathParam);
        r.put("pageCount", model.pageCount());
        r.put("pdfVersion", String.format(Locale.ROOT, "%.1f", doc.getVersion()));
        r.put("fileSizeBytes", file.length());
        if (doc.isEncrypted()) {
            // only an encrypted file has the member: whether its owner allows changes (Tarvik changes neither kind)
            r.putObject("encryption").put("changesAllowed", doc.getCurrentAccessPermission().canModify());
        }
        r.put("title", title(doc, xmp));
        r.put("language", language(doc));
        COSBase vp = catalog.getDictionaryObject(COSName.VIEWER_PREFERENCES);
        r.put("displayDocTitle", vp instanceof COSDictionary
                && ((COSDictionary) vp).getDictionaryObject(COSName.getPDFName("DisplayDocTitle")) == COSBoolean.TRUE);
        r.put("pdfUaPart", xmp.pdfUaPart == null ? "" : xmp.pdfUaPart);
        COSBase mi = catalog.getDictionaryObject(COSName.MARK_INFO);
        r.put("marked", mi instanceof COSDictionary
                && ((COSDictionary) mi).getDictionaryObject(COSName.getPDFName("Marked")) == COSBoolean.TRUE);
        r.put("hasStructTree", tree.exists());
        List<Integer> scanned = model.scannedPages();
        r.put("isLikelyScanned", !scanned.isEmpty() && scanned.size() * 2 >= model.pageCount());
        ArrayNode sp = r.putArray("scannedPages");
        for (int p : scanned) sp.add(p);
        ArrayNode sizes = r.putArray("pageSizes");
        for (int i = 0; i < model.pageCount(); i++) {
            PageGeometry g = model.geometry.get(i);
            ObjectNode e = sizes.addObject();
            e.put("page", i + 1);
            e.put("widthPt", round3(g.displayWidth()));
            e.put("heightPt", round3(g.displayHeight()));
        }
        r.set("outline", guarded("the outline", this::outline));
        Map<Node, TableInfo> tables = new IdentityHashMap<>();
        ArrayNode tablesJson = guarded("the tables", () -> {
            ArrayNode out = Json.NODES.arrayNode();
            for (Node t : tree.ofType("Table")) {
                TableInfo ti = table(t);
                tables.put(t, ti);
                out.add(ti.json);
            }
            return out;
        });
        FormInfo forms;
        try {
            forms = forms();
        } catch (RuntimeException e) {
            model.limits.add("the form fields could not be read (" + e + ")");
            forms = new FormInfo();
        }
        final FormInfo f = forms;
        r.set("readingOrder", guarded("the reading order", this::readingOrder));
        r.set("screenReaderItems", guarded("the screen-reader view", () -> screenReader(tables, f)));
        r.set("tables", tablesJson);
        r.set("figures", guarded("the figures", this::figures));
        r.set("formFields", forms.json);
        try {
            untagged(r);
        } catch (RuntimeException e) {
            model.limits.add("untagged content could not be listed (" + e + ")");
            r.putArray("untaggedItems");
            r.put("untaggedTotalCount", 0);
        }
        r.set("missingToUnicodeFonts", guarded("the fonts", this::missingToUnicode));
        if (!model.limits.isEmpty()) {
            ArrayNode l = r.putArray("limitsApplied");
            for (String s : model.limits) l.add(s);
        }
        return r;
    }

    /**
     * One part of the report; a document that trips it up (a PDFBox failure on
     * a damaged object) leaves that list empty with a note instead of failing
     * the whole analysis.
     */
    private ArrayNode guarded(String what, java.util.function.Supplier<ArrayNode> part) {
        try {
            return part.get();
        } catch (RuntimeException | StackOverflowError e) {
            model.limits.add(what + " could not be read (" + e + ")");
            return Json.NODES.arrayNode();
        }
    }

    // ---------------------------------------------------------------- content of elements

    /** Visits the paintings of the element's subtree in /K order until {@code visit} answers false. */
    private void walkPaints(Node root, java.util.function.Predicate<ContentScanner.Paint> visit) {
        texts.walk(root, visit);
    }

    private List<ContentScanner.Paint> ownPaints(Node n) {
        List<ContentScanner.Paint> out = new ArrayList<>();
        for (StructTree.Kid k : n.kids) if (k instanceof StructTree.McKid) out.addAll(model.paints((StructTree.McKid) k));
        return out;
    }

    /** Text of the element's subtree (its /ActualText when it has one), at most {@code max} characters. */
    private String text(Node n, int max) {
        return texts.text(n, max);
    }

    private String text(Node n) {
        return text(n, TEXT_CHARS);
    }

    static String join(List<ContentScanner.Paint> paints, int max) {
        StringBuilder sb = new StringBuilder();
        ContentScanner.Paint prev = null;
        for (ContentScanner.Paint p : paints) {
            if (p.kind != ContentScanner.Kind.TEXT || p.text.length() == 0) continue;
            if (prev != null && sb.length() > 0 && !Character.isWhitespace(sb.charAt(sb.length() - 1))
                    && !Character.isWhitespace(p.text.charAt(0))
                    && ContentScanner.gapBetween(prev, p)) {
                sb.append(' ');
            }
            sb.append(p.text);
            prev = p;
            if (sb.length() >= max) break;
        }
        String s = oneSpace(sb).trim();
        return s.length() > max ? s.substring(0, max) : s;
    }

    /** Each run of white space (ASCII white space and no-break spaces) as one space. */
    static String oneSpace(CharSequence s) {
        StringBuilder out = new StringBuilder(s.length());
        boolean run = false;
        for (int i = 0; i < s.length(); i++) {
            char c = s.charAt(i);
            if (c == ' ' || c == '\t' || c == '\n' || c == 0x0B || c == '\f' || c == '\r' || c == '\u00a0') {
                if (!run) out.append(' ');
                run = true;
            } else {
                out.append(c);
                run = false;
            }
        }
        return out.toString();
    }

    /** Pages (plus one; 0 when not looked up yet) and boxes of the elements by serial: the lists share elements. */
    private final int[] pages;
    private final double[][] boxes;
    private final boolean[] boxed;

    /** First page of the element's content, else its /Pg page, else 0. */
    private int pageOf(Node n) {
        if (pages[n.serial] == 0) pages[n.serial] = firstPage(n) + 1;
        return pages[n.serial] - 1;
    }

    private int firstPage(Node n) {
        int[] found = {0};
        walkPaints(n, p -> {
            Integer pg = paintPage(p);
            if (pg == null) return true;
            found[0] = pg;
            return false;
        });
        if (found[0] > 0) return found[0];
        int objPage = objrPage(n, 0);
        if (objPage > 0) return objPage;
        return n.page;
    }

    private int objrPage(Node n, int depth) {
        if (depth > StructTree.MAX_DEPTH) return 0;
        for (StructTree.Kid k : n.kids) {
            if (k instanceof StructTree.ObjKid && ((StructTree.ObjKid) k).page > 0) return ((StructTree.ObjKid) k).page;
            if (k instanceof Node) {
                int p = objrPage((Node) k, depth + 1);
                if (p > 0) return p;
            }
        }
        return 0;
    }

    /** The page of a painting of the document's content; null for one that is not (never so far). */
    private static Integer paintPage(ContentScanner.Paint p) {
        return p.page > 0 ? p.page : null;
    }

    /** Box of the element's content on its first page ({@link #pageOf}), annotations it references included. */
    private double[] boxOf(Node n) {
        if (!boxed[n.serial]) {
            boxes[n.serial] = boxOf(n, pageOf(n));
            boxed[n.serial] = true;
        }
        return boxes[n.serial];
    }

    private double[] boxOf(Node n, int page) {
        if (page < 1 || page > model.pageCount()) return null;
        double[] b = {Double.POSITIVE_INFINITY, Double.POSITIVE_INFINITY, Double.NEGATIVE_INFINITY, Double.NEGATIVE_INFINITY};
        walkPaints(n, p -> {
            if (!p.hasBounds()) return true;
            Integer pg = paintPage(p);
            if (pg == null || pg != page) return true;
            b[0] = Math.min(b[0], p.x0);
            b[1] = Math.min(b[1], p.y0);
            b[2] = Math.max(b[2], p.x1);
            b[3] = Math.max(b[3], p.y1);
            return true;
        });
        double x0 = b[0], y0 = b[1], x1 = b[2], y1 = b[3];
        for (StructTree.ObjKid k : objKids(n, new ArrayList<>(), 0)) {
            if (k.page != page) continue;
            double[] r = rect(k.obj.getDictionaryObject(COSName.RECT));
            if (r == null) continue;
            x0 = Math.min(x0, r[0]);
            y0 = Math.min(y0, r[1]);
            x1 = Math.max(x1, r[2]);
            y1 = Math.max(y1, r[3]);
        }
        if (!(x0 <= x1 && y0 <= y1)) return null;
        return model.geometry.get(page - 1).normBox(x0, y0, x1, y1);
    }

    private List<StructTree.ObjKid> objKids(Node n, List<StructTree.ObjKid> out, int depth) {
        if (depth > StructTree.MAX_DEPTH || out.size() > 10_000) return out;
        for (StructTree.Kid k : n.kids) {
            if (k instanceof StructTree.ObjKid) out.add((StructTree.ObjKid) k);
            else if (k instanceof Node) objKids((Node) k, out, depth + 1);
        }
        return out;
    }

    static double[] rect(COSBase b) {
        if (b instanceof COSObject) b = ((COSObject) b).getObject();
        if (!(b instanceof COSArray) || ((COSArray) b).size() < 4) return null;
        COSArray a = (COSArray) b;
        double[] v = new double[4];
        for (int i = 0; i < 4; i++) {
            COSBase e = a.getObject(i);
            if (!(e instanceof COSNumber)) return null;
            v[i] = ((COSNumber) e).doubleValue();
            if (!Double.isFinite(v[i])) return null;
        }
        return new double[] {Math.min(v[0], v[2]), Math.min(v[1], v[3]), Math.max(v[0], v[2]), Math.max(v[1], v[3])};
    }

    private static void putBox(ObjectNode o, double[] box) {
        if (box == null) return;
        ArrayNode a = o.putArray("normBox");
        for (double d : box) a.add(d);
    }

    private static String preview(String s) {
        return s.length() <= PREVIEW_CHARS ? s : s.substring(0, PREVIEW_CHARS - 1) + "…";
    }

    private static double round3(double v) {
        return Math.round(v * 1000) / 1000.0;
    }

    // ---------------------------------------------------------------- reading order

    private ArrayNode readingOrder() {
        ArrayNode out = Json.NODES.arrayNode();
        int lastLevel = 0;
        for (Node n : tree.all) {
            if (!n.isReadingOrderBlock()) continue;
            int level = n.headingLevel();
            ElementMemo.Block prior = reuse == null ? null : reuse.block(n);
            int page;
            String preview;
            boolean blank;
            double[] box;
            if (prior != null) {
                page = prior.page;
                preview = prior.preview;
                blank = prior.blank;
                box = prior.box;
            } else {
                page = pageOf(n);
                String text = text(n, PREVIEW_CHARS + 1);
                preview = preview(text);
                blank = text.isBlank();
                box = boxOf(n);
            }
            List<String> warnings = new ArrayList<>(2);
            if (!n.tag.isEmpty() && !StructTree.STANDARD_TYPES.contains(n.mappedTag)) {
                warnings.add("Tag /" + n.tag + " is not a standard structure type and has no RoleMap entry");
            }
            if (level >= 0 && blank) warnings.add("Heading has no text");
            if (level > 0) {
                if (lastLevel > 0 && level > lastLevel + 1) warnings.add("Heading level skips from H" + lastLevel + " to H" + level);
                if (lastLevel == 0 && level > 1) warnings.add("First heading is H" + level + ", not H1");
                lastLevel = level;
            }
            if (prior != null && prior.warnings.equals(warnings)) {
                reuse.took();
                out.addRawValue(ElementMemo.raw(prior.json));
                next.put(n, prior);
                continue;
            }
            ObjectNode b = Json.object();
            b.put("nodeId", n.id);
            b.put("parentId", n.parentId());
            b.put("parentTag", n.parentTag());
            b.put("page", page);
            b.put("tag", n.tag);
            b.put("mappedTag", n.mappedTag);
            b.put("textPreview", preview);
            ArrayNode w = b.putArray("warnings");
            for (String s : warnings) w.add(s);
            // Figures without alt text and table faults are counted on the page from
            // the figure and table lists already; they are not repeated here.
            putBox(b, box);
            b.put("isHeading", level >= 0);
            b.put("headingLevel", Math.max(level, 0));
            if (next == null) {
                out.add(b);
            } else {
                byte[] json = writer.bytes(b);
                out.addRawValue(ElementMemo.raw(json));
                next.put(n, new ElementMemo.Block(n, page, preview, blank, box, warnings, json));
            }
        }
        return out;
    }

    // ---------------------------------------------------------------- screen reader

    private ArrayNode screenReader(Map<Node, TableInfo> tables, FormInfo forms) {
        ArrayNode out = Json.NODES.arrayNode();
        for (Node n : tree.topLevel) speak(n, 0, out, tables, forms);
        return out;
    }

    private void speak(Node n, int depth, ArrayNode out, Map<Node, TableInfo> tables, FormInfo forms) {
        ElementMemo.Item prior = reuse == null ? null : reuse.item(n, depth);
        if (prior != null) {
            reuse.took();
            next.put(n, prior);
            if (prior.json != null) out.addRawValue(ElementMemo.raw(prior.json));
            if (prior.replaces) return;
            int childDepth = prior.json == null ? depth : depth + 1;
            for (StructTree.Kid k : n.kids) if (k instanceof Node) speak((Node) k, childDepth, out, tables, forms);
            return;
        }
        String alt = StructTree.text(n.dict, COSName.getPDFName("Alt"));
        String actual = StructTree.text(n.dict, COSName.getPDFName("ActualText"));
        String own = actual != null ? actual : join(ownPaints(n), TEXT_CHARS);
        boolean silent = SILENT_GROUPS.contains(n.mappedTag) && own.isBlank() && (alt == null || alt.isBlank());
        int childDepth = depth;
        if (!silent) {
            ObjectNode it = Json.object();
            it.put("nodeId", n.id);
            it.put("tag", n.tag);
            it.put("mappedTag", n.mappedTag);
            it.put("roleLabel", roleLabel(n));
            String meta = meta(n, tables);
            if (!meta.isEmpty()) it.put("meta", meta);
            it.put("depth", depth);
            int page = pageOf(n);
            it.put("page", page);
            boolean hasAltText = alt != null && !alt.isBlank();
            // With /Alt or /ActualText the content below is not read out separately.
            boolean replaces = hasAltText || actual != null;
            String spoken = replaces && actual == null ? "" : (replaces ? actual : own);
            if (spoken.isBlank() && !replaces) spoken = annotationText(n);
            it.put("text", spoken);
            if (hasAltText) it.put("altText", alt);
            String warning = warning(n, forms, hasAltText, () -> replaces ? (actual == null ? "" : actual) : text(n));
            if (warning != null) it.put("warning", warning);
            putBox(it, boxOf(n));
            if (next == null) {
                out.add(it);
            } else {
                byte[] json = writer.bytes(it);
                out.addRawValue(ElementMemo.raw(json));
                next.put(n, new ElementMemo.Item(n, depth, json, replaces));
            }
            if (replaces) return;
            childDepth = depth + 1;
        } else if (next != null) {
            next.put(n, new ElementMemo.Item(n, depth, null, false));
        }
        for (StructTree.Kid k : n.kids) if (k instanceof Node) speak((Node) k, childDepth, out, tables, forms);
    }

    /**
     * What a screen reader announces for an element whose only content is an
     * annotation: a widget's tooltip (else its field name), a link's /Contents.
     */
    private static String annotationText(Node n) {
        for (StructTree.Kid k : n.kids) {
            if (!(k instanceof StructTree.ObjKid)) continue;
            COSDictionary obj = ((StructTree.ObjKid) k).obj;
            COSBase tu = inherited(obj, COSName.TU);
            if (tu instanceof COSString && !TextStrings.decode((COSString) tu).isBlank()) return TextStrings.decode((COSString) tu).trim();
            COSBase contents = obj.getDictionaryObject(COSName.CONTENTS);
            if (contents instanceof COSString && !TextStrings.decode((COSString) contents).isBlank()) return TextStrings.decode((COSString) contents).trim();
            if (COSName.WIDGET.equals(obj.getCOSName(COSName.SUBTYPE))) {
                String name = fullName(obj);
                if (!name.isEmpty()) return name;
            }
        }
        return "";
    }

    /** The warning of a screen-reader item; {@code text} (the element's text) is read only for headings and links. */
    private String warning(Node n, FormInfo forms, boolean hasAltText, java.util.function.Supplier<String> text) {
        String t = n.mappedTag;
        if ((t.equals("Figure") || t.equals("Formula")) && !hasAltText) return t + " has no alternate text";
        if (n.isHeading() && text.get().isBlank()) return "Heading has no text";
        if (t.equals("Link") && text.get().isBlank() && !hasAltText) {
            String contents = null;
            for (StructTree.ObjKid k : objKids(n, new ArrayList<>(), 0)) {
                COSBase c = k.obj.getDictionaryObject(COSName.CONTENTS);
                if (c instanceof COSString && !TextStrings.decode((COSString) c).isBlank()) contents = TextStrings.decode((COSString) c);
            }
            if (contents == null) return "Link has no text";
        }
        if (t.equals("Form")) {
            for (StructTree.Kid k : n.kids) {
                if (k instanceof StructTree.ObjKid && forms.widgetsWithoutTooltip.containsKey(((StructTree.ObjKid) k).obj)) {
                    return "Form field has no tooltip (/TU)";
                }
            }
        }
        if (!n.tag.isEmpty() && !StructTree.STANDARD_TYPES.contains(t)) return "Tag /" + n.tag + " has no standard role";
        return null;
    }

    private String roleLabel(Node n) {
        int level = n.headingLevel();
        if (level > 0) return "Heading level " + level;
        switch (n.mappedTag) {
            case "H": return "Heading";
            case "P": return "Paragraph";
            case "L": return "List";
            case "LI": return "List item";
            case "Lbl": return "List label";
            case "LBody": return "List item text";
            case "Table": return "Table";
            case "THead": return "Table header rows";
            case "TBody": return "Table body";
            case "TFoot": return "Table footer rows";
            case "TR": return "Table row";
            case "TH": {
                String scope = scope(n);
                return scope.equals("Row") ? "Row header" : scope.equals("Column") ? "Column header" : "Header cell";
            }
            case "TD": return "Cell";
            case "Figure": return "Graphic";
            case "Formula": return "Formula";
            case "Link": return "Link";
            case "Annot": return "Annotation";
            case "Form": return "Form field";
            case "Caption": return "Caption";
            case "BlockQuote": return "Block quote";
            case "Quote": return "Quote";
            case "Note": case "FENote": return "Note";
            case "Reference": return "Reference";
            case "Code": return "Code";
            case "TOC": return "Table of contents";
            case "TOCI": return "Contents entry";
            case "Index": return "Index";
            case "Document": case "DocumentFragment": return "Document";
            case "Part": return "Part";
            case "Art": return "Article";
            case "Sect": return "Section";
            case "Div": return "Group";
            case "Aside": return "Aside";
            case "Title": return "Title";
            case "Span": case "Em": case "Strong": case "Sub": return "Text";
            default: return n.mappedTag.isEmpty() ? "Element" : n.mappedTag;
        }
    }

    private String meta(Node n, Map<Node, TableInfo> tables) {
        TableInfo ti = tables.get(n);
        if (ti != null) return ti.rows + " rows × " + ti.cols + " columns";
        if (n.mappedTag.equals("L")) {
            int items = 0;
            for (Node c : n.children) if (c.mappedTag.equals("LI")) items++;
            return items + (items == 1 ? " item" : " items");
        }
        String lang = StructTree.text(n.dict, COSName.LANG);
        if (lang != null && !lang.isBlank()) return "Language " + lang.trim();
        return "";
    }

    // ---------------------------------------------------------------- tables

    static final class TableInfo {
        ObjectNode json;
        int rows, cols, missingScope;
        boolean regular;
    }

    private String scope(Node cell) {
        if (!cell.mappedTag.equals("TH")) return "";
        COSBase s = tree.attribute(cell.dict, "Table", "Scope");
        String v = s instanceof COSName ? ((COSName) s).getName() : "";
        return v.equals("Row") || v.equals("Column") || v.equals("Both") ? v : "";
    }

    private TableInfo table(Node t) {
        TableGrid grid = TableGrid.of(tree, t);
        List<Node> rows = grid.rows;
        TableInfo ti = new TableInfo();
        ti.rows = rows.size();
        ti.cols = grid.cols;
        boolean regular = grid.regular;
        ti.regular = regular;
        ObjectNode j = Json.object();
        j.put("tableId", t.id);
        int page = pageOf(t);
        j.put("page", page);
        putBox(j, boxOf(t));
        j.put("rowCount", ti.rows);
        j.put("colCount", ti.cols);
        j.put("isRegular", regular);
        ArrayNode rowsJson = Json.NODES.arrayNode();
        int missing = 0;
        for (int r = 0; r < rows.size(); r++) {
            ArrayNode rowJson = rowsJson.addArray();
            for (TableGrid.Cell pl : grid.cells.get(r)) {
                Node cell = pl.node;
                ObjectNode c = rowJson.addObject();
                c.put("cellId", cell.id);
                c.put("tag", cell.mappedTag);
                String scope = scope(cell);
                if (cell.mappedTag.equals("TH") && scope.isEmpty()) missing++;
                c.put("scope", scope);
                c.put("rowSpan", pl.rowSpan);
                c.put("colSpan", pl.colSpan);
                c.put("text", preview(text(cell, PREVIEW_CHARS + 1)));
                c.put("rowIndex", r);
                c.put("colIndex", pl.col);
            }
        }
        ti.missingScope = missing;
        j.put("missingHeaderScopeCount", missing);
        j.set("rows", rowsJson);
        ti.json = j;
        return ti;
    }

    // ---------------------------------------------------------------- figures

    private ArrayNode figures() {
        ArrayNode out = Json.NODES.arrayNode();
        for (Node f : tree.ofType("Figure")) {
            ObjectNode o = out.addObject();
            o.put("figureId", f.id);
            int page = pageOf(f);
            o.put("page", page);
            COSBase bbox = tree.attribute(f.dict, "Layout", "BBox");
            double[] r = rect(bbox);
            double[] box = null;
            if (r != null && page >= 1 && page <= model.pageCount()) box = model.geometry.get(page - 1).normBox(r[0], r[1], r[2], r[3]);
            if (box == null) box = boxOf(f);
            putBox(o, box);
            String alt = StructTree.text(f.dict, COSName.getPDFName("Alt"));
            if (alt == null) o.putNull("altText"); else o.put("altText", alt);
            o.put("hasAlt", alt != null && !alt.isBlank());
            o.put("hasBBox", r != null);
        }
        return out;
    }

    // ---------------------------------------------------------------- forms

    static final class FormInfo {
        ArrayNode json = Json.NODES.arrayNode();
        Map<COSDictionary, Boolean> widgetsWithoutTooltip = new IdentityHashMap<>();
    }

    private static COSBase inherited(COSDictionary d, COSName key) {
        Set<COSDictionary> seen = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
        COSDictionary cur = d;
        for (int i = 0; i < 64 && cur != null && seen.add(cur); i++) {
            COSBase v = cur.getDictionaryObject(key);
            if (v != null) return v;
            COSBase p = cur.getDictionaryObject(COSName.PARENT);
            cur = p instanceof COSDictionary ? (COSDictionary) p : null;
        }
        return null;
    }

    private static String fullName(COSDictionary d) {
        List<String> parts = new ArrayList<>();
        Set<COSDictionary> seen = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
        COSDictionary cur = d;
        for (int i = 0; i < 64 && cur != null && seen.add(cur); i++) {
            COSBase t = cur.getDictionaryObject(COSName.T);
            if (t instanceof COSString) parts.add(0, TextStrings.decode((COSString) t));
            COSBase p = cur.getDictionaryObject(COSName.PARENT);
            cur = p instanceof COSDictionary ? (COSDictionary) p : null;
        }
        return String.join(".", parts);
    }

    private FormInfo forms() {
        FormInfo fi = new FormInfo();
        Map<COSDictionary, Node> objRefs = tree.objectReferences();
        final class W {
            int page, index;
            COSDictionary widget, terminal;
            COSBase terminalRef;
        }
        List<W> widgets = new ArrayList<>();
        Map<COSDictionary, Integer> shared = new IdentityHashMap<>();
        for (int p = 0; p < model.pageCount(); p++) {
            COSBase annots = model.pages.get(p).getCOSObject().getDictionaryObject(COSName.ANNOTS);
            if (!(annots instanceof COSArray)) continue;
            COSArray a = (COSArray) annots;
            for (int i = 0; i < Math.min(a.size(), 100_000); i++) {
                COSBase raw = a.get(i);
                COSBase v = raw instanceof COSObject ? ((COSObject) raw).getObject() : raw;
                if (!(v instanceof COSDictionary)) continue;
                COSDictionary w = (COSDictionary) v;
                if (!COSName.WIDGET.equals(w.getCOSName(COSName.SUBTYPE))) continue;
                if (!(inherited(w, COSName.FT) instanceof COSName)) continue;
                W x = new W();
                x.page = p + 1;
                x.index = i;
                x.widget = w;
                COSBase parentRaw = w.getItem(COSName.PARENT);
                COSBase parent = parentRaw instanceof COSObject ? ((COSObject) parentRaw).getObject() : parentRaw;
                if (w.getDictionaryObject(COSName.T) == null && parent instanceof COSDictionary) {
                    x.terminal = (COSDictionary) parent;
                    x.terminalRef = parentRaw;
                } else {
                    x.terminal = w;
                    x.terminalRef = raw;
                }
                shared.merge(x.terminal, 1, Integer::sum);
                widgets.add(x);
            }
        }
        for (W x : widgets) {
            ObjectNode o = fi.json.addObject();
            o.put("fieldId", Ids.widget(x.page, x.index));
            o.put("fieldGroupKey", x.terminalRef instanceof COSObject
                    ? Ids.fieldGroup(((COSObject) x.terminalRef).getObjectNumber()) : Ids.widget(x.page, x.index));
            o.put("fieldName", fullName(x.terminal));
            o.put("fieldType", fieldType(x.widget));
            o.put("page", x.page);
            o.put("annotIndex", x.index);
            COSBase tu = x.terminal.getDictionaryObject(COSName.TU);
            String tooltip = tu instanceof COSString ? TextStrings.decode((COSString) tu) : null;
            if (tooltip == null) o.putNull("tooltip"); else o.put("tooltip", tooltip);
            boolean hasTooltip = tooltip != null && !tooltip.isBlank();
            o.put("hasTooltip", hasTooltip);
            if (!hasTooltip) fi.widgetsWithoutTooltip.put(x.widget, Boolean.TRUE);
            Node holder = objRefs.get(x.widget);
            o.put("isTaggedInForm", holder != null && holder.mappedTag.equals("Form"));
            o.put("sharedWidgetCount", shared.get(x.terminal));
            double[] r = rect(x.widget.getDictionaryObject(COSName.RECT));
            if (r != null) putBox(o, model.geometry.get(x.page - 1).normBox(r[0], r[1], r[2], r[3]));
        }
        return fi;
    }

    private static String fieldType(COSDictionary w) {
        COSBase ft = inherited(w, COSName.FT);
        COSBase ffb = inherited(w, COSName.FF);
        long ff = ffb instanceof COSNumber ? ((COSNumber) ffb).longValue() : 0;
        String t = ft instanceof COSName ? ((COSName) ft).getName() : "";
        switch (t) {
            case "Tx": return "Text";
            case "Btn": return (ff & (1 << 16)) != 0 ? "Push Button" : (ff & (1 << 15)) != 0 ? "Radio Button" : "Check Box";
            case "Ch": return (ff & (1 << 17)) != 0 ? "Combo Box" : "List Box";
            case "Sig": return "Signature";
            default: return t.isEmpty() ? "Unknown" : t;
        }
    }

    // ---------------------------------------------------------------- untagged content

    /**
     * "untaggedItems" (the first {@link #MAX_UNTAGGED_ITEMS} runs in page order), "untaggedTotalCount"
     * and, when the list holds fewer runs than there are, "untaggedPageCounts": the runs of every
     * page ({"page": count}, pages with runs only), so that a page past the list still shows its own.
     */
    private void untagged(ObjectNode r) {
        ArrayNode items = r.putArray("untaggedItems");
        long total = 0;
        ObjectNode perPage = Json.object();
        for (int page = 1; page <= model.pageCount(); page++) {
            List<UntaggedRuns.Run> runs = model.untaggedRuns(page);
            total += runs.size();
            if (!runs.isEmpty()) perPage.put(String.valueOf(page), runs.size());
            PageGeometry g = model.geometry.get(page - 1);
            for (UntaggedRuns.Run run : runs) {
                if (items.size() >= MAX_UNTAGGED_ITEMS) break;
                ObjectNode o = items.addObject();
                o.put("untaggedId", Ids.untagged(page, run.k));
                o.put("page", page);
                String kind = "path";
                String text = join(run.paints, PREVIEW_CHARS * 2);
                int imgW = 0, imgH = 0;
                for (ContentScanner.Paint p : run.paints) {
                    if (p.kind == ContentScanner.Kind.IMAGE && imgW == 0) {
                        imgW = p.imageWidth;
                        imgH = p.imageHeight;
                    }
                }
                if (!text.isEmpty()) kind = "text";
                else if (imgW > 0 || hasKind(run, ContentScanner.Kind.IMAGE)) kind = "image";
                o.put("kind", kind);
                o.put("preview", kind.equals("text") ? preview(text)
                        : kind.equals("image") ? "Image " + imgW + " × " + imgH + " px" : "Vector path");
                double x0 = Double.POSITIVE_INFINITY, y0 = Double.POSITIVE_INFINITY, x1 = Double.NEGATIVE_INFINITY, y1 = Double.NEGATIVE_INFINITY;
                for (ContentScanner.Paint p : run.paints) {
                    if (!p.hasBounds()) continue;
                    x0 = Math.min(x0, p.x0);
                    y0 = Math.min(y0, p.y0);
                    x1 = Math.max(x1, p.x1);
                    y1 = Math.max(y1, p.y1);
                }
                if (x0 <= x1 && y0 <= y1) putBox(o, g.normBox(x0, y0, x1, y1));
            }
        }
        r.put("untaggedTotalCount", total);
        if (total > items.size()) r.set("untaggedPageCounts", perPage);
    }

    private static boolean hasKind(UntaggedRuns.Run run, ContentScanner.Kind k) {
        for (ContentScanner.Paint p : run.paints) if (p.kind == k) return true;
        return false;
    }

    // ---------------------------------------------------------------- fonts

    private ArrayNode missingToUnicode() {
        Set<String> names = new LinkedHashSet<>();
        Set<COSDictionary> seen = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
        for (ContentScanner.Result s : model.scans) {
            for (PDFont f : s.fonts) {
                if (!seen.add(f.getCOSObject())) continue;
                if (f.getCOSObject().getDictionaryObject(COSName.TO_UNICODE) != null) continue;
                if (!lacksUnicode(f)) continue;
                String name = f.getName();
                names.add(name == null || name.isEmpty() ? "(unnamed font)" : name);
            }
        }
        ArrayNode out = Json.NODES.arrayNode();
        for (String n : names) out.add(n);
        return out;
    }

    /** True when the font's text cannot be turned into Unicode without a /ToUnicode map. */
    static boolean lacksUnicode(PDFont f) {
        if (f instanceof PDType3Font) return true;
        if (f instanceof PDType0Font) {
            COSBase enc = f.getCOSObject().getDictionaryObject(COSName.ENCODING);
            if (!(enc instanceof COSName)) return true;
            String e = ((COSName) enc).getName();
            if (e.startsWith("Identity")) return true;
            return false; // predefined CJK CMaps map through their character collection
        }
        if (f instanceof PDSimpleFont) {
            PDSimpleFont s = (PDSimpleFont) f;
            Encoding enc = s.getEncoding();
            if (enc == null) return true;
            if (enc instanceof DictionaryEncoding) {
                GlyphList gl = GlyphList.getAdobeGlyphList();
                Map<Integer, String> diffs = ((DictionaryEncoding) enc).getDifferences();
                for (String name : new HashMap<>(diffs).values()) {
                    if (name == null || name.equals(".notdef")) continue;
                    if (gl.toUnicode(name) == null) return true;
                }
            }
            return false;
        }
        return true;
    }

    // ---------------------------------------------------------------- outline

    private ArrayNode outline() {
        ArrayNode out = Json.NODES.arrayNode();
        PDDocumentOutline o;
        try {
            o = doc.getDocumentCatalog().getDocumentOutline();
        } catch (RuntimeException e) {
            return out;
        }
        if (o == null) return out;
        Set<COSDictionary> seen = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
        seen.add(o.getCOSObject());
        walkOutline(o, 0, out, seen);
        return out;
    }

    /** The 1-based page an outline item leads to (explicit, named or GoTo destination), 0 when it leads nowhere here. */
    private int outlinePage(COSDictionary item) {
        COSBase dest = item.getDictionaryObject(COSName.DEST);
        if (dest == null) {
            COSBase a = item.getDictionaryObject(COSName.A);
            if (a instanceof COSDictionary && COSName.getPDFName("GoTo").equals(((COSDictionary) a).getCOSName(COSName.S))) {
                dest = ((COSDictionary) a).getDictionaryObject(COSName.D);
            }
        }
        for (int hops = 0; hops < 4 && dest != null; hops++) {
            if (dest instanceof COSArray) {
                COSArray arr = (COSArray) dest;
                if (arr.size() == 0) return 0;
                COSBase target = arr.getObject(0);
                if (target instanceof COSDictionary) {
                    Integer idx = model.pageIndex.get(target);
                    return idx == null ? 0 : idx;
                }
                return 0; // a page number belongs to a remote document
            }
            if (dest instanceof COSDictionary) { // a named destination's value may be a dictionary with /D
                dest = ((COSDictionary) dest).getDictionaryObject(COSName.D);
                continue;
            }
            String name = dest instanceof COSName ? ((COSName) dest).getName()
                    : dest instanceof COSString ? ((COSString) dest).getString() : null;
            if (name == null) return 0;
            dest = namedDestination(name);
        }
        return 0;
    }

    /** A named destination from the catalog's /Dests dictionary or its /Names /Dests tree (searched with guards). */
    private COSBase namedDestination(String name) {
        COSDictionary catalog = doc.getDocumentCatalog().getCOSObject();
        COSBase dests = catalog.getDictionaryObject(COSName.DESTS);
        if (dests instanceof COSDictionary) {
            COSBase v = ((COSDictionary) dests).getDictionaryObject(COSName.getPDFName(name));
            if (v != null) return v;
        }
        COSBase names = catalog.getDictionaryObject(COSName.NAMES);
        if (!(names instanceof COSDictionary)) return null;
        COSBase tree = ((COSDictionary) names).getDictionaryObject(COSName.DESTS);
        if (!(tree instanceof COSDictionary)) return null;
        java.util.ArrayDeque<COSDictionary> todo = new java.util.ArrayDeque<>();
        Set<COSDictionary> seen = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
        todo.add((COSDictionary) tree);
        int visited = 0;
        while (!todo.isEmpty() && visited++ < 10_000) {
            COSDictionary node = todo.poll();
            if (!seen.add(node)) continue;
            COSBase leaf = node.getDictionaryObject(COSName.NAMES);
            if (leaf instanceof COSArray) {
                COSArray a = (COSArray) leaf;
                for (int i = 0; i + 1 < a.size() && i < 200_000; i += 2) {
                    COSBase k = a.getObject(i);
                    if (k instanceof COSString && ((COSString) k).getString().equals(name)) return a.getObject(i + 1);
                }
            }
            COSBase kids = node.getDictionaryObject(COSName.KIDS);
            if (kids instanceof COSArray) {
                COSArray a = (COSArray) kids;
                for (int i = 0; i < a.size() && i < 10_000; i++) {
                    COSBase k = a.getObject(i);
                    if (k instanceof COSDictionary) todo.add((COSDictionary) k);
                }
            }
        }
        return null;
    }

    private void walkOutline(PDOutlineNode node, int depth, ArrayNode out, Set<COSDictionary> seen) {
        if (depth >= MAX_OUTLINE_DEPTH) return;
        COSBase first = node.getCOSObject().getDictionaryObject(COSName.FIRST);
        COSDictionary cur = first instanceof COSDictionary ? (COSDictionary) first : null;
        while (cur != null && out.size() < MAX_OUTLINE_ENTRIES && seen.add(cur)) {
            PDOutlineItem item = new PDOutlineItem(cur);
            ObjectNode e = out.addObject();
            String title = TextStrings.get(cur, COSName.TITLE);
            e.put("title", title == null ? "" : title);
            int page = 0;
            try {
                page = outlinePage(cur);
            } catch (RuntimeException | StackOverflowError ex) {
                page = 0;
            }
            e.put("page", page);
            e.put("depth", depth);
            walkOutline(item, depth + 1, out, seen);
            COSBase next = cur.getDictionaryObject(COSName.NEXT);
            cur = next instanceof COSDictionary ? (COSDictionary) next : null;
        }
    }
}
