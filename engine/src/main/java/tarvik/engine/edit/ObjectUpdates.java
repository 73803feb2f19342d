package tarvik.engine.edit;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.util.ArrayList;
import java.util.Collections;
import java.util.IdentityHashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSObject;
import tarvik.engine.EngineException;
import tarvik.engine.Json;
import tarvik.engine.Shown;
import tarvik.engine.model.ElementText;
import tarvik.engine.pdf.Ids;
import tarvik.engine.pdf.StructTree;
import tarvik.engine.pdf.TableGrid;
import tarvik.engine.pdf.TextStrings;

/** "updateTables", "updateFigures" and "updateFormFields": lists of per-object changes in one save. */
final class ObjectUpdates {
    private ObjectUpdates() {}

    static final COSName SCOPE = COSName.getPDFName("Scope");
    static final COSName ROW_SPAN = COSName.getPDFName("RowSpan");
    static final COSName COL_SPAN = COSName.getPDFName("ColSpan");
    static final COSName TU = COSName.getPDFName("TU");
    static final COSName OBJR = COSName.getPDFName("OBJR");
    static final COSName OBJ = COSName.getPDFName("Obj");
    static final COSName STRUCT_ELEM = COSName.getPDFName("StructElem");
    static final Set<String> SCOPES = Set.of("", "Column", "Row", "Both");

    static JsonNode updates(JsonNode params) throws EngineException {
        JsonNode u = params.get("updates");
        if (u == null || !u.isArray()) throw new EngineException("Parameter \"updates\" must be an array");
        for (JsonNode e : u) if (!e.isObject()) throw new EngineException("Every entry of \"updates\" must be an object");
        return u;
    }

    static String text(JsonNode o, String name, int i) throws EngineException {
        JsonNode v = o.get(name);
        if (v == null || !v.isTextual()) throw new EngineException("Update " + (i + 1) + ": \"" + name + "\" must be a text");
        return v.asText();
    }

    /** An optional integer member: null when absent or null. */
    static Long optInt(JsonNode o, String name, int i) throws EngineException {
        JsonNode v = o.get(name);
        if (v == null || v.isNull()) return null;
        if (!v.isIntegralNumber() || !v.canConvertToLong()) throw new EngineException("Update " + (i + 1) + ": \"" + name + "\" must be a whole number");
        return v.asLong();
    }

    static Boolean optBool(JsonNode o, String name, int i) throws EngineException {
        JsonNode v = o.get(name);
        if (v == null || v.isNull()) return null;
        if (!v.isBoolean()) throw new EngineException("Update " + (i + 1) + ": \"" + name + "\" must be true or false");
        return v.asBoolean();
    }

    // ---------------------------------------------------------------- tables

    private static final class CellUpdate {
        StructTree.Node cell;
        String tag;
        String scope;
        Long rowSpan;
        Long colSpan;
    }

    static JsonNode updateTables(JsonNode params) throws Exception {
        JsonNode list = updates(params);
        try (EditDocument ed = EditDocument.open(params, "updateTables", false)) {
            List<CellUpdate> todo = new ArrayList<>();
            StructTree tree = list.size() == 0 ? null : StructureEdits.requireTree(ed);
            for (int i = 0; i < list.size(); i++) {
                JsonNode o = list.get(i);
                CellUpdate c = new CellUpdate();
                String id = text(o, "cellId", i);
                c.tag = text(o, "tag", i);
                c.scope = text(o, "scope", i);
                c.rowSpan = optInt(o, "rowSpan", i);
                c.colSpan = optInt(o, "colSpan", i);
                if (!c.tag.equals("TD") && !c.tag.equals("TH")) throw new EngineException("Update " + (i + 1) + ": tag must be \"TD\" or \"TH\", not " + Shown.quoted(c.tag));
                if (!SCOPES.contains(c.scope)) throw new EngineException("Update " + (i + 1) + ": scope must be \"\", \"Column\", \"Row\" or \"Both\", not " + Shown.quoted(c.scope));
                if (c.tag.equals("TD") && !c.scope.isEmpty()) throw new EngineException("Update " + (i + 1) + ": a TD cell cannot have a scope (only TH cells have one)");
                for (Long span : new Long[] {c.rowSpan, c.colSpan}) {
                    if (span != null && (span < 1 || span > 100_000)) throw new EngineException("Update " + (i + 1) + ": spans must be between 1 and 100000, not " + span);
                }
                c.cell = tree.resolve(id);
                String mapped = tree.mapRole(c.cell.currentTag());
                if (!mapped.equals("TH") && !mapped.equals("TD")) throw new EngineException("The " + ElementText.reading(ed.doc).name(tree, c.cell) + " is not a table cell");
                todo.add(c);
            }
            checkSpans(ed, tree, todo);
            for (CellUpdate c : todo) applyCell(ed, tree, c);
            ed.save();
        }
        return Json.object();
    }

    /** Problems named in a refusal at most; the rest are counted. */
    private static final int MAX_SPAN_PROBLEMS = 3;
    /** Cells compared at most while looking for the cells changed spans lie over, so that no request runs on for long. */
    private static final long MAX_SPAN_WORK = 200_000_000L;

    /**
     * Refuses spans that reach past their table or lie over another of its cells, as the table
     * inspector refuses to save them. A span that changes is judged from its cell's place on the
     * table's grid as the analysis lays it out; the places the cell takes already are its own.
     * When the changed spans together still cover the grid exactly (one span given up for
     * another), nothing is refused. Spans the analysis reports as they are pass unjudged.
     */
    private static void checkSpans(EditDocument ed, StructTree tree, List<CellUpdate> todo) throws EngineException {
        Map<StructTree.Node, TableGrid> grids = new IdentityHashMap<>();
        Map<StructTree.Node, Map<StructTree.Node, int[]>> asked = new LinkedHashMap<>();
        for (CellUpdate c : todo) {
            if (c.rowSpan == null && c.colSpan == null) continue;
            StructTree.Node table = TableGrid.tableOf(c.cell);
            if (table == null) continue;
            TableGrid.Cell at = grids.computeIfAbsent(table, t -> TableGrid.of(tree, t)).find(c.cell);
            if (at == null) continue;
            Map<StructTree.Node, int[]> spans = asked.computeIfAbsent(table, t -> new IdentityHashMap<>());
            int[] s = spans.getOrDefault(c.cell, new int[] {at.rowSpan, at.colSpan});
            if (c.rowSpan != null) s[0] = (int) (long) c.rowSpan;
            if (c.colSpan != null) s[1] = (int) (long) c.colSpan;
            spans.put(c.cell, s);
        }
        List<String> problems = new ArrayList<>();
        long work = 0;
        ElementText texts = null;
        List<StructTree.Node> tables = null;
        for (Map.Entry<StructTree.Node, Map<StructTree.Node, int[]>> e : asked.entrySet()) {
            TableGrid grid = grids.get(e.getKey());
            Map<StructTree.Node, int[]> changed = new IdentityHashMap<>();
            for (Map.Entry<StructTree.Node, int[]> s : e.getValue().entrySet()) {
                TableGrid.Cell at = grid.find(s.getKey());
                if (at.rowSpan != s.getValue()[0] || at.colSpan != s.getValue()[1]) changed.put(s.getKey(), s.getValue());
            }
            int rows = grid.rows.size(), cols = grid.cols;
            if (changed.isEmpty() || grid.with(changed).fills(rows, cols)) continue;
            if (texts == null) {
                texts = ElementText.reading(ed.doc);
                tables = tree.ofType("Table");
            }
            String table = "Table #" + (tables.indexOf(e.getKey()) + 1) + ": ";
            for (List<TableGrid.Cell> row : grid.cells) {
                for (TableGrid.Cell at : row) {
                    int[] s = changed.get(at.node);
                    if (s == null) continue;
                    List<String> past = new ArrayList<>(), room = new ArrayList<>();
                    if (at.row + (long) s[0] > rows) {
                        past.add(s[0] + " rows");
                        room.add(count(rows - at.row, "row"));
                    }
                    if (at.col + (long) s[1] > cols) {
                        past.add(s[1] + " columns");
                        room.add(count(cols - at.col, "column"));
                    }
                    if (!past.isEmpty()) {
                        problems.add(table + texts.cellName(at.node, at.row, at.col) + " cannot span " + String.join(" and ", past) + ": from that cell on, the table has "
                                + String.join(" and ", room) + ".");
                        continue;
                    }
                    List<String> covers = new ArrayList<>();
                    // the rows a cell that lies under the span starts in: those it covers, and those above from which a span reaches it
                    for (int r = Math.max(0, at.row - grid.tallest + 1); r < at.row + s[0]; r++) {
                        List<TableGrid.Cell> other = grid.cells.get(r);
                        if ((work += other.size()) > MAX_SPAN_WORK) {
                            throw new EngineException(table + "the table is too large to check " + changed.size()
                                    + " changed spans at once; change fewer spans at a time. Nothing was changed.");
                        }
                        for (TableGrid.Cell o : other) {
                            if (o != at && o.row < at.row + s[0] && at.row < o.row + o.rowSpan && o.col < at.col + s[1] && at.col < o.col + o.colSpan) {
                                covers.add(texts.cellName(o.node, o.row, o.col));
                            }
                        }
                    }
                    if (!covers.isEmpty()) {
                        problems.add(table + "the span of " + texts.cellName(at.node, at.row, at.col) + " lies over " + String.join(", ", covers) + ", so the table would be irregular.");
                    }
                }
            }
        }
        if (problems.isEmpty()) return;
        StringBuilder b = new StringBuilder();
        for (int i = 0; i < Math.min(problems.size(), MAX_SPAN_PROBLEMS); i++) b.append(i == 0 ? "" : " ").append(problems.get(i));
        if (problems.size() > MAX_SPAN_PROBLEMS) b.append(" (").append(problems.size() - MAX_SPAN_PROBLEMS).append(" more spans like these.)");
        b.append(problems.size() == 1 ? " Reduce the span; " : " Reduce the spans; ").append("nothing was changed.");
        throw new EngineException(b.toString());
    }

    private static String count(int n, String what) {
        return n + " " + what + (n == 1 ? "" : "s");
    }

    private static void applyCell(EditDocument ed, StructTree tree, CellUpdate c) {
        COSDictionary e = c.cell.dict;
        if (!c.cell.currentTag().equals(c.tag) && !tree.mapRole(c.cell.currentTag()).equals(c.tag)) {
            e.setName(COSName.S, c.tag);
            ed.changed(e);
        }
        setTableAttr(ed, e, SCOPE, c.scope.isEmpty() ? null : COSName.getPDFName(c.scope));
        if (c.rowSpan != null) setTableAttr(ed, e, ROW_SPAN, c.rowSpan == 1 ? null : org.apache.pdfbox.cos.COSInteger.get(c.rowSpan));
        if (c.colSpan != null) setTableAttr(ed, e, COL_SPAN, c.colSpan == 1 ? null : org.apache.pdfbox.cos.COSInteger.get(c.colSpan));
    }

    /** The Table-owner attribute objects of an element's /A. */
    private static List<COSDictionary> tableAttrs(COSDictionary e) {
        List<COSDictionary> out = new ArrayList<>();
        COSBase a = e.getDictionaryObject(COSName.A);
        if (a instanceof COSDictionary) {
            if (StructureEdits.TABLE.equals(((COSDictionary) a).getCOSName(COSName.O))) out.add((COSDictionary) a);
        } else if (a instanceof COSArray) {
            COSArray arr = (COSArray) a;
            for (int i = 0; i < arr.size(); i++) {
                COSBase v = arr.getObject(i);
                if (v instanceof COSDictionary && StructureEdits.TABLE.equals(((COSDictionary) v).getCOSName(COSName.O))) out.add((COSDictionary) v);
            }
        }
        return out;
    }

    /**
     * Sets (or with null removes) one Table attribute of an element. Attribute
     * objects are copied before they change and the element gets its own /A,
     * so an attribute object or array shared with other elements stays as it was.
     */
    static void setTableAttr(EditDocument ed, COSDictionary e, COSName key, COSBase value) {
        List<COSDictionary> attrs = tableAttrs(e);
        boolean needs = false;
        for (COSDictionary d : attrs) {
            COSBase cur = d.getDictionaryObject(key);
            if (value == null ? cur != null : !value.equals(cur)) needs = true;
        }
        if (attrs.isEmpty() && value != null) needs = true;
        if (!needs) return;
        // rebuild /A with copies of the Table attribute objects
        COSBase a = e.getDictionaryObject(COSName.A);
        COSArray fresh = new COSArray();
        List<COSDictionary> copies = new ArrayList<>();
        if (a instanceof COSDictionary) {
            fresh.add(copyIfTable((COSDictionary) a, copies, e.getItem(COSName.A)));
        } else if (a instanceof COSArray) {
            COSArray arr = (COSArray) a;
            for (int i = 0; i < arr.size(); i++) {
                COSBase v = arr.getObject(i);
                if (v instanceof COSDictionary) fresh.add(copyIfTable((COSDictionary) v, copies, arr.get(i)));
                else fresh.add(arr.get(i));
            }
        }
        if (copies.isEmpty()) {
            COSDictionary t = new COSDictionary();
            t.setItem(COSName.O, StructureEdits.TABLE);
            fresh.add(t);
            copies.add(t);
        }
        for (int i = 0; i < copies.size(); i++) {
            COSDictionary d = copies.get(i);
            if (value == null || i > 0) d.removeItem(key);
            else d.setItem(key, value);
        }
        if (fresh.size() == 1 && fresh.getObject(0) instanceof COSDictionary) e.setItem(COSName.A, fresh.getObject(0));
        else e.setItem(COSName.A, fresh);
        ed.changed(e);
    }

    private static COSBase copyIfTable(COSDictionary d, List<COSDictionary> copies, COSBase raw) {
        if (!StructureEdits.TABLE.equals(d.getCOSName(COSName.O))) return raw;
        COSDictionary c = new COSDictionary();
        for (Map.Entry<COSName, COSBase> en : d.entrySet()) c.setItem(en.getKey(), en.getValue());
        copies.add(c);
        return c;
    }

    // --------------------------------------------------------------- figures

    static JsonNode updateFigures(JsonNode params) throws Exception {
        JsonNode list = updates(params);
        try (EditDocument ed = EditDocument.open(params, "updateFigures", false)) {
            StructTree tree = list.size() == 0 ? null : StructureEdits.requireTree(ed);
            List<StructTree.Node> artifacts = new ArrayList<>();
            List<Object[]> alts = new ArrayList<>();
            for (int i = 0; i < list.size(); i++) {
                JsonNode o = list.get(i);
                String id = text(o, "figureId", i);
                String alt = text(o, "altText", i);
                Boolean art = optBool(o, "markAsArtifact", i);
                if (art == null) throw new EngineException("Update " + (i + 1) + ": \"markAsArtifact\" must be true or false");
                StructTree.Node n = tree.resolve(id);
                if (!tree.mapRole(n.currentTag()).equals("Figure")) throw new EngineException("The " + ElementText.reading(ed.doc).name(tree, n) + " is not a Figure");
                if (art) artifacts.add(n);
                else alts.add(new Object[] {n, alt});
            }
            for (Object[] a : alts) {
                StructTree.Node n = (StructTree.Node) a[0];
                String alt = (String) a[1];
                if (alt.trim().isEmpty()) {
                    if (n.dict.containsKey(COSName.ALT)) {
                        n.dict.removeItem(COSName.ALT);
                        ed.changed(n.dict);
                    }
                } else if (!alt.equals(TextStrings.get(n.dict, COSName.ALT))) {
                    n.dict.setItem(COSName.ALT, TextStrings.encode(alt));
                    ed.changed(n.dict);
                }
            }
            if (!artifacts.isEmpty()) Artifacts.apply(ed, tree, artifacts);
            ed.save();
        }
        return Json.object();
    }

    // ----------------------------------------------------------- form fields

    static JsonNode updateFormFields(JsonNode params) throws Exception {
        JsonNode list = updates(params);
        int updated = 0, tooltips = 0, tagged = 0;
        try (EditDocument ed = EditDocument.open(params, "updateFormFields", false)) {
            StructTree read = StructTree.read(ed.doc);
            StructTree tree = read.exists() ? read : null;
            int pageCount = ed.pages().size();
            List<Object[]> todo = new ArrayList<>();
            for (int i = 0; i < list.size(); i++) {
                JsonNode o = list.get(i);
                String fieldId = text(o, "fieldId", i);
                Long page = optInt(o, "page", i);
                Long annot = optInt(o, "annotIndex", i);
                if (page == null || annot == null) throw new EngineException("Update " + (i + 1) + ": \"page\" and \"annotIndex\" are required");
                Boolean ensure = optBool(o, "ensureFormTag", i);
                JsonNode tipNode = o.get("tooltip");
                if (tipNode != null && !tipNode.isNull() && !tipNode.isTextual()) throw new EngineException("Update " + (i + 1) + ": \"tooltip\" must be a text");
                String tip = tipNode == null || tipNode.isNull() ? null : tipNode.asText();
                Boolean upd = optBool(o, "updateTooltip", i);
                if (Boolean.TRUE.equals(upd) && tip == null) throw new EngineException("Update " + (i + 1) + ": \"updateTooltip\" is true but no \"tooltip\" was given");
                if (page < 1 || page > pageCount) throw new EngineException("Update " + (i + 1) + ": page " + page + " is outside the document (1 to " + pageCount + ")");
                COSDictionary pageDict = ed.pages().get((int) (page - 1)).getCOSObject();
                COSBase annots = pageDict.getDictionaryObject(COSName.ANNOTS);
                COSBase widgetB = annots instanceof COSArray && annot >= 0 && annot < ((COSArray) annots).size()
                        ? ((COSArray) annots).getObject((int) (long) annot) : null;
                if (!(widgetB instanceof COSDictionary) || !COSName.WIDGET.equals(((COSDictionary) widgetB).getCOSName(COSName.SUBTYPE))) {
                    throw new EngineException("Update " + (i + 1) + ": page " + page + " has no form widget at annotation index " + annot);
                }
                COSDictionary widget = (COSDictionary) widgetB;
                COSDictionary field = terminalField(widget);
                COSBase fieldRef = field == widget ? ((COSArray) annots).get((int) (long) annot) : widget.getItem(COSName.PARENT);
                checkFieldId(fieldId, (int) (long) page, (int) (long) annot,
                        fieldRef instanceof COSObject ? ((COSObject) fieldRef).getObjectNumber() : -1, i);
                boolean writeTip = tip != null && (upd == null || upd);
                todo.add(new Object[] {widget, field, pageDict, writeTip ? tip : null, ensure == null || ensure, ((COSArray) annots).get((int) (long) annot)});
            }
            Map<COSDictionary, StructTree.Node> objrOwner = tree == null ? new IdentityHashMap<>() : tree.objectReferences();
            Set<COSDictionary> newForms = Collections.newSetFromMap(new IdentityHashMap<>()); // widgets given a Form here
            ParentTree pt = tree == null ? null : new ParentTree(tree.root, ed);
            for (Object[] t : todo) {
                COSDictionary widget = (COSDictionary) t[0], field = (COSDictionary) t[1], pageDict = (COSDictionary) t[2];
                String tip = (String) t[3];
                boolean ensure = (Boolean) t[4];
                boolean changed = false;
                if (tip != null) {
                    String cur = TextStrings.get(field, TU);
                    if (tip.trim().isEmpty()) {
                        if (field.containsKey(TU)) {
                            field.removeItem(TU);
                            ed.changed(field);
                            tooltips++;
                            changed = true;
                        }
                    } else if (!tip.equals(cur)) {
                        field.setItem(TU, TextStrings.encode(tip));
                        ed.changed(field);
                        tooltips++;
                        changed = true;
                    }
                }
                if (ensure && tree != null) {
                    StructTree.Node owner = objrOwner.get(widget);
                    if (owner == null && newForms.add(widget)) {
                        addFormElement(ed, tree, pt, widget, pageDict, t[5]);
                        tagged++;
                        changed = true;
                    } else if (owner != null && !tree.mapRole(owner.currentTag()).equals("Form") && owner.children.isEmpty()
                            && owner.markedContent().isEmpty() && owner.objectRefs().size() == 1) {
                        owner.dict.setName(COSName.S, "Form");
                        ed.changed(owner.dict);
                        tagged++;
                        changed = true;
                    }
                }
                if (changed) updated++;
            }
            ed.save();
        }
        ObjectNode r = Json.object();
        r.put("updated", updated);
        r.put("tooltipApplied", tooltips);
        r.put("taggedApplied", tagged);
        return r;
    }

    /** The field a widget belongs to: the widget itself when it is a merged field, else its parent. */
    static COSDictionary terminalField(COSDictionary widget) {
        if (widget.containsKey(COSName.T)) return widget;
        COSBase p = widget.getDictionaryObject(COSName.PARENT);
        return p instanceof COSDictionary ? (COSDictionary) p : widget;
    }

    private static void checkFieldId(String fieldId, int page, int annot, long fieldNumber, int i) throws EngineException {
        Ids.Parsed p = Ids.tryParse(fieldId);
        if (p != null && p.kind == Ids.Kind.WIDGET && p.page == page && p.annotIndex == annot) return;
        if (p != null && p.kind == Ids.Kind.FIELD_GROUP && p.objectNumber == fieldNumber) return;
        throw new EngineException("Update " + (i + 1) + ": field " + Shown.quoted(fieldId) + " is not the widget at page " + page
                + ", annotation index " + annot);
    }

    /** Creates a Form element with an OBJR to the widget, its ParentTree entry and the widget's /StructParent. */
    private static COSDictionary addFormElement(EditDocument ed, StructTree tree, ParentTree pt, COSDictionary widget,
                                                COSDictionary page, Object rawWidgetRef) throws EngineException {
        COSDictionary parent = formParent(ed, tree, page, widget);
        COSDictionary objr = new COSDictionary();
        objr.setItem(COSName.TYPE, OBJR);
        objr.setItem(OBJ, rawWidgetRef instanceof COSObject ? (COSBase) rawWidgetRef : widget);
        objr.setItem(COSName.PG, page);
        COSDictionary form = new COSDictionary();
        form.setItem(COSName.TYPE, STRUCT_ELEM);
        form.setName(COSName.S, "Form");
        form.setItem(COSName.P, parent);
        form.setItem(COSName.PG, page);
        form.setItem(COSName.K, objr);
        COSArray kids = StructureEdits.kidsArray(parent, ed);
        kids.add(form);
        ed.changed(kids);
        int key = pt.add(form);
        widget.setInt(COSName.STRUCT_PARENT, key);
        ed.changed(widget);
        return form;
    }

    /**
     * Where a new Form element goes: into the structure element that holds the
     * tagged content nearest the widget on its page (distance between the
     * painted bounds and the widget's /Rect), else at the end of the top-level
     * Document element, else under the root.
     */
    private static COSDictionary formParent(EditDocument ed, StructTree tree, COSDictionary page, COSDictionary widget) {
        StructTree.Node nearest = null;
        double best = Double.POSITIVE_INFINITY;
        double[] rect = rect(widget);
        int index = -1;
        List<org.apache.pdfbox.pdmodel.PDPage> pages = ed.pages();
        for (int i = 0; i < pages.size() && index < 0; i++) if (pages.get(i).getCOSObject() == page) index = i;
        if (rect != null && index >= 0) {
            // owners of the page's marked content, per stream (the page itself for its own content)
            Map<Object, Map<Integer, StructTree.Node>> owners = new IdentityHashMap<>();
            for (StructTree.Node n : tree.all) {
                for (StructTree.McKid r : n.markedContent()) {
                    if (r.pageDict != page) continue;
                    owners.computeIfAbsent(r.stream == null ? page : r.stream, x -> new java.util.HashMap<>()).putIfAbsent(r.mcid, n);
                }
            }
            if (!owners.isEmpty()) {
                tarvik.engine.pdf.ContentScanner.Result scan = tarvik.engine.pdf.ContentScanner.scan(pages.get(index), tarvik.engine.pdf.ContentBudget.of(ed.doc), null);
                for (tarvik.engine.pdf.ContentScanner.Paint paint : scan.paints) {
                    if (paint.mark.mcid < 0 || !paint.hasBounds()) continue;
                    Map<Integer, StructTree.Node> inStream = owners.get(paint.mark.stream == null ? page : paint.mark.stream);
                    StructTree.Node owner = inStream == null ? null : inStream.get(paint.mark.mcid);
                    if (owner == null) continue;
                    double dx = Math.max(0, Math.max(rect[0] - paint.x1, paint.x0 - rect[2]));
                    double dy = Math.max(0, Math.max(rect[1] - paint.y1, paint.y0 - rect[3]));
                    double d = Math.hypot(dx, dy);
                    if (d < best) {
                        best = d;
                        nearest = owner;
                    }
                }
            }
        }
        if (nearest != null) return nearest.dict;
        for (StructTree.Node n : tree.topLevel) {
            if (tree.mapRole(n.currentTag()).equals("Document")) return n.dict;
        }
        return tree.root;
    }

    private static double[] rect(COSDictionary widget) {
        COSBase r = widget.getDictionaryObject(COSName.RECT);
        if (!(r instanceof COSArray) || ((COSArray) r).size() < 4) return null;
        double[] v = new double[4];
        for (int i = 0; i < 4; i++) {
            COSBase b = ((COSArray) r).getObject(i);
            if (!(b instanceof COSNumber)) return null;
            v[i] = ((COSNumber) b).doubleValue();
        }
        return new double[] {Math.min(v[0], v[2]), Math.min(v[1], v[3]), Math.max(v[0], v[2]), Math.max(v[1], v[3])};
    }

    static boolean isNumber(COSBase b) {
        return b instanceof COSNumber;
    }
}
