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
            StructTree t = StructTree.read(doc);
            StructTree.Node d = t.topLevel.get(0);
            ids.put("Document", d.id);
            List<StructTree.Node> kids = d.children;
            for (int i = 0; i < kids.size() && i < DOC_KIDS.length; i++) ids.put(DOC_KIDS[i], kids.get(i).id);
            StructTree.Node table = kids.get(4);
            ids.put("TR1", table.children.get(0).id);
            ids.put("TR2", table.children.get(1).id);
            ids.put("TH1", table.children.get(0).children.get(0).id);
            ids.put("TH2", table.children.get(0).children.get(1).id);
            ids.put("TD1", table.children.get(1).children.get(0).id);
            ids.put("TD2", table.children.get(1).children.get(1).id);
        }
        return ids;
    }
}
