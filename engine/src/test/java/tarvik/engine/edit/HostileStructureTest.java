package tarvik.engine.edit;

import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvik.engine.edit.EditTestSupport.call;
import static tarvik.engine.edit.EditTestSupport.io;

import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Files;
import java.nio.file.Path;
import tarvik.engine.fixtures.Fixtures;
import java.util.Map;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import tarvik.engine.EngineException;

/** Cycles and deep nesting in the structure tree and the ParentTree never hang or overflow an edit. */
class HostileStructureTest {
    @TempDir
    Path dir;

    @Test
    void cyclesAndDeepNestingEndInAnswers() throws Exception {
        Path in = dir.resolve("in.pdf");
        Path hostile = dir.resolve("hostile.pdf");
        EditFixtures.tagged(in);
        Map<String, String> ids = FixtureIds.of(in);
        try (PDDocument d = PDDocument.load(in.toFile())) {
            COSDictionary root = (COSDictionary) d.getDocumentCatalog().getCOSObject().getDictionaryObject(COSName.STRUCT_TREE_ROOT);
            COSDictionary docElem = (COSDictionary) ((COSArray) root.getDictionaryObject(COSName.K)).getObject(0);
            COSArray kids = (COSArray) docElem.getDictionaryObject(COSName.K);
            // a cycle: the table's first row lists the Document among its kids
            COSDictionary table = (COSDictionary) kids.getObject(4);
            ((COSArray) ((COSDictionary) ((COSArray) table.getDictionaryObject(COSName.K)).getObject(0)).getDictionaryObject(COSName.K)).add(docElem);
            // a chain 2000 elements deep under the note
            COSDictionary cur = (COSDictionary) kids.getObject(5);
            for (int i = 0; i < 2000; i++) {
                COSDictionary e = new COSDictionary();
                e.setItem(COSName.S, COSName.getPDFName("Div"));
                e.setItem(COSName.P, cur);
                cur.setItem(COSName.K, EditFixtures.arr(e));
                cur = e;
            }
            // a ParentTree whose kid is itself
            COSDictionary pt = (COSDictionary) root.getDictionaryObject(COSName.PARENT_TREE);
            pt.setItem(COSName.KIDS, EditFixtures.arr(pt));
            d.save(hostile.toFile());
        }
        assertTimeoutPreemptively(Fixtures.HANG_GUARD, () -> {
            for (String method : new String[] {"changeNodeTag", "markArtifact", "unwrapTable", "markUntaggedArtifact", "autofix"}) {
                Path out = dir.resolve(method + ".pdf");
                ObjectNode p = io(hostile, out);
                p.put("nodeId", ids.get("H1")).put("newTag", "P").put("tableId", ids.get("Table")).putNull("page").put("flavour", "ua1");
                try {
                    call(method, p);
                    assertTrue(Files.isRegularFile(out), method);
                } catch (EngineException e) {
                    assertTrue(!Files.exists(out), method + " failed and left an output: " + e.getMessage());
                }
            }
        });
    }
}
