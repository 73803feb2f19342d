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

    /**
     * Works out the standard type of {@code e} through the role maps. A chain of mappings that
     * comes back to a type it has passed through, a type mapped to itself included, is circular;
     * a non-standard type on such a chain never reaches a standard type, so it is unmapped as well.
     * A standard type keeps its meaning; any mapping of it is a remapping (and circular when its
     * chain comes back to it). Without namespaces every type is read in the PDF 1.7 role map.
     */
    private void resolveType(Facts.Elem e) {
        COSDictionary ns = namespaces ? dict(e.dict.getDictionaryObject(COSName.getPDFName("NS"))) : null;
        String uri = nsUri(ns);
        e.nsUri = uri;
        String t = e.type;
        if (isStandardIn(uri, t)) {
            e.std = t;
            e.stdNs = uri == null ? NS_PDF17 : uri;
            Object[] next = mapNs(ns, uri, t);
            if (next != null) {
                e.remappedStandard = t;
                e.circular = mapsBack(ns, uri, t);
            }
            return;
        }
        Set<String> visited = new HashSet<>();
        COSDictionary curNs = ns;
        String curUri = uri;
        for (int step = 0; step < MAX_MAP_STEPS; step++) {
            if (!visited.add(curUri + "|" + t)) break;
            if (step > 0 && isStandardIn(curUri, t)) {
                e.std = t;
                e.stdNs = curUri == null ? NS_PDF17 : curUri;
                return;
            }
            Object[] next = mapNs(curNs, curUri, t);
            if (next == null) {
                e.unmapped = true;
                return;
            }
            String nextUri = (String) next[1];
            // a chain that lands in the explicit namespace it started from maps within that namespace
            // (a type mapped to itself is no mapping to another type of it)
            boolean selfMap = t.equals(next[0]) && sameNs(curUri, nextUri);
            if (ns != null && sameNs(uri, nextUri) && !selfMap) e.mapsWithinNamespace = true;
            t = (String) next[0];
            curNs = (COSDictionary) next[2];
            curUri = nextUri;
        }
        // the chain came back to a type it passed through, or never ended
        e.circular = true;
        e.unmapped = true;
    }

    /** Whether the mappings from type {@code t} of namespace {@code uri} come back to a type they passed through. */
    private boolean mapsBack(COSDictionary ns, String uri, String t) {
        Set<String> visited = new HashSet<>();
        for (int step = 0; step < MAX_MAP_STEPS; step++) {
            if (!visited.add(uri + "|" + t)) return true;
            Object[] next = mapNs(ns, uri, t);
            if (next == null) return false;
            t = (String) next[0];
            ns = (COSDictionary) next[2];
            uri = (String) next[1];
        }
        return true;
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

    static COSDictionary dict(COSBase b) {
        if (b instanceof COSObject) b = ((COSObject) b).getObject();
        return b instanceof COSDictionary ? (COSDictionary) b : null;
    }

    static String text(COSDictionary d, String key) {
        COSBase v = d.getDictionaryObject(COSName.getPDFName(key));
        return v instanceof COSString ? TextStrings.decode((COSString) v) : null;
    }
}
