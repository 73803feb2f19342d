package tarvik.engine.pdf;

import java.util.ArrayList;
import java.util.Collections;
import java.util.HashMap;
import java.util.HashSet;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.PDDocument;
import tarvik.engine.EngineException;

/**
 * The structure tree of a document, read once with every guard a hostile file
 * needs: each element is visited once (a second reference to it, including a
 * cycle, is ignored), nesting stops at {@link #MAX_DEPTH}, and at most
 * {@link #MAX_ELEMENTS} elements and {@link #MAX_KIDS} kids per element are
 * read. Every element gets its id ({@link Ids}); role names go through the
 * RoleMap (chains followed, cycles stopped).
 *
 * <p>The one walk serves the analysis and the edits: every kid keeps its
 * position in its parent's /K, every element its object number, and marked
 * content its page dictionary and Form XObject stream, so that an edit changes
 * exactly the elements and content the analysis listed under the same ids.
 */
public final class StructTree {
    public static final int MAX_DEPTH = 256;
    public static final int MAX_ELEMENTS = 200_000;
    public static final int MAX_KIDS = 100_000;

    /** Standard structure types of PDF 1.7 and PDF 2.0. */
    public static final Set<String> STANDARD_TYPES = StructTypes.ALL;

    /** Types that group blocks: the children of these are the reorderable reading-order blocks. */
    public static final Set<String> GROUPING_TYPES = Set.of(
            "Document", "DocumentFragment", "Part", "Art", "Sect", "Div", "BlockQuote", "NonStruct",
            "Private", "Aside", "TOC", "Index");

    /** A kid of an element: an element, a marked-content reference or an object reference. */
    public abstract static class Kid {
        /** Index in the parent's /K (0 when /K is not an array). */
        public final int index;

        Kid(int index) {
            this.index = index;
        }
    }

    /** Marked content: MCID on a page (or in the content stream {@code stream}, a Form XObject). */
    public static final class McKid extends Kid {
        public final int mcid;
        /** 1-based page, 0 when unknown. */
        public final int page;
        /**
         * The /Pg dictionary in effect (the MCR's own, else the nearest one of the
         * element, its ancestors or the StructTreeRoot), whether or not it is a page
         * of the document; null when there is none.
         */
        public final COSDictionary pageDict;
        /** The Form XObject stream holding it, or null for page content. */
        public final COSStream stream;

        McKid(int index, int mcid, int page, COSDictionary pageDict, COSStream stream) {
            super(index);
            this.mcid = mcid;
            this.page = page;
            this.pageDict = pageDict;
            this.stream = stream;
        }
    }

    /** An object reference (annotation, widget, XObject). */
    public static final class ObjKid extends Kid {
        public final COSDictionary obj;
        public final int page;

        ObjKid(int index, COSDictionary obj, int page) {
            super(index);
            this.obj = obj;
            this.page = page;
        }
    }

    /** A structure element. */
    public static final class Node extends Kid {
        public final String id;
        public final COSDictionary dict;
        /** The object number of an indirect element, -1 for one written directly in its parent's /K. */
        public final long objectNumber;
        /** Null for the children of the StructTreeRoot. */
        public final Node parent;
        public final int depth;
        /** Position in {@link StructTree#all}: a dense index for tables of per-element values. */
        public final int serial;
        public final String tag;
        public final String mappedTag;
        /** 1-based page of /Pg (inherited from ancestors), 0 when none. */
        public final int page;
        /** Every kid read from /K, in /K order: elements, marked content and object references. */
        public final List<Kid> kids = new ArrayList<>();
        /** The elements among {@link #kids}, in /K order. */
        public final List<Node> children = new ArrayList<>();

        Node(int index, String id, COSDictionary dict, long objectNumber, Node parent, int depth, String tag,
             String mappedTag, int page, int serial) {
            super(index);
            this.serial = serial;
            this.id = id;
            this.dict = dict;
            this.objectNumber = objectNumber;
            this.parent = parent;
            this.depth = depth;
            this.tag = tag;
            this.mappedTag = mappedTag;
            this.page = page;
        }

        /** The /S of the dictionary as it is now: an edit may have changed it since the tree was read. */
        public String currentTag() {
            return name(dict.getDictionaryObject(COSName.S));
        }

        public String parentId() {
            return parent == null ? Ids.ROOT : parent.id;
        }

        public String parentTag() {
            return parent == null ? "StructTreeRoot" : parent.tag;
        }

        /** The marked content the element owns directly, in /K order. */
        public List<McKid> markedContent() {
            List<McKid> out = new ArrayList<>();
            for (Kid k : kids) if (k instanceof McKid) out.add((McKid) k);
            return out;
        }

        /** The object references the element owns directly, in /K order. */
        public List<ObjKid> objectRefs() {
            List<ObjKid> out = new ArrayList<>();
            for (Kid k : kids) if (k instanceof ObjKid) out.add((ObjKid) k);
            return out;
        }

        /** This element and every element below it, depth first in /K order (walked without recursion). */
        public List<Node> subtree() {
            List<Node> out = new ArrayList<>();
            List<Node> stack = new ArrayList<>();
            stack.add(this);
            while (!stack.isEmpty()) {
                Node n = stack.remove(stack.size() - 1);
                out.add(n);
                for (int i = n.children.size() - 1; i >= 0; i--) stack.add(n.children.get(i));
            }
            return out;
        }

        /** True when this element is a reorderable block: a child of the root or of a grouping element. */
        public boolean isReadingOrderBlock() {
            return parent == null || GROUPING_TYPES.contains(parent.mappedTag);
        }

        public boolean isHeading() {
            return headingLevel() >= 0;
        }

        /** 1–6 for H1–H6, 0 for H, -1 for anything else. */
        public int headingLevel() {
            String t = mappedTag;
            if (t.equals("H")) return 0;
            if (t.length() == 2 && t.charAt(0) == 'H' && t.charAt(1) >= '1' && t.charAt(1) <= '6') return t.charAt(1) - '0';
            return -1;
        }
    }

    public final COSDictionary root;
    public final List<Node> topLevel = new ArrayList<>();
    /** Every element in document order (depth first, /K order). */
    public final List<Node> all = new ArrayList<>();
    public final Map<String, Node> byId = new HashMap<>();
    /** The first element read with each object number. */
    private final Map<Long, Node> byNumber = new HashMap<>();
    private final Map<String, String> roleMap;
    private final Map<COSDictionary, Integer> pageIndex;
    private final IdentityHashMap<COSDictionary, Node> byDict = new IdentityHashMap<>();
    /** True when a guard cut the tree short (depth, size, cycle). */
    public boolean truncated;
    /**
     * Content the StructTreeRoot holds directly in its /K instead of through an
     * element: MCIDs, marked-content references and object references (whatever
     * they point to). Not part of the tree; counted so that it can be reported.
     */
    public int rootContentItems;

    private StructTree(COSDictionary root, Map<String, String> roleMap, Map<COSDictionary, Integer> pageIndex) {
        this.root = root;
        this.roleMap = roleMap;
        this.pageIndex = pageIndex;
    }

    /** The document's structure tree; an empty tree (root null) when it has none. */
    public static StructTree read(PDDocument doc) {
        return read(doc, Pages.index(doc));
    }

    public static StructTree read(PDDocument doc, Map<COSDictionary, Integer> pageIndex) {
        COSBase rootBase = doc.getDocumentCatalog().getCOSObject().getDictionaryObject(COSName.STRUCT_TREE_ROOT);
        COSDictionary root = rootBase instanceof COSDictionary ? (COSDictionary) rootBase : null;
        Map<String, String> roles = new HashMap<>();
        if (root != null) {
            COSBase rm = root.getDictionaryObject(COSName.ROLE_MAP);
            if (rm instanceof COSDictionary) {
                int n = 0;
                for (Map.Entry<COSName, COSBase> e : ((COSDictionary) rm).entrySet()) {
                    if (++n > 10_000) break;
                    COSBase v = e.getValue() instanceof COSObject ? ((COSObject) e.getValue()).getObject() : e.getValue();
                    if (v instanceof COSName) roles.put(e.getKey().getName(), ((COSName) v).getName());
                }
            }
        }
        StructTree t = new StructTree(root, roles, pageIndex);
        if (root != null) t.walkRoot();
        return t;
    }

    public boolean exists() {
        return root != null;
    }

    /** The standard type {@code tag} maps to through the RoleMap; the tag itself when it maps to nothing standard. */
    public String mapRole(String tag) {
        if (tag == null) return "";
        String cur = tag;
        Set<String> seen = new HashSet<>();
        while (!STANDARD_TYPES.contains(cur)) {
            if (!seen.add(cur) || seen.size() > 32) return tag;
            String next = roleMap.get(cur);
            if (next == null) return tag;
            cur = next;
        }
        return cur;
    }

    public Map<String, String> roleMap() {
        return Collections.unmodifiableMap(roleMap);
    }

    /**
     * The element an id names, or an error naming the id. Besides the ids the
     * elements were given, a positional id whose prefix names an element that
     * was reached under another path (a shared kid) is followed through the /K
     * positions it gives. "root" is refused.
     */
    public Node resolve(String id) throws EngineException {
        Node n = byId.get(id);
        if (n != null) return n;
        Ids.Parsed p = Ids.tryParse(id);
        if (p != null && p.kind == Ids.Kind.STRUCT) {
            Node start = p.objectNumber > 0 ? byNumber.get(p.objectNumber) : null;
            if (p.objectNumber > 0 && start == null) throw unknown(id);
            List<Node> level = start == null ? topLevel : start.children;
            Node cur = start;
            for (int idx : p.path) {
                cur = null;
                for (Node c : level) if (c.index == idx) { cur = c; break; }
                if (cur == null) throw unknown(id);
                level = cur.children;
            }
            if (cur != null) return cur;
        }
        if (Ids.ROOT.equals(id)) throw new EngineException("The structure tree root cannot be used here; choose one of its elements");
        throw unknown(id);
    }

    private static EngineException unknown(String id) {
        return new EngineException("No structure element with id " + tarvik.engine.Shown.quoted(id) + " in this document");
    }

    /**
     * The reorderable blocks of "root" or of an element, as "readingOrder" lists
     * them: every element kid of the root or of a grouping element (Document,
     * Sect, Div, …); none for other elements.
     */
    public List<Node> readingOrderChildren(String parentId) throws EngineException {
        if (Ids.ROOT.equals(parentId)) return topLevel;
        Node p = resolve(parentId);
        if (!GROUPING_TYPES.contains(p.mappedTag)) return new ArrayList<>();
        return p.children;
    }

    /** The dictionary whose /K holds the element: its parent's, or the StructTreeRoot. */
    public COSDictionary ownerOf(Node n) {
        return n.parent == null ? root : n.parent.dict;
    }

    /** The element read from this dictionary, or null. */
    public Node nodeOf(COSDictionary dict) {
        return byDict.get(dict);
    }

    private void walkRoot() {
        COSBase k = root.getItem(COSName.K);
        COSDictionary rootPageDict = pageDictOf(root.getDictionaryObject(COSName.PG), null);
        List<COSBase> items = kidsOf(k);
        for (int i = 0; i < items.size(); i++) {
            COSBase raw = items.get(i);
            COSBase v = deref(raw);
            if (v instanceof COSNumber) rootContentItems++;
            if (!(v instanceof COSDictionary)) continue;
            COSDictionary d = (COSDictionary) v;
            if (!isElement(d)) {
                COSName type = d.getCOSName(COSName.TYPE);
                if (COSName.getPDFName("MCR").equals(type) || COSName.getPDFName("OBJR").equals(type)) rootContentItems++;
                continue;
            }
            long number = raw instanceof COSObject ? ((COSObject) raw).getObjectNumber() : -1;
            String id = raw instanceof COSObject ? Ids.struct(number) : Ids.direct(Ids.ROOT, i);
            walk(d, id, number, null, 0, i, 0, rootPageDict);
        }
    }

    private void walk(COSDictionary d, String id, long number, Node parent, int depth, int index, int inheritedPage,
                      COSDictionary inheritedPageDict) {
        if (byDict.containsKey(d) || byId.containsKey(id)) {
            truncated = true;
            return;
        }
        if (depth >= MAX_DEPTH || all.size() >= MAX_ELEMENTS) {
            truncated = true;
            return;
        }
        String tag = name(d.getDictionaryObject(COSName.S));
        int page = pageOf(d.getDictionaryObject(COSName.PG), inheritedPage);
        COSDictionary pageDict = pageDictOf(d.getDictionaryObject(COSName.PG), inheritedPageDict);
        Node n = new Node(index, id, d, number, parent, depth, tag, mapRole(tag), page, all.size());
        byDict.put(d, n);
        byId.put(id, n);
        if (number > 0) byNumber.putIfAbsent(number, n);
        all.add(n);
        if (parent == null) {
            topLevel.add(n);
        } else {
            parent.kids.add(n);
            parent.children.add(n);
        }

        List<COSBase> items = kidsOf(d.getItem(COSName.K));
        for (int i = 0; i < items.size(); i++) {
            COSBase raw = items.get(i);
            COSBase v = deref(raw);
            if (v instanceof COSNumber) {
                n.kids.add(new McKid(i, clampInt(((COSNumber) v).longValue()), page, pageDict, null));
            } else if (v instanceof COSDictionary) {
                COSDictionary kd = (COSDictionary) v;
                COSName type = kd.getCOSName(COSName.TYPE);
                if (COSName.getPDFName("MCR").equals(type)) {
                    COSBase mcid = kd.getDictionaryObject(COSName.MCID);
                    COSBase stm = kd.getDictionaryObject(COSName.getPDFName("Stm"));
                    if (mcid instanceof COSNumber) {
                        COSBase pg = kd.getDictionaryObject(COSName.PG);
                        n.kids.add(new McKid(i, clampInt(((COSNumber) mcid).longValue()), pageOf(pg, page),
                                pageDictOf(pg, pageDict), stm instanceof COSStream ? (COSStream) stm : null));
                    }
                } else if (COSName.getPDFName("OBJR").equals(type)) {
                    COSBase obj = kd.getDictionaryObject(COSName.getPDFName("Obj"));
                    if (obj instanceof COSDictionary) {
                        n.kids.add(new ObjKid(i, (COSDictionary) obj, pageOf(kd.getDictionaryObject(COSName.PG), page)));
                    }
                } else if (isElement(kd)) {
                    long kidNumber = raw instanceof COSObject ? ((COSObject) raw).getObjectNumber() : -1;
                    String kidId = raw instanceof COSObject ? Ids.struct(kidNumber) : Ids.direct(id, i);
                    walk(kd, kidId, kidNumber, n, depth + 1, i, page, pageDict);
                }
            }
        }
    }

    private static boolean isElement(COSDictionary d) {
        return d.getDictionaryObject(COSName.S) instanceof COSName;
    }

    private int pageOf(COSBase pg, int dflt) {
        if (pg instanceof COSDictionary) {
            Integer p = pageIndex.get(pg);
            if (p != null) return p;
        }
        return dflt;
    }

    private static COSDictionary pageDictOf(COSBase pg, COSDictionary dflt) {
        return pg instanceof COSDictionary ? (COSDictionary) pg : dflt;
    }

    /** The entries of a /K value, capped. */
    static List<COSBase> kidsOf(COSBase k) {
        List<COSBase> out = new ArrayList<>();
        COSBase v = deref(k);
        if (v instanceof COSArray) {
            COSArray a = (COSArray) v;
            int n = Math.min(a.size(), MAX_KIDS);
            for (int i = 0; i < n; i++) out.add(a.get(i));
        } else if (k != null) {
            out.add(k);
        }
        return out;
    }

    static COSBase deref(COSBase b) {
        return b instanceof COSObject ? ((COSObject) b).getObject() : b;
    }

    /**
     * One key for a marked-content id and its owner (a page or a form, by number), distinct for
     * every pair. The pair is mixed (multiplied by an odd constant, which maps distinct values to
     * distinct values) so that the keys' hash codes spread: the plain pair would give page p and
     * MCID m the hash of page m and MCID p, and a large document's keys would crowd a few buckets.
     */
    public static long markedContentKey(int owner, int mcid) {
        return ((long) owner << 32 | (mcid & 0xffffffffL)) * 0x9E3779B97F4A7C15L;
    }

    static String name(COSBase b) {
        if (b instanceof COSName) return ((COSName) b).getName();
        if (b instanceof COSString) return TextStrings.decode((COSString) b);
        return "";
    }

    private static int clampInt(long v) {
        return (int) Math.max(Integer.MIN_VALUE, Math.min(Integer.MAX_VALUE, v));
    }

    /** A text string entry of an element (/Alt, /ActualText, /T, /E), or null when absent. */
    public static String text(COSDictionary d, COSName key) {
        COSBase v = d.getDictionaryObject(key);
        return v instanceof COSString ? TextStrings.decode((COSString) v) : null;
    }

    /**
     * The attribute {@code key} of owner {@code owner} (e.g. "Table", "Layout") of
     * an element: from /A (dictionary or array, revision numbers skipped) and then
     * from the classes in /C through the ClassMap.
     */
    public COSBase attribute(COSDictionary elem, String owner, String key) {
        COSName k = COSName.getPDFName(key);
        COSBase found = attributeIn(elem.getDictionaryObject(COSName.A), owner, k);
        if (found != null) return found;
        if (root == null) return null;
        COSBase cm = root.getDictionaryObject(COSName.getPDFName("ClassMap"));
        if (!(cm instanceof COSDictionary)) return null;
        List<COSBase> classes = new ArrayList<>();
        COSBase c = elem.getDictionaryObject(COSName.C);
        if (c instanceof COSArray) {
            COSArray a = (COSArray) c;
            for (int i = 0; i < Math.min(a.size(), 100); i++) classes.add(a.getObject(i));
        } else if (c != null) {
            classes.add(c);
        }
        for (COSBase cl : classes) {
            if (!(cl instanceof COSName)) continue;
            found = attributeIn(((COSDictionary) cm).getDictionaryObject((COSName) cl), owner, k);
            if (found != null) return found;
        }
        return null;
    }

    private static COSBase attributeIn(COSBase a, String owner, COSName key) {
        List<COSDictionary> dicts = new ArrayList<>();
        a = deref(a);
        if (a instanceof COSDictionary) {
            dicts.add((COSDictionary) a);
        } else if (a instanceof COSArray) {
            COSArray arr = (COSArray) a;
            for (int i = 0; i < Math.min(arr.size(), 100); i++) {
                COSBase v = arr.getObject(i);
                if (v instanceof COSDictionary) dicts.add((COSDictionary) v);
            }
        }
        for (COSDictionary d : dicts) {
            if (owner.equals(name(d.getDictionaryObject(COSName.O)))) {
                COSBase v = d.getDictionaryObject(key);
                if (v != null) return v;
            }
        }
        return null;
    }

    /** Every element in document order whose mapped type is {@code type}. */
    public List<Node> ofType(String type) {
        List<Node> out = new ArrayList<>();
        for (Node n : all) if (n.mappedTag.equals(type)) out.add(n);
        return out;
    }

    /** Object references of the tree by referenced object, mapped to the element holding them. */
    public Map<COSDictionary, Node> objectReferences() {
        Map<COSDictionary, Node> out = new IdentityHashMap<>();
        for (Node n : all) for (Kid k : n.kids) if (k instanceof ObjKid) out.putIfAbsent(((ObjKid) k).obj, n);
        return out;
    }

}
