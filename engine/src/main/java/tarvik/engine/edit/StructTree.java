package tarvik.engine.edit;

import java.util.ArrayList;
import java.util.Collections;
import java.util.HashMap;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;
import tarvik.engine.EngineException;
import tarvik.engine.pdf.Ids;

/**
 * The structure tree of a document as the editing methods see it: every
 * structure element with its id, parent, position in the parent's /K, and the
 * marked content and object references it owns directly. The walk is guarded
 * against cycles (an element reached twice is not entered again), depth and
 * size.
 */
public final class StructTree {
    /** Same limits as the analysis, so that every element it lists can be edited and no other. */
    public static final int MAX_DEPTH = tarvik.engine.pdf.StructTree.MAX_DEPTH;
    public static final int MAX_NODES = tarvik.engine.pdf.StructTree.MAX_ELEMENTS;

    static final COSName MCR = COSName.getPDFName("MCR");
    static final COSName OBJR = COSName.getPDFName("OBJR");
    static final COSName MCID = COSName.getPDFName("MCID");
    static final COSName STM = COSName.getPDFName("Stm");
    static final COSName OBJ = COSName.getPDFName("Obj");
    static final COSName PG = COSName.getPDFName("Pg");
    static final COSName STRUCT_ELEM = COSName.getPDFName("StructElem");

    /** A marked-content sequence owned by an element: the MCID on a page or in a Form XObject. */
    static final class McRef {
        final COSDictionary page; // may be null when unknown
        final COSStream stream;   // Form XObject (/Stm) or null for the page's content
        final int mcid;

        McRef(COSDictionary page, COSStream stream, int mcid) {
            this.page = page;
            this.stream = stream;
            this.mcid = mcid;
        }
    }

    /** One structure element. */
    public static final class Node {
        final COSDictionary dict;
        final String id;
        final Node parent;       // null for a child of the StructTreeRoot
        final int kidIndex;      // index in the parent's /K (0 when /K is the element itself)
        final long objectNumber; // -1 for a direct element
        final int depth;
        final List<Node> kids = new ArrayList<>();
        final List<McRef> content = new ArrayList<>();
        final List<COSDictionary> objRefs = new ArrayList<>(); // OBJR dictionaries

        Node(COSDictionary dict, String id, Node parent, int kidIndex, long objectNumber, int depth) {
            this.dict = dict;
            this.id = id;
            this.parent = parent;
            this.kidIndex = kidIndex;
            this.objectNumber = objectNumber;
            this.depth = depth;
        }

        String tag() {
            COSBase s = dict.getDictionaryObject(COSName.S);
            return s instanceof COSName ? ((COSName) s).getName() : "";
        }

        /** The parent's id as the analysis reports it ("root" for the root's children). */
        String parentId() {
            return parent == null ? Ids.ROOT : parent.id;
        }

        /** The dictionary holding this element's /K entry's container: the parent's dict or the root. */
        boolean isDirect() {
            return objectNumber < 0;
        }

        void collectSubtree(List<Node> out) {
            // iterative to keep deep trees off the stack
            List<Node> stack = new ArrayList<>();
            stack.add(this);
            while (!stack.isEmpty()) {
                Node n = stack.remove(stack.size() - 1);
                out.add(n);
                for (int i = n.kids.size() - 1; i >= 0; i--) stack.add(n.kids.get(i));
            }
        }
    }

    final COSDictionary root;
    final List<Node> topLevel = new ArrayList<>();
    final List<Node> all = new ArrayList<>();
    private final Map<Long, Node> byNumber = new HashMap<>();
    private final Map<String, Node> byId = new HashMap<>();
    private final Set<COSDictionary> entered = Collections.newSetFromMap(new IdentityHashMap<>());

    private StructTree(COSDictionary root) {
        this.root = root;
    }

    /** The document's structure tree, or null when the catalog has no StructTreeRoot. */
    static StructTree load(PDDocument doc) throws EngineException {
        COSBase r = doc.getDocumentCatalog().getCOSObject().getDictionaryObject(COSName.STRUCT_TREE_ROOT);
        if (!(r instanceof COSDictionary)) return null;
        StructTree t = new StructTree((COSDictionary) r);
        t.entered.add(t.root);
        t.walkKids(t.root, null, Ids.ROOT, null, 0);
        return t;
    }

    private void walkKids(COSDictionary owner, Node ownerNode, String ownerId, COSDictionary inheritedPage, int depth)
            throws EngineException {
        if (depth >= MAX_DEPTH) return; // deeper elements are not listed by the analysis either
        COSBase k = owner.getItem(COSName.K);
        COSDictionary page = inheritedPage;
        COSBase pg = owner.getDictionaryObject(PG);
        if (pg instanceof COSDictionary) page = (COSDictionary) pg;
        if (k == null) return;
        COSBase kd = EditDocument.deref(k);
        if (kd instanceof COSArray) {
            COSArray arr = (COSArray) kd;
            for (int i = 0; i < arr.size(); i++) walkKid(arr.get(i), i, ownerNode, ownerId, page, depth);
        } else {
            walkKid(k, 0, ownerNode, ownerId, page, depth);
        }
    }

    private void walkKid(COSBase raw, int index, Node ownerNode, String ownerId, COSDictionary page, int depth)
            throws EngineException {
        long num = raw instanceof COSObject ? ((COSObject) raw).getObjectNumber() : -1;
        COSBase kid = EditDocument.deref(raw);
        if (kid instanceof COSInteger) {
            if (ownerNode != null) ownerNode.content.add(new McRef(page, null, ((COSInteger) kid).intValue()));
            return;
        }
        if (!(kid instanceof COSDictionary)) return;
        COSDictionary d = (COSDictionary) kid;
        COSName type = d.getCOSName(COSName.TYPE);
        if (MCR.equals(type)) {
            if (ownerNode == null) return;
            COSBase mcidB = d.getDictionaryObject(MCID);
            if (!(mcidB instanceof COSNumber)) return;
            COSDictionary p = page;
            COSBase pgB = d.getDictionaryObject(PG);
            if (pgB instanceof COSDictionary) p = (COSDictionary) pgB;
            COSBase stm = d.getDictionaryObject(STM);
            ownerNode.content.add(new McRef(p, stm instanceof COSStream ? (COSStream) stm : null, ((COSNumber) mcidB).intValue()));
            return;
        }
        if (OBJR.equals(type)) {
            if (ownerNode != null) ownerNode.objRefs.add(d);
            return;
        }
        if (!(d.getDictionaryObject(COSName.S) instanceof COSName)) return;
        if (!entered.add(d)) return; // an element reached a second time (a cycle or a shared kid)
        if (all.size() >= MAX_NODES) return;
        String id = num > 0 ? Ids.struct(num) : Ids.direct(ownerId, index);
        Node n = new Node(d, id, ownerNode, index, num > 0 ? num : -1, depth);
        all.add(n);
        byId.put(id, n);
        if (num > 0) byNumber.putIfAbsent(num, n);
        if (ownerNode == null) topLevel.add(n);
        else ownerNode.kids.add(n);
        walkKids(d, n, id, page, depth + 1);
    }

    /** The element an id names, or an error naming the id. "root" is refused. */
    Node resolve(String id) throws EngineException {
        Node n = byId.get(id);
        if (n != null) return n;
        Ids.Parsed p = Ids.tryParse(id);
        if (p != null && p.kind == Ids.Kind.STRUCT) {
            // An id whose prefix names an element reached under another path (a shared kid).
            Node start = p.objectNumber > 0 ? byNumber.get(p.objectNumber) : null;
            if (p.objectNumber > 0 && start == null) throw unknown(id);
            List<Node> level = start == null ? topLevel : start.kids;
            Node cur = start;
            for (int idx : p.path) {
                cur = null;
                for (Node c : level) if (c.kidIndex == idx) { cur = c; break; }
                if (cur == null) throw unknown(id);
                level = cur.kids;
            }
            if (cur != null) return cur;
        }
        if (Ids.ROOT.equals(id)) throw new EngineException("The structure tree root cannot be used here; choose one of its elements");
        throw unknown(id);
    }

    static EngineException unknown(String id) {
        return new EngineException("No structure element with id \"" + id + "\" in this document");
    }

    /** The kids of "root" or of an element. */
    List<Node> childrenOf(String parentId) throws EngineException {
        if (Ids.ROOT.equals(parentId)) return topLevel;
        return resolve(parentId).kids;
    }

    /**
     * The reorderable blocks of "root" or of an element, as the analysis lists
     * them in "readingOrder": every element kid of the root or of a grouping
     * element (Document, Sect, Div, …); none for other elements.
     */
    List<Node> readingOrderChildren(String parentId) throws EngineException {
        if (Ids.ROOT.equals(parentId)) return topLevel;
        Node p = resolve(parentId);
        if (!tarvik.engine.pdf.StructTree.GROUPING_TYPES.contains(mappedTag(p.tag()))) return new ArrayList<>();
        return p.kids;
    }

    /** The dictionary whose /K holds {@code n}. */
    COSDictionary ownerOf(Node n) {
        return n.parent == null ? root : n.parent.dict;
    }

    /** The structure type after the RoleMap (followed at most 32 steps). */
    String mappedTag(String tag) {
        COSBase rm = root.getDictionaryObject(COSName.ROLE_MAP);
        String cur = tag;
        if (!(rm instanceof COSDictionary)) return cur;
        for (int i = 0; i < 32; i++) {
            if (StructTypes.isStandard(cur, true)) return cur;
            COSBase m = ((COSDictionary) rm).getDictionaryObject(COSName.getPDFName(cur));
            if (!(m instanceof COSName)) return cur;
            cur = ((COSName) m).getName();
        }
        return cur;
    }

    boolean roleMapHas(String tag) {
        COSBase rm = root.getDictionaryObject(COSName.ROLE_MAP);
        return rm instanceof COSDictionary && ((COSDictionary) rm).containsKey(COSName.getPDFName(tag));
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
}
