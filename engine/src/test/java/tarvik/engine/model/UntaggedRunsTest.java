package tarvik.engine.model;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.File;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import tarvik.engine.fixtures.Fixtures;
import tarvik.engine.pdf.ContentScanner;
import tarvik.engine.pdf.UntaggedRuns;

/**
 * The operator ranges of untagged runs: edits wrap exactly these ranges, so
 * they must hold whole graphics objects and nest with q/Q, BT/ET and marked
 * content.
 */
class UntaggedRunsTest {
    @TempDir
    File dir;

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', value = {
        // name | content | runs as first-last operator names (with indices)
        "text object | BT /F1 12 Tf 72 700 Td (Hi) Tj ET | 0:BT-4:ET",
        "path then text in one run | 0 0 m 10 10 l S 1 0 0 rg BT /F1 9 Tf (x) Tj ET | 0:m-7:ET",
        "q breaks a run | BT /F1 9 Tf (a) Tj ET q BT /F1 9 Tf (b) Tj ET Q | 0:BT-3:ET;5:BT-8:ET",
        "tagged text splits | BT /F1 9 Tf (a) Tj ET /P <</MCID 0>> BDC BT /F1 9 Tf (b) Tj ET EMC BT /F1 9 Tf (c) Tj ET | 0:BT-3:ET;10:BT-13:ET",
        "artifact is not untagged | /Artifact BMC 0 0 10 10 re f EMC | ",
        "other marked content is transparent | /Span BMC 0 0 10 10 re f EMC | 1:re-2:f",
        "clip-only path paints nothing | 0 0 10 10 re W n | ",
        "marked content inside a text object | BT /F1 9 Tf (a) Tj /P <</MCID 0>> BDC (b) Tj EMC (c) Tj (d) Tj ET | 2:Tj-2:Tj;6:Tj-7:Tj",
        "nested artifact in MCID | /P <</MCID 0>> BDC /Artifact BMC 0 0 5 5 re f EMC EMC 1 1 2 2 re f | 6:re-7:f",
    })
    void runsCoverWholeGraphicsObjects(String name, String content, String expected) throws Exception {
        File f = Fixtures.rawContent(dir, "raw.pdf", content);
        try (PDDocument d = PDDocument.load(f)) {
            ContentScanner.Result scan = ContentScanner.scan(d.getPage(0));
            List<String> got = new ArrayList<>();
            for (UntaggedRuns.Run r : UntaggedRuns.find(scan)) {
                got.add(r.firstOp + ":" + scan.ops.get(r.firstOp).name + "-" + r.lastOp + ":" + scan.ops.get(r.lastOp).name);
            }
            assertEquals(expected == null ? "" : expected, String.join(";", got));
        }
    }
}
