package tarvik.engine.edit;

import java.nio.file.Path;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import org.apache.pdfbox.pdmodel.PDDocument;

/** The ids the analysis gives the tagged fixture's elements, by role in the fixture. */
final class FixtureIds {
    private FixtureIds() {}

    static final String[] DOC_KIDS = {"H1", "P1", "MyPara", "Figure", "Table", "Note", "PForm", "PFm2", "Link", "P2"};

    static Map<String, String> of(Path pdf) throws Exception {
        Map<String, String> ids = new HashMap<>();
        try (PDDocument doc = PDDocument.load(pdf.toFile())) {
            StructTree t = StructTree.load(doc);
            StructTree.Node d = t.topLevel.get(0);
            ids.put("Document", d.id);
            List<StructTree.Node> kids = d.kids;
            for (int i = 0; i < kids.size() && i < DOC_KIDS.length; i++) ids.put(DOC_KIDS[i], kids.get(i).id);
            StructTree.Node table = kids.get(4);
            ids.put("TR1", table.kids.get(0).id);
            ids.put("TR2", table.kids.get(1).id);
            ids.put("TH1", table.kids.get(0).kids.get(0).id);
            ids.put("TH2", table.kids.get(0).kids.get(1).id);
            ids.put("TD1", table.kids.get(1).kids.get(0).id);
            ids.put("TD2", table.kids.get(1).kids.get(1).id);
        }
        return ids;
    }
}
