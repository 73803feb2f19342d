package tarvik.engine.tag;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Path;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import tarvik.engine.pdf.ContentScanner;

/** Checks shared by the tagging tests. */
final class TagTestSupport {
    private TagTestSupport() {}

    /**
     * Every MCID painted on a page resolves through the /StructParents entry of
     * the ParentTree (a flat /Nums array) of the content that holds it (the
     * page, or the Form XObject) to an element whose /K holds that MCID (for a
     * form's, in an MCR whose /Stm is that form).
     */
    static void assertParentTreeMatchesContent(Path pdf) throws Exception {
        try (PDDocument d = PDDocument.load(pdf.toFile())) {
            COSDictionary root = d.getDocumentCatalog().getCOSObject().getCOSDictionary(COSName.STRUCT_TREE_ROOT);
            COSArray nums = (COSArray) root.getCOSDictionary(COSName.PARENT_TREE).getDictionaryObject(COSName.NUMS);
            int pageNo = 0;
            for (PDPage page : d.getPages()) {
                pageNo++;
                for (ContentScanner.Paint p : ContentScanner.scan(page).paints) {
                    if (p.mark.mcid < 0) continue;
                    COSDictionary holder = p.mark.stream == null ? page.getCOSObject() : p.mark.stream;
                    int key = holder.getInt(COSName.STRUCT_PARENTS, -1);
                    COSArray entry = null;
                    for (int i = 0; i + 1 < nums.size(); i += 2) if (nums.getInt(i) == key) entry = (COSArray) nums.getObject(i + 1);
                    String where = "page " + pageNo + (p.mark.stream == null ? "" : " form") + " MCID " + p.mark.mcid;
                    assertTrue(entry != null && p.mark.mcid < entry.size(), where + " has no ParentTree entry");
                    COSBase owner = entry.getObject(p.mark.mcid);
                    assertTrue(owner instanceof COSDictionary && holds((COSDictionary) owner, p.mark.mcid, p.mark.stream),
                            where + " names an element that does not hold it");
                }
            }
        }
    }

    /**
     * Both files render alike: the same pages, and every page the same pixels
     * at 150 DPI (PDFBox's renderer; the back end checks the same with PDFium).
     */
    static void assertRendersAlike(Path a, Path b) throws Exception {
        try (PDDocument x = PDDocument.load(a.toFile()); PDDocument y = PDDocument.load(b.toFile())) {
            assertEquals(x.getNumberOfPages(), y.getNumberOfPages());
            org.apache.pdfbox.rendering.PDFRenderer rx = new org.apache.pdfbox.rendering.PDFRenderer(x), ry = new org.apache.pdfbox.rendering.PDFRenderer(y);
            for (int i = 0; i < x.getNumberOfPages(); i++) {
                java.awt.image.BufferedImage p = rx.renderImageWithDPI(i, 150), q = ry.renderImageWithDPI(i, 150);
                assertEquals(p.getWidth(), q.getWidth());
                assertEquals(p.getHeight(), q.getHeight());
                int[] pp = p.getRGB(0, 0, p.getWidth(), p.getHeight(), null, 0, p.getWidth());
                int[] qq = q.getRGB(0, 0, q.getWidth(), q.getHeight(), null, 0, q.getWidth());
                assertTrue(java.util.Arrays.equals(pp, qq), b.getFileName() + ": page " + (i + 1) + " renders differently");
            }
        }
    }

    /**
     * Tags {@code in} by "vectorAutoTag" (layout detected) into {@code dir},
     * checks that the output renders as the input does, that its ParentTree
     * matches its content and that it leaves nothing untagged, and answers the
     * output's analysis with the output's path added as "outputPath".
     */
    static com.fasterxml.jackson.databind.node.ObjectNode tagged(Path dir, java.io.File in) throws Exception {
        Path out = dir.resolve("out-" + in.getName());
        tarvik.engine.edit.EditTestSupport.succeed("vectorAutoTag", VectorAutoTagTest.params(in.toPath(), out, null));
        assertParentTreeMatchesContent(out);
        assertRendersAlike(in.toPath(), out);
        com.fasterxml.jackson.databind.node.ObjectNode after = (com.fasterxml.jackson.databind.node.ObjectNode) tarvik.engine.edit.EditTestSupport.analyze(out);
        assertEquals(0, after.path("inspection").path("untaggedItems").size(), in.getName() + " leaves content untagged");
        return after.put("outputPath", out.toString());
    }

    private static boolean holds(COSDictionary elem, int mcid, COSStream stream) {
        COSBase k = elem.getDictionaryObject(COSName.K);
        COSArray kids = k instanceof COSArray ? (COSArray) k : new COSArray();
        if (!(k instanceof COSArray) && k != null) kids.add(k);
        for (int i = 0; i < kids.size(); i++) {
            COSBase kid = kids.getObject(i);
            if (stream == null && kid instanceof COSNumber && ((COSNumber) kid).intValue() == mcid) return true;
            if (kid instanceof COSDictionary && ((COSDictionary) kid).getInt(COSName.MCID, -1) == mcid
                    && ((COSDictionary) kid).getDictionaryObject(COSName.getPDFName("Stm")) == stream) return true;
        }
        return false;
    }
}
