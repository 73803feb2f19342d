package tarvik.engine.edit;

import java.util.ArrayList;
import java.util.Collections;
import java.util.HashSet;
import java.util.IdentityHashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import tarvik.engine.EngineException;
import tarvik.engine.model.ElementText;
import tarvik.engine.pdf.StructTree;

/**
 * Turns structure elements into artifacts: the elements leave the tree, from every
 * place that lists them ({@link Listings}: a second parent, a second slot of the same
 * parent, an object reference), the marked content they own becomes /Artifact marked
 * content (its MCID dropped) and no other element refers to that content any more,
 * and they leave the tree's indexes: their ParentTree entries are cleared and their
 * IDTree entries go ({@link StructIndexes}).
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
        // every place of the tree as the file is now, before any /K changes
        Listings listings = Listings.of(tree);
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
        // structure: every place outside the chosen subtrees that lists one of their elements (the
        // parent of each top element, and any other parent or second slot), every marked-content
        // kid of another element that names content made artifact here; then the indexes
        List<Listings.Place> drop = new ArrayList<>();
        List<Listings.Slot> staying = new ArrayList<>(); // elements that stay, listed a second time by one that leaves
        for (Listings.Slot s : listings.slots) {
            StructTree.Node e = tree.nodeOf(s.element);
            StructTree.Node owner = tree.nodeOf(s.place.owner);
            boolean ownerLeaves = owner != null && covered.contains(owner);
            if (e != null && !covered.contains(e) && ownerLeaves) staying.add(s);
            if (e == null || !covered.contains(e) || ownerLeaves) continue; // a place inside what leaves goes with it
            drop.add(s.place);
        }
        for (StructTree.Node n : tree.all) {
            if (covered.contains(n)) continue;
            for (StructTree.McKid r : n.markedContent()) {
                Set<Integer> silenced = r.stream != null ? formMcids.get(r.stream) : r.pageDict != null ? pageMcids.get(r.pageDict) : null;
                if (silenced != null && silenced.contains(r.mcid)) drop.add(Listings.Place.in(n.dict, r.index));
            }
        }
        Listings.remove(ed, drop);
        listings.repointParents(ed, staying);
        List<COSDictionary> detached = new ArrayList<>();
        for (StructTree.Node n : tops) detached.add(n.dict);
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
}
