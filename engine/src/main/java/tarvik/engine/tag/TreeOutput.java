package tarvik.engine.tag;

import java.util.ArrayList;
import java.util.Comparator;
import java.util.IdentityHashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSBoolean;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNull;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.cos.COSString;
import tarvik.engine.EngineException;
import tarvik.engine.edit.ContentTokens;
import tarvik.engine.edit.Contents;
import tarvik.engine.edit.EditDocument;
import tarvik.engine.edit.Languages;
import tarvik.engine.edit.ParentTree;
import tarvik.engine.pdf.ContentScanner;
import tarvik.engine.pdf.StructTree;
import tarvik.engine.pdf.StructTypes;

/**
 * Writes what the {@link Tagger} built: marked content with MCIDs in the page
 * content and in the forms opened as the pages' own (their MCIDs counted from
 * 0 in each form, referred to by MCR dictionaries with /Stm), the text layers,
 * the structure elements, the ParentTree with the pages' and those forms'
 * /StructParents and the annotations' /StructParent, and the catalog's
 * MarkInfo and /Lang.
 *
 * <p>A new tree replaces whatever structure the document had. Added to an
 * existing tree, each page's elements go into the tree's Document element (or
 * a new one) before the first element of a later page, new MCIDs follow the
 * page's existing ones, and the ParentTree keeps its entries.
 */
final class TreeOutput {
    private final Tagger t;
    private final EditDocument ed;
    private final boolean keepTree;
    /** Per page dictionary: MCID → the element that owns it. */
    private final Map<COSDictionary, Map<Integer, Elem>> owners = new IdentityHashMap<>();
    /** The same per form opened as a page's own, in the order the pages were written. */
    private final Map<COSStream, Map<Integer, Elem>> formOwners = new LinkedHashMap<>();
    /** Annotation → the element that refers to it. */
    private final Map<COSDictionary, Elem> annotOwners = new LinkedHashMap<>();
    int elements;
    /** The pages that got tagged content or an annotation in the structure (a page shown in parts counts once). */
    private final java.util.Set<COSDictionary> tagged = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
    /** The PDF 2.0 standard structure namespace new elements are in (their types are the same in PDF 1.7), TOC and TOCI aside. */
    private COSDictionary namespace;

    TreeOutput(Tagger t, boolean keepTree) {
        this.t = t;
        this.ed = t.ed;
        this.keepTree = keepTree;
    }

    /** Writes everything; {@code language} goes into the catalog when it has none. */
    void write(String language) throws EngineException {
        COSDictionary catalog = ed.doc.getDocumentCatalog().getCOSObject();
        COSBase existing = catalog.getDictionaryObject(COSName.STRUCT_TREE_ROOT);
        COSDictionary root = keepTree && existing instanceof COSDictionary ? (COSDictionary) existing : null;
        ParentTree pt = root == null ? null : new ParentTree(root, ed);
        Map<COSDictionary, Elem> objrs = objrOwners(t.document);
        for (Tagger.PageWork w : t.pages) content(w, pt, objrs);
        if (t.font != null && t.font.used()) t.font.finish();
        if (root == null) {
            root = new COSDictionary();
            root.setItem(COSName.TYPE, COSName.STRUCT_TREE_ROOT);
            namespace(root);
            COSArray k = new COSArray();
            t.document.keepEmpty = true;
            k.add(element(t.document, root));
            root.setItem(COSName.K, k);
            catalog.setItem(COSName.STRUCT_TREE_ROOT, root);
            ed.changed(catalog);
            newParentTree(root);
        } else {
            namespace(root);
            addToTree(root);
            for (Tagger.PageWork w : t.pages) extendParentTree(pt, w);
            for (Map.Entry<COSStream, Map<Integer, Elem>> f : formOwners.entrySet()) {
                f.getKey().setInt(COSName.STRUCT_PARENTS, pt.add(mcidArray(f.getValue(), new COSArray())));
                ed.changed(f.getKey());
            }
            for (Map.Entry<COSDictionary, Elem> e : annotOwners.entrySet()) {
                e.getKey().setInt(COSName.STRUCT_PARENT, pt.add(e.getValue().dict));
                ed.changed(e.getKey());
            }
        }
        references(t.document);
        markInfo(catalog);
        COSBase lang = catalog.getDictionaryObject(COSName.LANG);
        if (!(lang instanceof COSString) || ((COSString) lang).getString().isBlank()) {
            // the language is written only where the document has none, so only then must it be a valid tag
            if (!Languages.isWellFormed(language)) {
                throw new EngineException("Parameter \"language\" is not a valid language tag: " + tarvik.engine.Shown.quoted(language));
            }
            catalog.setItem(COSName.LANG, tarvik.engine.pdf.TextStrings.encode(language));
            ed.changed(catalog);
        }
    }

    // ---------------------------------------------------------------- content

    /** Marks the page's runs with MCIDs (after the page's existing ones) and appends its text layer. */
    private void content(Tagger.PageWork w, ParentTree pt, Map<COSDictionary, Elem> objrs) throws EngineException {
        int next = keepTree ? firstFreeMcid(w, pt) : 0;
        List<ContentUnits.Run> runs = w.units.runs();
        Map<Integer, Elem> own = owners.computeIfAbsent(w.dict, k -> new TreeMap<>());
        boolean tagged = false;
        for (ContentUnits.Run r : runs) {
            Elem e = r.head().elem;
            if (e == null) continue;
            r.mcid = next++;
            e.mcrs.add(new Elem.Mcr(r.mcid, w.dict, r.order()));
            own.put(r.mcid, e);
            tagged = true;
        }
        if (!runs.isEmpty()) Contents.writePage(ed, w.dict, w.units.wrap(runs));
        for (ContentUnits f : w.forms) {
            // a form's MCIDs are its own, from 0: the form is drawn once and has no marked content of a structure
            List<ContentUnits.Run> inForm = f.runs();
            Map<Integer, Elem> mine = new TreeMap<>();
            int id = 0;
            for (ContentUnits.Run r : inForm) {
                Elem e = r.head().elem;
                if (e == null) continue;
                r.mcid = id++;
                e.mcrs.add(new Elem.Mcr(r.mcid, w.dict, f.visit.form, r.order()));
                mine.put(r.mcid, e);
                tagged = true;
            }
            if (!inForm.isEmpty()) Contents.writeStream(ed, f.visit.form, f.wrap(inForm));
            if (!mine.isEmpty()) formOwners.put(f.visit.form, mine);
        }
        if (w.ocr()) {
            List<TextLayer.Run> layer = Tagger.layerRuns(w.layer);
            for (TextLayer.Run r : layer) {
                Elem e = r.units.get(0).elem;
                if (e == null) continue;
                r.mcid = next++;
                double o = Double.MAX_VALUE;
                for (Unit u : r.units) o = Math.min(o, u.order);
                e.mcrs.add(new Elem.Mcr(r.mcid, w.dict, o));
                own.put(r.mcid, e);
                tagged = true;
            }
            if (t.font == null) t.font = new LayerFont();
            TextLayer.append(ed, w.page, w.geo, t.font, layer);
        }
        boolean annots = false;
        for (Tagger.Annot a : w.annots) {
            Elem e = objrs.get(a.dict);
            if (e != null) {
                annotOwners.put(a.dict, e);
                annots = true;
            }
        }
        if (annots && !COSName.S.equals(w.dict.getCOSName(COSName.getPDFName("Tabs")))) {
            w.dict.setItem(COSName.getPDFName("Tabs"), COSName.S);
            ed.changed(w.dict);
        }
        if (tagged || annots) this.tagged.add(w.dict);
    }

    int pagesTagged() {
        return tagged.size();
    }

    /** Every annotation an element refers to, with that element. */
    private static Map<COSDictionary, Elem> objrOwners(Elem top) {
        Map<COSDictionary, Elem> out = new IdentityHashMap<>();
        List<Elem> stack = new ArrayList<>();
        stack.add(top);
        while (!stack.isEmpty()) {
            Elem e = stack.remove(stack.size() - 1);
            for (Elem.Objr r : e.objrs) out.put(r.annot, e);
            stack.addAll(e.children);
        }
        return out;
    }

    /** The first MCID after those the page already uses, in its content and in its ParentTree entry. */
    private static int firstFreeMcid(Tagger.PageWork w, ParentTree pt) {
        int max = -1;
        ContentTokens.Resources res = Contents.resources(w.page.getResources() == null ? null : w.page.getResources().getCOSObject());
        for (ContentTokens.Op op : w.ops) max = Math.max(max, ContentTokens.mcidOf(op, res));
        for (ContentScanner.Paint p : w.scan.paints) if (p.mark.stream == null) max = Math.max(max, p.mark.mcid);
        int key = w.dict.getInt(COSName.STRUCT_PARENTS, -1);
        if (pt != null && key >= 0 && pt.get(key) instanceof COSArray) max = Math.max(max, ((COSArray) pt.get(key)).size() - 1);
        return max + 1;
    }

    // ---------------------------------------------------------------- elements

    /** Writes an element and its descendants (those with content); null when it has none. */
    private COSDictionary element(Elem e, COSDictionary parent) {
        if (!e.hasContent()) return null;
        COSDictionary d = new COSDictionary();
        d.setItem(COSName.TYPE, COSName.getPDFName("StructElem"));
        d.setItem(COSName.S, COSName.getPDFName(e.type));
        d.setItem(COSName.P, parent);
        if (!PDF17_ONLY.contains(e.type)) d.setItem(COSName.getPDFName("NS"), namespace);
        e.dict = d;
        elements++;
        List<Object[]> kids = new ArrayList<>();
        for (Elem c : e.children) {
            COSDictionary cd = element(c, d);
            if (cd != null) kids.add(new Object[] {c.firstOrder(), cd, c});
        }
        for (Elem.Mcr m : e.mcrs) kids.add(new Object[] {m.order, m});
        for (Elem.Objr r : e.objrs) kids.add(new Object[] {r.order, r});
        if (!e.mcrs.isEmpty() || !e.objrs.isEmpty() || e == t.document) kids.sort(Comparator.comparingDouble(k -> (Double) k[0]));
        COSDictionary page = e.page;
        for (Object[] k : kids) {
            if (page != null) break;
            if (k[1] instanceof Elem.Mcr) page = ((Elem.Mcr) k[1]).page;
            else if (k[1] instanceof Elem.Objr) page = ((Elem.Objr) k[1]).page;
            else page = pageOf((Elem) k[2]);
        }
        if (page != null) d.setItem(COSName.PG, page);
        COSArray k = new COSArray();
        for (Object[] kid : kids) {
            Object v = kid[1];
            if (v instanceof COSDictionary) {
                k.add((COSDictionary) v);
            } else if (v instanceof Elem.Mcr) {
                Elem.Mcr m = (Elem.Mcr) v;
                if (m.page == page && m.stream == null) {
                    k.add(COSInteger.get(m.mcid));
                } else {
                    COSDictionary mcr = new COSDictionary();
                    mcr.setItem(COSName.TYPE, COSName.getPDFName("MCR"));
                    mcr.setItem(COSName.PG, m.page);
                    mcr.setInt(COSName.MCID, m.mcid);
                    if (m.stream != null) mcr.setItem(COSName.getPDFName("Stm"), m.stream);
                    mcr.setDirect(true);
                    k.add(mcr);
                }
            } else {
                Elem.Objr r = (Elem.Objr) v;
                COSDictionary objr = new COSDictionary();
                objr.setItem(COSName.TYPE, COSName.getPDFName("OBJR"));
                objr.setItem(COSName.getPDFName("Obj"), r.annot);
                objr.setItem(COSName.PG, r.page);
                objr.setDirect(true);
                k.add(objr);
            }
        }
        d.setItem(COSName.K, k);
        attributes(e, d);
        return d;
    }

    /** Writes /Ref of the elements that refer to others (once every element has its dictionary). */
    private static void references(Elem top) {
        List<Elem> stack = new ArrayList<>();
        stack.add(top);
        while (!stack.isEmpty()) {
            Elem e = stack.remove(stack.size() - 1);
            stack.addAll(e.children);
            if (e.dict == null || e.refs.isEmpty()) continue;
            COSArray ref = new COSArray();
            for (Elem r : e.refs) if (r.dict != null) ref.add(r.dict);
            if (ref.size() > 0) e.dict.setItem(COSName.getPDFName("Ref"), ref);
        }
    }

    private static COSDictionary pageOf(Elem e) {
        return e.dict == null ? null : (COSDictionary) e.dict.getDictionaryObject(COSName.PG);
    }

    private static void attributes(Elem e, COSDictionary d) {
        if (e.attributes.isEmpty()) return;
        COSArray all = new COSArray();
        for (Map.Entry<String, Map<String, COSBase>> o : e.attributes.entrySet()) {
            COSDictionary a = new COSDictionary();
            a.setItem(COSName.O, COSName.getPDFName(o.getKey()));
            for (Map.Entry<String, COSBase> kv : o.getValue().entrySet()) a.setItem(COSName.getPDFName(kv.getKey()), kv.getValue());
            a.setDirect(true);
            all.add(a);
        }
        d.setItem(COSName.A, all.size() == 1 ? all.getObject(0) : all);
    }

    /** The root's PDF 2.0 namespace dictionary (listed in /Namespaces), made when it has none. */
    private void namespace(COSDictionary root) {
        COSName key = COSName.getPDFName("Namespaces");
        COSBase list = root.getDictionaryObject(key);
        if (list instanceof COSArray) {
            COSArray a = (COSArray) list;
            for (int i = 0; i < a.size() && i < 10_000; i++) {
                COSBase n = a.getObject(i);
                if (n instanceof COSDictionary && StructTypes.NS_PDF20.equals(((COSDictionary) n).getString(COSName.getPDFName("NS")))) {
                    namespace = (COSDictionary) n;
                    return;
                }
            }
        }
        namespace = new COSDictionary();
        namespace.setItem(COSName.TYPE, COSName.getPDFName("Namespace"));
        namespace.setString(COSName.getPDFName("NS"), StructTypes.NS_PDF20);
        COSArray a = list instanceof COSArray ? (COSArray) list : new COSArray();
        a.add(namespace);
        root.setItem(key, a);
        ed.changed(a);
        ed.changed(root);
    }

    /** Types this tagger makes that PDF 2.0 no longer has: they stay in the default (PDF 1.7) namespace. */
    static final java.util.Set<String> PDF17_ONLY = java.util.Set.of("TOC", "TOCI");

    // ---------------------------------------------------------------- parent tree

    private void newParentTree(COSDictionary root) {
        COSArray nums = new COSArray();
        int key = keepTree ? firstFreeKey() : 0;
        java.util.Set<COSDictionary> done = java.util.Collections.newSetFromMap(new IdentityHashMap<>());
        for (Tagger.PageWork w : t.pages) {
            if (!done.add(w.dict)) continue; // a page shown in parts: one entry
            Map<Integer, Elem> own = owners.get(w.dict);
            if (own == null || own.isEmpty()) continue;
            nums.add(COSInteger.get(key));
            nums.add(mcidArray(own, new COSArray()));
            w.dict.setInt(COSName.STRUCT_PARENTS, key++);
            ed.changed(w.dict);
        }
        for (Map.Entry<COSStream, Map<Integer, Elem>> f : formOwners.entrySet()) {
            nums.add(COSInteger.get(key));
            nums.add(mcidArray(f.getValue(), new COSArray()));
            f.getKey().setInt(COSName.STRUCT_PARENTS, key++);
            ed.changed(f.getKey());
        }
        for (Map.Entry<COSDictionary, Elem> e : annotOwners.entrySet()) {
            if (e.getValue().dict == null) continue;
            nums.add(COSInteger.get(key));
            nums.add(e.getValue().dict);
            e.getKey().setInt(COSName.STRUCT_PARENT, key++);
            ed.changed(e.getKey());
        }
        COSDictionary tree = new COSDictionary();
        tree.setItem(COSName.NUMS, nums);
        root.setItem(COSName.PARENT_TREE, tree);
        root.setInt(COSName.getPDFName("ParentTreeNextKey"), key);
    }

    /** One above every /StructParents and /StructParent that pages and annotations still carry (a tree that is gone left them). */
    private int firstFreeKey() {
        int max = -1;
        for (org.apache.pdfbox.pdmodel.PDPage p : ed.doc.getPages()) {
            max = Math.max(max, p.getCOSObject().getInt(COSName.STRUCT_PARENTS, -1));
            COSBase a = p.getCOSObject().getDictionaryObject(COSName.ANNOTS);
            if (!(a instanceof COSArray)) continue;
            for (int i = 0; i < ((COSArray) a).size() && i < 10_000; i++) {
                COSBase d = ((COSArray) a).getObject(i);
                if (d instanceof COSDictionary) max = Math.max(max, ((COSDictionary) d).getInt(COSName.STRUCT_PARENT, -1));
            }
        }
        return max + 1;
    }

    /** Fills the ParentTree array of one page (index = MCID), padding unused MCIDs with null. */
    private static COSArray mcidArray(Map<Integer, Elem> own, COSArray a) {
        for (Map.Entry<Integer, Elem> e : own.entrySet()) {
            while (a.size() < e.getKey()) a.add(COSNull.NULL);
            COSDictionary d = e.getValue().dict;
            if (a.size() == e.getKey()) a.add(d == null ? COSNull.NULL : d);
            else a.set(e.getKey(), d == null ? COSNull.NULL : d);
        }
        return a;
    }

    private void extendParentTree(ParentTree pt, Tagger.PageWork w) throws EngineException {
        Map<Integer, Elem> own = owners.remove(w.dict); // a page shown in parts: its entry once
        if (own == null || own.isEmpty()) return;
        int key = w.dict.getInt(COSName.STRUCT_PARENTS, -1);
        COSBase existing = key >= 0 ? pt.get(key) : null;
        if (key >= 0 && existing instanceof COSArray) {
            mcidArray(own, (COSArray) existing);
            ed.changed(existing);
            return;
        }
        if (key >= 0 && existing != null) {
            throw new EngineException("Page " + w.number + " cannot be tagged: its ParentTree entry is not an array of elements");
        }
        COSArray a = mcidArray(own, new COSArray());
        w.dict.setInt(COSName.STRUCT_PARENTS, pt.add(a));
        ed.changed(w.dict);
    }

    // ---------------------------------------------------------------- adding to a tree

    /**
     * Adds each page's elements to the tree's Document element (the first
     * top-level element that maps to Document), before the first kid of a later
     * page; without one, a new Document element holds them.
     */
    private void addToTree(COSDictionary root) throws EngineException {
        StructTree tree = StructTree.read(ed.doc);
        StructTree.Node docNode = null;
        for (StructTree.Node n : tree.topLevel) {
            if (n.mappedTag.equals("Document")) {
                docNode = n;
                break;
            }
        }
        if (docNode == null) {
            COSArray k = kids(root);
            COSDictionary d = element(t.document, root);
            if (d != null) k.add(d);
            ed.changed(k);
            ed.changed(root);
            return;
        }
        COSDictionary docDict = docNode.dict;
        COSArray k = kids(docDict);
        Map<COSDictionary, Integer> pageNumbers = tarvik.engine.pdf.Pages.index(ed.doc);
        int[] kidPage = new int[k.size()];
        for (StructTree.Kid kid : docNode.kids) if (kid.index >= 0 && kid.index < kidPage.length) kidPage[kid.index] = pageOf(kid);
        // each new element goes before the first kid of a later page
        Map<Integer, List<COSDictionary>> before = new TreeMap<>();
        for (Elem e : t.document.children) {
            COSDictionary d = element(e, docDict);
            if (d == null) continue;
            Integer page = e.page == null ? null : pageNumbers.get(e.page);
            int at = kidPage.length;
            for (int i = 0; i < kidPage.length && page != null; i++) {
                if (kidPage[i] > page) {
                    at = i;
                    break;
                }
            }
            before.computeIfAbsent(at, x -> new ArrayList<>()).add(d);
        }
        List<COSBase> merged = new ArrayList<>();
        for (int i = 0; i <= kidPage.length; i++) {
            for (COSDictionary d : before.getOrDefault(i, List.of())) merged.add(d);
            if (i < kidPage.length) merged.add(k.get(i));
        }
        k.clear();
        for (COSBase b : merged) k.add(b);
        ed.changed(k);
        ed.changed(docDict);
    }

    /** The page of a kid of the Document element (its /Pg, or the first marked content below it), 0 when unknown. */
    private static int pageOf(StructTree.Kid kid) {
        if (kid instanceof StructTree.McKid) return ((StructTree.McKid) kid).page;
        if (kid instanceof StructTree.ObjKid) return ((StructTree.ObjKid) kid).page;
        StructTree.Node n = (StructTree.Node) kid;
        if (n.page > 0) return n.page;
        for (StructTree.Node s : n.subtree()) {
            for (StructTree.McKid m : s.markedContent()) if (m.page > 0) return m.page;
        }
        return 0;
    }

    /** The /K of a dictionary as an array (a single kid becomes a one-element array). */
    private COSArray kids(COSDictionary owner) {
        COSBase k = owner.getDictionaryObject(COSName.K);
        if (k instanceof COSArray) return (COSArray) k;
        COSArray a = new COSArray();
        if (k != null) a.add(owner.getItem(COSName.K));
        owner.setItem(COSName.K, a);
        ed.changed(owner);
        return a;
    }

    private void markInfo(COSDictionary catalog) {
        COSBase mi = catalog.getDictionaryObject(COSName.MARK_INFO);
        COSDictionary d = mi instanceof COSDictionary ? (COSDictionary) mi : new COSDictionary();
        if (d.getDictionaryObject(COSName.getPDFName("Marked")) != COSBoolean.TRUE) {
            d.setBoolean(COSName.getPDFName("Marked"), true);
            catalog.setItem(COSName.MARK_INFO, d);
            ed.changed(d);
            ed.changed(catalog);
        }
    }
}
