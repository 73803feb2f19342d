package tarvik.engine.model;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.fasterxml.jackson.databind.JsonNode;
import java.io.File;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.TestFactory;
import org.junit.jupiter.api.io.TempDir;
import tarvik.engine.fixtures.Fixtures;

/** Every fixture's analysis has the shape and invariants its readers rely on, and agrees with "inspect". */
class ContractTest {
    @TempDir
    static File dir;

    interface Maker {
        File make(File dir) throws Exception;
    }

    static List<File> fixtures() throws Exception {
        List<File> out = new ArrayList<>();
        Maker[] makers = {
            Fixtures::headingsAndLists, Fixtures::tables, Fixtures::figures, Fixtures::formFields,
            Fixtures::untaggedContent, d -> Fixtures.rotatedCropped(d, 90), d -> Fixtures.rotatedCropped(d, 270),
            Fixtures::imageOnlyPage, Fixtures::damagedStartxref, Fixtures::damagedXrefEntry, Fixtures::structureCycle,
            Fixtures::externalEntityXmp, Fixtures::goodXmp, Fixtures::recursiveForm, Fixtures::encryptedEmptyUserPassword,
        };
        for (Maker m : makers) {
            File sub = new File(dir, "f" + out.size());
            sub.mkdirs();
            out.add(m.make(sub));
        }
        File sample = new File(dir, "sample.pdf");
        Engine.ok("createSamplePdf", Engine.params("outputPath", sample.getPath()));
        out.add(sample);
        return out;
    }

    @TestFactory
    Stream<DynamicTest> everyFixtureKeepsTheContract() throws Exception {
        return fixtures().stream().map(f -> DynamicTest.dynamicTest(f.getName(), () -> {
            JsonNode a = Engine.analyze(f);
            ContractChecker.check(f.getName(), a);
            JsonNode i = Engine.ok("inspect", Engine.params("path", f.getPath()));
            JsonNode insp = a.get("inspection");
            for (String k : new String[] {"hasStructTree", "pageCount", "language", "scannedPages"}) {
                assertEquals(insp.get(k), i.get(k), f.getName() + ": inspect and analyze agree on " + k);
            }
            // deterministic: a second analysis gives the same inspection
            assertEquals(insp, Engine.analyze(f).get("inspection"), f.getName() + ": same file, same report");
        }));
    }

    @TestFactory
    Stream<DynamicTest> parserCheckFindsDamageAndOnlyDamage() throws Exception {
        File sub = new File(dir, "damage");
        sub.mkdirs();
        Object[][] cases = {
            {Fixtures.headingsAndLists(sub), false, ""},
            {Fixtures.damagedStartxref(sub), true, "startxref"},
            {Fixtures.damagedXrefEntry(sub), true, "does not hold object"},
            {Fixtures.trailerOnKeywordLine(sub), false, ""},
            {Fixtures.bytesBeforeHeader(sub), false, ""},
        };
        List<DynamicTest> tests = new ArrayList<>();
        for (Object[] c : cases) {
            File f = (File) c[0];
            tests.add(DynamicTest.dynamicTest(f.getName(), () -> {
                JsonNode v = Engine.analyze(f).get("validation");
                assertEquals(c[1], v.get("parserFailed").asBoolean(), v.toString());
                assertTrue(v.get("parserError").asText().contains((String) c[2]), v.get("parserError").asText());
                if (!(Boolean) c[1]) assertFalse(v.get("parserError").asText().length() > 0);
            }));
        }
        return tests.stream();
    }
}
