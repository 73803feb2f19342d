package tarvik.engine.model;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.fasterxml.jackson.databind.JsonNode;
import java.io.File;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import tarvik.engine.fixtures.Fixtures;

/**
 * Boxes and page sizes on a cropped page at every rotation. The expected
 * values were confirmed once against renderings (PDFium's page size, and the
 * pixels of the rectangle in a CropBox rendering).
 */
class GeometryTest {
    @TempDir
    File dir;

    @ParameterizedTest(name = "Rotate {0}")
    @CsvSource({
        // rotate, width, height, x, y, w, h   (rectangle x 150…250, y 600…650; CropBox 100 100 500 700)
        "0,   400, 600, 0.125,    0.083333, 0.25,     0.083333",
        "90,  600, 400, 0.833333, 0.125,    0.083333, 0.25",
        "180, 400, 600, 0.625,    0.833333, 0.25,     0.083333",
        "270, 600, 400, 0.083333, 0.625,    0.083333, 0.25",
        "450, 600, 400, 0.833333, 0.125,    0.083333, 0.25",
        "-90, 600, 400, 0.083333, 0.625,    0.083333, 0.25",
    })
    void boxesFollowCropBoxAndRotation(int rotate, double width, double height, double x, double y, double w, double h) throws Exception {
        JsonNode insp = Engine.analyze(Fixtures.rotatedCropped(dir, rotate)).get("inspection");
        JsonNode size = insp.get("pageSizes").get(0);
        assertEquals(width, size.get("widthPt").asDouble(), 1e-6);
        assertEquals(height, size.get("heightPt").asDouble(), 1e-6);
        JsonNode box = insp.get("figures").get(0).get("normBox");
        double[] want = {x, y, w, h};
        for (int i = 0; i < 4; i++) assertEquals(want[i], box.get(i).asDouble(), 1e-5, "box member " + i + " of " + box);
        assertEquals(box, insp.get("screenReaderItems").get(0).get("normBox"), "the same element has the same box in every list");
    }
}
