package tarvik.engine.edit;

import java.util.ArrayList;
import java.util.Collections;
import java.util.HashSet;
import java.util.IdentityHashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import tarvik.engine.EngineException;
import tarvik.engine.model.ElementText;
import tarvik.engine.pdf.StructTree;

/**
 * Turns structure elements into artifacts: the elements leave the tree, the
 * marked content they own becomes /Artifact marked content (its MCID dropped),
 * and they leave the tree's indexes: their ParentTree entries are cleared and
 * their IDTree entries go ({@link StructIndexes}).
 */
final class Artifacts {
    private Artifacts() {}

    static final String ARTIFACT_BMC = "/Artifact BMC";

    /**
     * Makes artifacts of the given elements (duplicates and elements inside
     * another given subtree are fine). Refuses before changing anything when a
     * subtree references an annotation.
     */
    static void apply(EditDocument ed, StructTree tree, List<StructTree.Node> nodes) throws EngineException {
        Set<StructTree.Node> chosen = Collections.newSetFromMap(new IdentityHashMap<>());
        chosen.addAll(nodes);
        // every element inside a chosen subtree
        Set<StructTree.Node> covered = Collections.newSetFromMap(new IdentityHashMap<>());
        List<StructTree.Node> tops = new ArrayList<>();
        for (StructTree.Node n : nodes) {
            if (covered.contains(n)) continue;
            boolean inside = false;
            for (StructTree.Node p = n.parent; p != null; p = p.parent) {
                if (chosen.contains(p)) {
                    inside = true;
                    break;
                }
            }
            List<StructTree.Node> sub = n.subtree();
            for (StructTree.Node s : sub) {
                if (!s.objectRefs().isEmpty()) {
                    ElementText texts = ElementText.reading(ed.doc);
                    throw new EngineException("The " + texts.name(tree, n) + " cannot become an artifact: "
                            + (s == n ? "it refers" : "the " + texts.name(tree, s) + " inside it refers")
                            + " to an annotation or form field (a link is one), which cannot be marked as an artifact");
                }
            }
            covered.addAll(sub);
            if (!inside) tops.add(n);
        }
        // content: per stream (page content or Form XObject) the MCIDs to silence
        Map<COSDictionary, Set<Integer>> pageMcids = new LinkedHashMap<>();
        Map<COSStream, Set<Integer>> formMcids = new LinkedHashMap<>();
        Map<COSStream, COSDictionary> formPage = new IdentityHashMap<>();
        for (StructTree.Node n : covered) {
            for (StructTree.McKid r : n.markedContent()) {
                if (r.stream != null) {
                    formMcids.computeIfAbsent(r.stream, x -> new HashSet<>()).add(r.mcid);
                    formPage.put(r.stream, r.pageDict);
                } else if (r.pageDict != null) {
                    pageMcids.computeIfAbsent(r.pageDict, x -> new HashSet<>()).add(r.mcid);
                }
            }
        }
        ParentTree pt = new ParentTree(tree.root, ed);
        for (Map.Entry<COSDictionary, Set<Integer>> e : pageMcids.entrySet()) {
            COSDictionary page = e.getKey();
            byte[] data = Contents.pageBytes(page);
            byte[] out = silence(ed, data, e.getValue(), Contents.resources(Contents.pageResources(page)));
            if (out != null) Contents.writePage(ed, page, out);
            int key = page.getInt(COSName.STRUCT_PARENTS, -1);
            if (key >= 0) for (int mcid : e.getValue()) pt.clearMcid(key, mcid);
        }
        for (Map.Entry<COSStream, Set<Integer>> e : formMcids.entrySet()) {
            COSStream s = e.getKey();
            COSBase res = s.getDictionaryObject(COSName.RESOURCES);
            COSDictionary resources = res instanceof COSDictionary ? (COSDictionary) res
                    : formPage.get(s) == null ? null : Contents.pageResources(formPage.get(s));
            byte[] out = silence(ed, Contents.read(s), e.getValue(), Contents.resources(resources));
            if (out != null) Contents.writeStream(ed, s, out);
            int key = s.getInt(COSName.STRUCT_PARENTS, -1);
            if (key >= 0) for (int mcid : e.getValue()) pt.clearMcid(key, mcid);
        }
        // structure: take each top element out of its parent's /K, and the elements that left out of the indexes
        List<COSDictionary> detached = new ArrayList<>();
        for (StructTree.Node n : tops) {
            detach(ed, tree, n);
            detached.add(n.dict);
        }
        StructIndexes.left(ed, tree.root, detached);
    }

    /** Rewrites every BDC carrying one of {@code mcids} as {@code /Artifact BMC}; null when none was found. */
    static byte[] silence(EditDocument ed, byte[] data, Set<Integer> mcids, ContentTokens.Resources res) throws EngineException {
        List<ContentTokens.Op> ops = ed.parseContent(data);
        List<Contents.Splice> edits = new ArrayList<>();
        for (ContentTokens.Op op : ops) {
            if (!op.op.equals("BDC")) continue;
            int mcid = ContentTokens.mcidOf(op, res);
            if (mcid >= 0 && mcids.contains(mcid)) edits.add(new Contents.Splice(op.start, op.end, ARTIFACT_BMC));
        }
        return edits.isEmpty() ? null : Contents.splice(data, edits);
    }

    /** Removes an element from its parent's /K. */
    static void detach(EditDocument ed, StructTree tree, StructTree.Node n) {
        COSDictionary owner = tree.ownerOf(n);
        COSBase k = owner.getDictionaryObject(COSName.K);
        if (k instanceof COSArray) {
            COSArray a = (COSArray) k;
            for (int i = 0; i < a.size(); i++) {
                if (EditDocument.deref(a.get(i)) == n.dict) {
                    a.remove(i);
                    ed.changed(a);
                    return;
                }
            }
        } else if (k == n.dict) {
            owner.removeItem(COSName.K);
            ed.changed(owner);
        }
    }
}
