package tarvik.engine.model;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;

import com.fasterxml.jackson.databind.JsonNode;
import java.io.File;
import java.io.FileOutputStream;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import tarvik.engine.fixtures.Fixtures;

/** Ids name the same elements after an incremental save, so selections survive edits. */
class IdStabilityTest {
    @TempDir
    File dir;

    static List<String> ids(JsonNode insp) {
        List<String> out = new ArrayList<>();
        for (JsonNode b : insp.get("readingOrder")) out.add(b.get("nodeId").asText() + "=" + b.get("textPreview").asText());
        for (JsonNode t : insp.get("tables")) {
            out.add(t.get("tableId").asText());
            for (JsonNode row : t.get("rows")) for (JsonNode c : row) out.add(c.get("cellId").asText() + "=" + c.get("text").asText());
        }
        for (JsonNode f : insp.get("formFields")) out.add(f.get("fieldId").asText() + "/" + f.get("fieldGroupKey").asText());
        for (JsonNode u : insp.get("untaggedItems")) out.add(u.get("untaggedId").asText() + "=" + u.get("preview").asText());
        return out;
    }

    @Test
    void incrementalSaveKeepsEveryId() throws Exception {
        File in = Fixtures.tables(dir);
        File out = new File(dir, "edited.pdf");
        try (PDDocument d = PDDocument.load(in); FileOutputStream os = new FileOutputStream(out)) {
            d.getDocumentCatalog().getCOSObject().setItem(COSName.LANG, new COSString("de-DE"));
            d.getDocumentCatalog().getCOSObject().setNeedToBeUpdated(true);
            d.saveIncremental(os);
        }
        JsonNode before = Engine.analyze(in).get("inspection");
        JsonNode after = Engine.analyze(out).get("inspection");
        assertNotEquals(before.get("language"), after.get("language"), "the edit happened");
        assertEquals(ids(before), ids(after));
    }

    @Test
    void formAndUntaggedIdsAreStableToo() throws Exception {
        for (File in : new File[] {Fixtures.formFields(dir), Fixtures.untaggedContent(dir)}) {
            File out = new File(dir, "edited-" + in.getName());
            try (PDDocument d = PDDocument.load(in); FileOutputStream os = new FileOutputStream(out)) {
                d.getDocumentInformation().setTitle("Edited");
                d.getDocumentInformation().getCOSObject().setNeedToBeUpdated(true);
                d.saveIncremental(os);
            }
            assertEquals(ids(Engine.analyze(in).get("inspection")), ids(Engine.analyze(out).get("inspection")), in.getName());
        }
    }
}
