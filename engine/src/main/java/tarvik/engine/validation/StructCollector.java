package tarvik.engine.validation;

import java.util.HashSet;
import java.util.Set;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.cos.COSString;
import tarvik.engine.pdf.StructTree;
import tarvik.engine.pdf.StructTypes;
import tarvik.engine.pdf.TextStrings;

/** Turns the structure tree into {@link Facts.Elem} records with their role-mapped types, attributes and texts. */
final class StructCollector {
    static final String NS_PDF17 = StructTypes.NS_PDF17;
    static final String NS_PDF20 = StructTypes.NS_PDF20;
    static final String NS_MATHML = StructTypes.NS_MATHML;
    static final int MAX_MAP_STEPS = 64;


    private final Facts f;
    private final boolean namespaces;
    private COSDictionary roleMap;
    private COSDictionary classMap;

    StructCollector(Facts f, boolean namespaces) {
        this.f = f;
        this.namespaces = namespaces;
    }

    static boolean isStandard17(String t) {
        return StructTypes.isPdf17(t);
    }

    static boolean isStandard20(String t) {
        return StructTypes.isPdf20(t);
    }

    /**
     * Builds the element records from {@code tree}, the document's one walk of its
     * structure tree (the inspection and the edits see the same elements under the
     * same ids): each element in document order, its kids in /K order.
     */
    void collect(StructTree tree) {
        COSDictionary root = tree.root;
        roleMap = dict(root.getDictionaryObject(COSName.getPDFName("RoleMap")));
        classMap = dict(root.getDictionaryObject(COSName.getPDFName("ClassMap")));
        f.rootContentItems += tree.rootContentItems;
        for (StructTree.Node n : tree.topLevel) visit(n, null);
    }

    private void visit(StructTree.Node n, Facts.Elem parent) {
        COSDictionary d = n.dict;
        Facts.Elem e = new Facts.Elem();
        e.dict = d;
        e.parent = parent;
        e.depth = n.depth;
        e.objNum = (int) n.objectNumber;
        e.id = n.id;
        e.type = n.tag;
        e.hasP = d.getDictionaryObject(COSName.P) instanceof COSDictionary;
        e.page = n.page;
        COSBase lang = d.getDictionaryObject(COSName.LANG);
        if (lang instanceof COSString) {
            e.langPresent = true;
            e.lang = TextStrings.decode((COSString) lang);
            Facts.LangUse u = new Facts.LangUse();
            u.value = e.lang;
            u.page = e.page;
            u.where = "structure element " + e.id;
            if (f.langValues.size() < Facts.SAMPLE_CAP * 25) f.langValues.add(u);
        }
        e.alt = text(d, "Alt");
        e.actualText = text(d, "ActualText");
        e.expansion = text(d, "E");
        e.idEntry = text(d, "ID");
        readAttributes(e, d);
        COSBase refs = d.getDictionaryObject(COSName.getPDFName("Ref"));
        if (refs instanceof COSArray) {
            for (COSBase r : (COSArray) refs) {
                COSBase ro = r instanceof COSObject ? ((COSObject) r).getObject() : r;
                if (ro != null) e.refs.add(ro);
            }
        } else if (refs instanceof COSDictionary) {
            e.refs.add(refs);
        }
        resolveType(e);
        f.elems.add(e);
        f.elemByDict.put(d, e);
        if (parent == null) f.rootKids.add(e);
        else {
            parent.kids.add(e);
            parent.kidOrder.add(e.std == null ? "" : e.std);
        }
        for (String key : new String[] {"Alt", "ActualText", "E", "T"}) {
            String v = text(d, key);
            if (v != null) {
                Facts.TextString t = new Facts.TextString();
                t.where = "structure element " + e.id + " /" + key;
                t.page = e.page;
                t.value = v;
                t.key = key;
                f.textStrings.add(t);
            }
        }
        for (StructTree.Kid k : n.kids) {
            if (k instanceof StructTree.Node) {
                visit((StructTree.Node) k, e);
            } else if (k instanceof StructTree.McKid) {
                StructTree.McKid mc = (StructTree.McKid) k;
                contentItem(e, mc.page, mc.mcid, mc.stream);
                e.kidOrder.add("#");
            } else {
                COSDictionary target = ((StructTree.ObjKid) k).obj;
                f.objOwner.putIfAbsent(target, e);
                e.objrCount++;
                e.objrs.add(target);
            }
        }
    }

    private void contentItem(Facts.Elem parent, int page, int mcid, COSStream stm) {
        parent.contentItems++;
        if (parent.page == 0) parent.page = page;
        if (page > 0) {
            parent.minPage = parent.minPage == 0 ? page : Math.min(parent.minPage, page);
            parent.maxPage = Math.max(parent.maxPage, page);
        }
        if (mcid < 0) return;
        if (stm != null) f.formMcidOwner.putIfAbsent(f.streamMcidKey(stm, mcid), parent);
        else if (page > 0) f.mcidOwner.putIfAbsent(Facts.mcidKey(page - 1, mcid), parent);
    }

    private void readAttributes(Facts.Elem e, COSDictionary d) {
        addAttr(e, d.getDictionaryObject(COSName.A));
        COSBase c = d.getDictionaryObject(COSName.C);
        if (classMap != null && c != null) {
            if (c instanceof COSName) addAttr(e, classMap.getDictionaryObject((COSName) c));
            else if (c instanceof COSArray) {
                for (COSBase x : (COSArray) c) {
                    COSBase xo = x instanceof COSObject ? ((COSObject) x).getObject() : x;
                    if (xo instanceof COSName) addAttr(e, classMap.getDictionaryObject((COSName) xo));
                }
            }
        }
    }

    private static void addAttr(Facts.Elem e, COSBase a) {
        if (a instanceof COSObject) a = ((COSObject) a).getObject();
        if (a instanceof COSDictionary) e.attrs.add((COSDictionary) a);
        else if (a instanceof COSArray) {
            for (COSBase x : (COSArray) a) {
                COSBase xo = x instanceof COSObject ? ((COSObject) x).getObject() : x;
                if (xo instanceof COSDictionary) e.attrs.add((COSDictionary) xo);
            }
        }
    }

    /** Works out the standard type of {@code e} through the role maps. */
    private void resolveType(Facts.Elem e) {
        if (!namespaces) {
            resolve17(e);
            return;
        }
        COSDictionary ns = dict(e.dict.getDictionaryObject(COSName.getPDFName("NS")));
        String uri = nsUri(ns);
        e.nsUri = uri;
        String t = e.type;
        Set<String> visited = new HashSet<>();
        COSDictionary curNs = ns;
        String curUri = uri;
        boolean first = true;
        for (int step = 0; step < MAX_MAP_STEPS; step++) {
            if (!visited.add(curUri + "|" + t)) {
                e.circular = true;
                e.std = null;
                return;
            }
            boolean standardHere = isStandardIn(curUri, t);
            Object[] next = mapNs(curNs, curUri, t);
            // an entry that maps a type to itself is a remapping question for a standard type, never a cycle
            boolean selfMap = next != null && t.equals(next[0]) && sameNs(curUri, (String) next[1]);
            if (standardHere) {
                if (next != null && first) e.remappedStandard = t;
                e.std = t;
                e.stdNs = curUri == null ? NS_PDF17 : curUri;
                return;
            }
            if (next == null || selfMap) {
                e.unmapped = true;
                e.std = null;
                return;
            }
            String nextUri = (String) next[1];
            // a chain that lands in the explicit namespace it started from maps within that namespace
            if (ns != null && sameNs(uri, nextUri)) e.mapsWithinNamespace = true;
            t = (String) next[0];
            curNs = (COSDictionary) next[2];
            curUri = nextUri;
            first = false;
        }
        e.circular = true;
    }

    private static boolean sameNs(String a, String b) {
        String x = a == null ? NS_PDF17 : a;
        String y = b == null ? NS_PDF17 : b;
        return x.equals(y);
    }

    private static boolean isStandardIn(String uri, String t) {
        if (uri == null || uri.equals(NS_PDF17)) return isStandard17(t);
        if (uri.equals(NS_PDF20)) return isStandard20(t);
        return uri.equals(NS_MATHML);
    }

    /** The mapping of {@code t} in namespace {@code ns}: {type, uri, nsDict}, or null. */
    private Object[] mapNs(COSDictionary ns, String uri, String t) {
        if (ns == null || uri == null || uri.equals(NS_PDF17) && ns.getDictionaryObject(COSName.getPDFName("RoleMapNS")) == null) {
            if (roleMap == null) return null;
            COSBase v = roleMap.getDictionaryObject(COSName.getPDFName(t));
            if (v instanceof COSName) return new Object[] {((COSName) v).getName(), null, null};
            return null;
        }
        COSDictionary rm = dict(ns.getDictionaryObject(COSName.getPDFName("RoleMapNS")));
        if (rm == null) return null;
        COSBase v = rm.getDictionaryObject(COSName.getPDFName(t));
        if (v instanceof COSName) return new Object[] {((COSName) v).getName(), null, null};
        if (v instanceof COSArray && ((COSArray) v).size() >= 2) {
            COSArray a = (COSArray) v;
            COSBase n = a.getObject(0);
            COSDictionary tns = dict(a.getObject(1));
            if (n instanceof COSName) return new Object[] {((COSName) n).getName(), nsUri(tns), tns};
        }
        return null;
    }

    private static String nsUri(COSDictionary ns) {
        if (ns == null) return null;
        COSBase u = ns.getDictionaryObject(COSName.getPDFName("NS"));
        return u instanceof COSString ? TextStrings.decode((COSString) u) : null;
    }

    /** The role-map entry of {@code t}; null when there is none or when it maps the type to itself. */
    private String mapped17(String t) {
        if (roleMap == null) return null;
        COSBase v = roleMap.getDictionaryObject(COSName.getPDFName(t));
        if (!(v instanceof COSName)) return null;
        String to = ((COSName) v).getName();
        return to.equals(t) ? null : to;
    }

    /**
     * Standard type, remapping and cycles of a PDF 1.x element. A standard type
     * keeps its meaning; any role-map entry for it (one that maps it to itself
     * included) is a remapping. Only a chain that comes back to a type it has
     * passed through, among different types, is circular. A non-standard type
     * takes the first standard type its chain reaches.
     */
    private void resolve17(Facts.Elem e) {
        String t = e.type;
        if (isStandard17(t)) {
            e.std = t;
            e.stdNs = NS_PDF17;
            if (roleMap != null && roleMap.getDictionaryObject(COSName.getPDFName(t)) instanceof COSName) {
                e.remappedStandard = t;
                Set<String> seenTypes = new HashSet<>();
                String cur = t;
                while (cur != null && seenTypes.add(cur) && seenTypes.size() < MAX_MAP_STEPS) cur = mapped17(cur);
                if (cur != null) e.circular = true;
            }
            return;
        }
        Set<String> visited = new HashSet<>();
        visited.add(t);
        String cur = t;
        for (int step = 0; step < MAX_MAP_STEPS; step++) {
            cur = mapped17(cur);
            if (cur == null) {
                e.unmapped = true;
                return;
            }
            if (isStandard17(cur)) {
                e.std = cur;
                e.stdNs = NS_PDF17;
                return;
            }
            if (!visited.add(cur)) {
                e.circular = true;
                return;
            }
        }
        e.circular = true;
    }

    static COSDictionary dict(COSBase b) {
        if (b instanceof COSObject) b = ((COSObject) b).getObject();
        return b instanceof COSDictionary ? (COSDictionary) b : null;
    }

    static String text(COSDictionary d, String key) {
        COSBase v = d.getDictionaryObject(COSName.getPDFName(key));
        return v instanceof COSString ? TextStrings.decode((COSString) v) : null;
    }
}
