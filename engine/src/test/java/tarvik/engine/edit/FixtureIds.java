package tarvik.engine.edit;

import java.nio.file.Path;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import org.apache.pdfbox.pdmodel.PDDocument;
import tarvik.engine.pdf.StructTree;

/** The ids the analysis gives the tagged fixture's elements, by role in the fixture. */
final class FixtureIds {
    private FixtureIds() {}

    static final String[] DOC_KIDS = {"H1", "P1", "MyPara", "Figure", "Table", "Note", "PForm", "PFm2", "Link", "P2"};

    static Map<String, String> of(Path pdf) throws Exception {
        Map<String, String> ids = new HashMap<>();
        try (PDDocument doc = PDDocument.load(pdf.toFile())) {
            for (Map.Entry<String, StructTree.Node> e : nodes(doc).entrySet()) ids.put(e.getKey(), e.getValue().id);
        }
        return ids;
    }

    /** The fixture's elements in {@code doc}, by role. */
    static Map<String, StructTree.Node> nodes(PDDocument doc) {
        Map<String, StructTree.Node> nodes = new HashMap<>();
        StructTree t = StructTree.read(doc);
        StructTree.Node d = t.topLevel.get(0);
        nodes.put("Document", d);
        List<StructTree.Node> kids = d.children;
        for (int i = 0; i < kids.size() && i < DOC_KIDS.length; i++) nodes.put(DOC_KIDS[i], kids.get(i));
        StructTree.Node table = kids.get(4);
        nodes.put("TR1", table.children.get(0));
        nodes.put("TR2", table.children.get(1));
        nodes.put("TH1", table.children.get(0).children.get(0));
        nodes.put("TH2", table.children.get(0).children.get(1));
        nodes.put("TD1", table.children.get(1).children.get(0));
        nodes.put("TD2", table.children.get(1).children.get(1));
        return nodes;
    }
}
