package tarvik.engine.model;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.function.Function;
import java.util.function.Predicate;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import tarvik.engine.pdf.ContentBudget;
import tarvik.engine.pdf.ContentScanner;
import tarvik.engine.pdf.StructTree;
import tarvik.engine.pdf.StructTree.Node;

/**
 * The text of structure elements as the analysis shows it (an element's /ActualText, else what
 * the marked content of its subtree paints, in structure order), and elements named that way
 * for the person who sees them: by their role and the start of their text, as the reading
 * order and the table inspector show them, never by an internal id.
 */
public final class ElementText {
    /** Characters of an element's text a name quotes; a longer text is cut with an ellipsis. */
    static final int NAME_CHARS = 40;
    /** Pages an edit's names read at most, so that naming an element never reads a whole document. */
    private static final int MAX_PAGES_READ = 16;

    private final Function<StructTree.McKid, List<ContentScanner.Paint>> paints;

    /** Texts from the paintings {@code paints} gives for each marked-content reference. */
    ElementText(Function<StructTree.McKid, List<ContentScanner.Paint>> paints) {
        this.paints = paints;
    }

    /**
     * Texts of {@code doc}'s elements for a request that names a few of them (a refusal): each
     * page is read when an element's content is first looked for on it.
     */
    public static ElementText reading(PDDocument doc) {
        Map<COSDictionary, Map<COSBase, Map<Integer, List<ContentScanner.Paint>>>> byPage = new IdentityHashMap<>();
        ContentBudget budget = ContentBudget.of(doc);
        return new ElementText(k -> {
            if (k.pageDict == null) return List.of();
            Map<COSBase, Map<Integer, List<ContentScanner.Paint>>> byStream = byPage.get(k.pageDict);
            if (byStream == null) {
                byStream = new IdentityHashMap<>();
                if (byPage.size() < MAX_PAGES_READ) {
                    for (ContentScanner.Paint p : ContentScanner.scan(new PDPage(k.pageDict), budget, null).paints) {
                        if (p.mark.mcid < 0) continue;
                        COSBase stream = p.mark.stream == null ? k.pageDict : p.mark.stream;
                        byStream.computeIfAbsent(stream, s -> new HashMap<>()).computeIfAbsent(p.mark.mcid, m -> new ArrayList<>()).add(p);
                    }
                }
                byPage.put(k.pageDict, byStream);
            }
            Map<Integer, List<ContentScanner.Paint>> inStream = byStream.get(k.stream == null ? k.pageDict : k.stream);
            List<ContentScanner.Paint> out = inStream == null ? null : inStream.get(k.mcid);
            return out == null ? List.of() : out;
        });
    }

    /** Visits the paintings of the element's subtree in structure order until {@code visit} answers false. */
    void walk(Node root, Predicate<ContentScanner.Paint> visit) {
        // the open elements and the next kid of each, innermost last
        Node[] nodes = new Node[8];
        int[] next = new int[8];
        int depth = 1;
        nodes[0] = root;
        while (depth > 0) {
            Node n = nodes[depth - 1];
            if (next[depth - 1] >= n.kids.size()) {
                nodes[--depth] = null;
                continue;
            }
            StructTree.Kid k = n.kids.get(next[depth - 1]++);
            if (k instanceof StructTree.McKid) {
                for (ContentScanner.Paint p : paints.apply((StructTree.McKid) k)) if (!visit.test(p)) return;
            } else if (k instanceof Node) {
                if (depth == nodes.length) {
                    nodes = java.util.Arrays.copyOf(nodes, depth * 2);
                    next = java.util.Arrays.copyOf(next, depth * 2);
                }
                nodes[depth] = (Node) k;
                next[depth++] = 0;
            }
        }
    }

    /** Text of the element's subtree (its /ActualText when it has one), at most {@code max} characters. */
    String text(Node n, int max) {
        String actual = StructTree.text(n.dict, COSName.getPDFName("ActualText"));
        if (actual != null) return actual.length() > max ? actual.substring(0, max) : actual;
        List<ContentScanner.Paint> paints = new ArrayList<>();
        int[] chars = {0};
        walk(n, p -> {
            if (p.kind != ContentScanner.Kind.TEXT) return true;
            paints.add(p);
            chars[0] += p.text.length() + 1;
            return chars[0] <= max + 64;
        });
        return Inspector.join(paints, max);
    }

    /**
     * The element as a message names it: its role and the start of its text in quotes
     * ("Link “Read the report”"), else its alternative text, else the page its content starts
     * on ("Figure on page 2"). Put "the" before it.
     */
    public String name(StructTree tree, Node n) {
        String role = tree.mapRole(n.currentTag());
        if (role.isEmpty()) role = "element";
        String quoted = quoted(n);
        if (quoted != null) return role + " " + quoted;
        int page = firstPage(n);
        return page > 0 ? role + " on page " + page : role + " without text";
    }

    /**
     * A table cell as the table inspector names it: its row and column on the grid, 1-based,
     * and its text ("R3C1 “Total”"), or "(empty cell)".
     */
    public String cellName(Node cell, int row, int col) {
        String quoted = quoted(cell);
        return "R" + (row + 1) + "C" + (col + 1) + " " + (quoted == null ? "(empty cell)" : quoted);
    }

    /** The start of the element's text (else its /Alt) in quotes, cut with an ellipsis; null when it has none. */
    private String quoted(Node n) {
        String text = Inspector.oneSpace(text(n, 2 * NAME_CHARS)).trim();
        if (text.isEmpty()) {
            String alt = StructTree.text(n.dict, COSName.getPDFName("Alt"));
            text = alt == null ? "" : Inspector.oneSpace(alt).trim();
        }
        if (text.isEmpty()) return null;
        return "“" + cut(text) + "”";
    }

    /** A text of at most {@link #NAME_CHARS} characters: a longer one cut, at a space when there is one late enough, with an ellipsis. */
    static String cut(String text) {
        if (text.length() <= NAME_CHARS) return text;
        String head = text.substring(0, NAME_CHARS - 1);
        int space = head.lastIndexOf(' ');
        if (space >= NAME_CHARS / 2) head = head.substring(0, space);
        return head.trim() + "…";
    }

    /** The page of the first marked content of the element's subtree, else its /Pg page; 0 when neither is known. */
    private static int firstPage(Node n) {
        for (Node e : n.subtree()) {
            for (StructTree.Kid k : e.kids) if (k instanceof StructTree.McKid && ((StructTree.McKid) k).page > 0) return ((StructTree.McKid) k).page;
        }
        return n.page;
    }
}
