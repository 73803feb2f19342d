package tarvik.engine.edit;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import tarvik.engine.EngineException;
import tarvik.engine.Json;
import tarvik.engine.model.ElementText;
import tarvik.engine.pdf.Ids;
import tarvik.engine.pdf.StructTypes;
import tarvik.engine.pdf.StructTree;

/** "markArtifact", "changeNodeTag", "reorder" and "unwrapTable". */
final class StructureEdits {
    private StructureEdits() {}

    static StructTree requireTree(EditDocument ed) throws EngineException {
        StructTree t = ed.structTree();
        if (!t.exists()) throw new EngineException("The document has no structure tree (no /StructTreeRoot)");
        return t;
    }

    /** The /K of {@code owner} as an array that can be modified; a single kid is turned into a one-element array. */
    static COSArray kidsArray(COSDictionary owner, EditDocument ed) {
        COSBase k = owner.getDictionaryObject(COSName.K);
        if (k instanceof COSArray) {
            ed.changed(k);
            return (COSArray) k;
        }
        COSArray a = new COSArray();
        COSBase raw = owner.getItem(COSName.K);
        if (raw != null) a.add(raw);
        owner.setItem(COSName.K, a);
        ed.changed(owner);
        return a;
    }

    /** True when the document's RoleMap has an entry for {@code tag}. */
    private static boolean roleMapHas(StructTree tree, String tag) {
        COSBase rm = tree.root.getDictionaryObject(COSName.ROLE_MAP);
        return rm instanceof COSDictionary && ((COSDictionary) rm).containsKey(COSName.getPDFName(tag));
    }

    static JsonNode markArtifact(JsonNode params) throws Exception {
        JsonNode one = params.get("nodeId");
        JsonNode many = params.get("nodeIds");
        boolean hasOne = one != null && !one.isNull();
        boolean hasMany = many != null && !many.isNull();
        if (hasOne == hasMany) throw new EngineException("markArtifact needs exactly one of \"nodeId\" and \"nodeIds\"");
        List<String> ids = new ArrayList<>();
        if (hasOne) {
            ids.add(Json.text(params, "nodeId"));
        } else {
            if (!many.isArray()) throw new EngineException("Parameter \"nodeIds\" must be an array of ids");
            if (many.size() == 0) throw new EngineException("Select at least one structure block to mark as /Artifact.");
            for (JsonNode n : many) {
                if (!n.isTextual()) throw new EngineException("Parameter \"nodeIds\" must hold only texts");
                ids.add(n.asText());
            }
        }
        try (EditDocument ed = EditDocument.open(params, "markArtifact", false)) {
            StructTree tree = requireTree(ed);
            List<StructTree.Node> nodes = new ArrayList<>();
            for (String id : ids) nodes.add(tree.resolve(id));
            Artifacts.apply(ed, tree, nodes);
            ed.save();
        }
        return Json.object();
    }

    static JsonNode changeNodeTag(JsonNode params) throws Exception {
        String id = Json.text(params, "nodeId");
        String tag = Json.text(params, "newTag");
        if (tag.trim().isEmpty()) throw new EngineException("The new structure type is empty");
        try (EditDocument ed = EditDocument.open(params, "changeNodeTag", false)) {
            StructTree tree = requireTree(ed);
            StructTree.Node n = tree.resolve(id);
            boolean pdf2 = ed.doc.getVersion() >= 2.0f;
            if (!StructTypes.isStandard(tag, pdf2) && !roleMapHas(tree, tag)) {
                throw new EngineException(tarvik.engine.Shown.quoted(tag) + " is not a standard structure type of PDF "
                        + (pdf2 ? "2.0" : "1.7") + " and the document's RoleMap does not define it");
            }
            if ("Artifact".equals(tree.mapRole(tag))) {
                // Retagged as an artifact, the element's content is one: it is
                // marked so and leaves the tree from every place that lists it,
                // as marking it an artifact does, rather than staying as
                // an element whose text the reading order still reads.
                Artifacts.apply(ed, tree, List.of(n));
            } else if (!tag.equals(n.currentTag())) {
                n.dict.setName(COSName.S, tag);
                ed.changed(n.dict);
            }
            ed.save();
        }
        return Json.object();
    }

    /** Elements a refusal names at most; the rest are counted. */
    private static final int MAX_NAMED = 3;

    /** Whose blocks {@code parentId} names, for a message: "the document's top level" or "the Sect “Results”". */
    private static String blocksOf(StructTree tree, ElementText texts, String parentId) throws EngineException {
        return Ids.ROOT.equals(parentId) ? "the document's top level" : "the " + texts.name(tree, tree.resolve(parentId));
    }

    static JsonNode reorder(JsonNode params) throws Exception {
        String parentId = Json.text(params, "parentId");
        JsonNode list = params.get("orderedChildIds");
        if (list == null || !list.isArray()) throw new EngineException("Parameter \"orderedChildIds\" must be an array of ids");
        List<String> order = new ArrayList<>();
        for (JsonNode n : list) {
            if (!n.isTextual()) throw new EngineException("Parameter \"orderedChildIds\" must hold only texts");
            order.add(n.asText());
        }
        try (EditDocument ed = EditDocument.open(params, "reorder", false)) {
            StructTree tree = requireTree(ed);
            List<StructTree.Node> kids = tree.readingOrderChildren(parentId);
            Map<String, StructTree.Node> byId = new HashMap<>();
            for (StructTree.Node k : kids) byId.put(k.id, k);
            Set<String> seen = new HashSet<>();
            for (String id : order) {
                if (!byId.containsKey(id)) {
                    StructTree.Node n = tree.resolve(id);
                    ElementText texts = ElementText.reading(ed.doc);
                    throw new EngineException("The " + texts.name(tree, n) + " is not one of the blocks of " + blocksOf(tree, texts, parentId)
                            + ", so it cannot be placed among them");
                }
                if (!seen.add(id)) {
                    throw new EngineException("The " + ElementText.reading(ed.doc).name(tree, byId.get(id)) + " appears more than once in the new order");
                }
            }
            if (seen.size() != kids.size()) {
                ElementText texts = ElementText.reading(ed.doc);
                List<String> missing = new ArrayList<>();
                int left = 0;
                for (StructTree.Node k : kids) {
                    if (seen.contains(k.id)) continue;
                    if (missing.size() < MAX_NAMED) missing.add("the " + texts.name(tree, k));
                    else left++;
                }
                throw new EngineException("The new order of " + blocksOf(tree, texts, parentId) + " must list each of its " + kids.size()
                        + " reading-order blocks exactly once; missing: " + String.join(", ", missing) + (left > 0 ? " and " + left + " more" : ""));
            }
            if (!kids.isEmpty()) {
                // the parent and everything in its blocks: listed only where the analysis shows it, afterwards
                Listings listings = Listings.of(tree);
                Set<COSDictionary> scope = Listings.identity();
                scope.add(Ids.ROOT.equals(parentId) ? tree.root : tree.resolve(parentId).dict);
                for (StructTree.Node k : kids) for (StructTree.Node d : k.subtree()) scope.add(d.dict);
                COSDictionary owner = kids.get(0).parent == null ? tree.root : kids.get(0).parent.dict;
                COSBase k = owner.getDictionaryObject(COSName.K);
                if (k instanceof COSArray) {
                    COSArray a = (COSArray) k;
                    List<COSBase> raw = new ArrayList<>();
                    for (String id : order) raw.add(a.get(byId.get(id).index));
                    boolean moved = false;
                    for (int j = 0; j < kids.size(); j++) {
                        int slot = kids.get(j).index;
                        if (a.get(slot) != raw.get(j)) moved = true;
                        a.set(slot, raw.get(j));
                    }
                    if (moved) ed.changed(a);
                }
                // the blocks took the slots they had among themselves, so the other slots are where they were
                listings.keepOnlyOwn(ed, scope);
            }
            ed.save();
        }
        return Json.object();
    }

    private static final Set<String> TABLE_PARTS = Set.of("Table", "THead", "TBody", "TFoot", "TR");
    private static final Set<String> BLOCK_TYPES = Set.of("P", "H", "H1", "H2", "H3", "H4", "H5", "H6", "L", "LI",
            "Table", "Div", "Sect", "Part", "Art", "BlockQuote", "Figure", "Formula", "Form", "TOC", "Index",
            "Caption", "Note", "Aside", "Title", "Document", "DocumentFragment", "NonStruct");

    static JsonNode unwrapTable(JsonNode params) throws Exception {
        String id = Json.text(params, "tableId");
        int count = 0;
        try (EditDocument ed = EditDocument.open(params, "unwrapTable", false)) {
            StructTree tree = requireTree(ed);
            StructTree.Node table = tree.resolve(id);
            if (!"Table".equals(tree.mapRole(table.currentTag()))) {
                throw new EngineException("The " + ElementText.reading(ed.doc).name(tree, table) + " is not a Table");
            }
            Listings listings = Listings.of(tree);
            Set<COSDictionary> unwrapped = Listings.identity();
            List<StructTree.Node> stack = new ArrayList<>();
            stack.add(table);
            while (!stack.isEmpty()) {
                StructTree.Node n = stack.remove(stack.size() - 1);
                String mapped = tree.mapRole(n.currentTag());
                if (n != table && mapped.equals("Table")) continue; // a nested table stays as it is
                String newTag = null;
                if (TABLE_PARTS.contains(mapped)) newTag = "Div";
                else if (mapped.equals("TH") || mapped.equals("TD")) newTag = holdsBlocks(tree, n) ? "Div" : "P";
                else if (mapped.equals("Caption") && n.parent == table) newTag = "P";
                if (newTag != null) {
                    n.dict.setName(COSName.S, newTag);
                    dropTableAttributes(n.dict);
                    ed.changed(n.dict);
                    unwrapped.add(n.dict);
                    count++;
                    for (StructTree.Node k : n.children) stack.add(k);
                }
            }
            // a retagged element is listed only where the analysis shows it, and lists only what it shows under it
            listings.keepOnlyOwn(ed, unwrapped);
            ed.save();
        }
        ObjectNode r = Json.object();
        r.put("unwrappedNodes", count);
        return r;
    }

    private static boolean holdsBlocks(StructTree tree, StructTree.Node cell) {
        for (StructTree.Node k : cell.children) if (BLOCK_TYPES.contains(tree.mapRole(k.currentTag()))) return true;
        return false;
    }

    static final COSName OWNER = COSName.O;
    static final COSName TABLE = COSName.getPDFName("Table");

    /** Removes the attribute objects owned by /Table from an element's /A (shared objects are left as they are). */
    static void dropTableAttributes(COSDictionary elem) {
        COSBase a = elem.getDictionaryObject(COSName.A);
        if (a instanceof COSDictionary) {
            if (TABLE.equals(((COSDictionary) a).getCOSName(OWNER))) elem.removeItem(COSName.A);
        } else if (a instanceof COSArray) {
            COSArray src = (COSArray) a;
            COSArray kept = new COSArray();
            boolean dropping = false;
            for (int i = 0; i < src.size(); i++) {
                COSBase v = src.getObject(i);
                if (v instanceof COSDictionary) {
                    dropping = TABLE.equals(((COSDictionary) v).getCOSName(OWNER));
                    if (!dropping) kept.add(src.get(i));
                } else if (!dropping) {
                    kept.add(src.get(i)); // a revision number belongs to the attribute object before it
                }
            }
            if (kept.size() == 0) elem.removeItem(COSName.A);
            else elem.setItem(COSName.A, kept);
        }
    }
}
