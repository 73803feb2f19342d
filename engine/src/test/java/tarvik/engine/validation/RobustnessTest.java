package tarvik.engine.validation;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.fasterxml.jackson.databind.JsonNode;
import java.io.File;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import tarvik.engine.fixtures.Fixtures;
import java.util.List;
import java.util.stream.Stream;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import tarvik.engine.EngineException;

/** Hostile structures end in a report, never in a hang, a crash or a false pass. */
class RobustnessTest {
    @TempDir
    File dir;

    static Stream<Arguments> hostile() {
        return Stream.of(
                Arguments.of("structure element that contains its ancestor", "7.1-t12", (RuleCasesTest.Change) d -> {
                    // the cycle is cut; the element list stays finite and the untouched rules still run
                    UaDoc.kids(d.para).add(d.document);
                    d.para.removeItem(COSName.P);
                }),
                Arguments.of("form XObject that draws itself", "7.1-t3", (RuleCasesTest.Change) d -> {
                    COSStream form = d.doc.getDocument().createCOSStream();
                    form.setItem(COSName.SUBTYPE, COSName.FORM);
                    COSArray bbox = new COSArray();
                    for (int v : new int[] {0, 0, 100, 100}) bbox.add(COSInteger.get(v));
                    form.setItem(COSName.BBOX, bbox);
                    COSDictionary xo = new COSDictionary();
                    xo.setItem(COSName.getPDFName("Fm1"), form);
                    COSDictionary res = new COSDictionary();
                    res.setItem(COSName.XOBJECT, xo);
                    form.setItem(COSName.RESOURCES, res);
                    try (OutputStream o = form.createOutputStream()) {
                        o.write("0 0 5 5 re f /Fm1 Do".getBytes(StandardCharsets.ISO_8859_1));
                    }
                    d.page.getCOSObject().getCOSDictionary(COSName.RESOURCES).setItem(COSName.XOBJECT, xo);
                    d.content.append("/Fm1 Do\n");
                }),
                Arguments.of("table spans of a million", "7.2-t41", (RuleCasesTest.Change) d -> {
                    COSDictionary t = d.elem("Table", d.document);
                    COSDictionary td = d.elem("TD", d.elem("TR", t));
                    UaDoc.attr(td, "Table", "RowSpan", COSInteger.get(1_000_000));
                    UaDoc.attr(td, "Table", "ColSpan", COSInteger.get(1_000_000));
                    d.content.append(d.text(td, 72, 500, 10, "x"));
                }),
                Arguments.of("role map that runs in a circle", "7.1-t6", (RuleCasesTest.Change) d -> {
                    d.para.setItem(COSName.S, COSName.getPDFName("A"));
                    COSDictionary rm = new COSDictionary();
                    rm.setItem(COSName.getPDFName("A"), COSName.getPDFName("B"));
                    rm.setItem(COSName.getPDFName("B"), COSName.getPDFName("A"));
                    d.root.setItem(COSName.getPDFName("RoleMap"), rm);
                }),
                Arguments.of("structure nested 5000 deep", null, (RuleCasesTest.Change) d -> {
                    COSDictionary parent = d.para;
                    for (int i = 0; i < 5000; i++) parent = d.elem("Span", parent);
                }));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("hostile")
    void hostileStructuresEndInAReport(String name, String expected, RuleCasesTest.Change change) throws Exception {
        UaDoc d = new UaDoc("ua1");
        change.apply(d);
        JsonNode report = assertTimeoutPreemptively(Fixtures.HANG_GUARD, () -> d.validate(dir, "ua1"));
        ReportInvariants.check(report, 1);
        if (expected != null) assertTrue(UaDoc.ids(report).contains(expected), name + ": " + UaDoc.ids(report));
    }

    @Test
    void xmpWithExternalEntityIsNotExpanded() throws Exception {
        File secret = new File(dir, "secret.txt");
        Files.writeString(secret.toPath(), "pdfuaid-leak");
        UaDoc d = new UaDoc("ua1");
        d.late(() -> {
            try {
                COSStream md = d.doc.getDocument().createCOSStream();
                try (OutputStream o = md.createOutputStream()) {
                    String x = "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"" + secret.toURI() + "\">]>"
                            + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                            + "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\">"
                            + "<dc:title>&e;</dc:title><pdfuaid:part>1</pdfuaid:part></rdf:Description></rdf:RDF></x:xmpmeta>";
                    o.write(x.getBytes(StandardCharsets.UTF_8));
                }
                d.catalog.setItem(COSName.METADATA, md);
            } catch (Exception e) {
                throw new IllegalStateException(e);
            }
        });
        JsonNode report = d.validate(dir, "ua1");
        List<String> ids = UaDoc.ids(report);
        // the packet is refused as a whole: neither its identification nor its title counts
        assertTrue(ids.contains("5-t1") && ids.contains("7.1-t9"), ids.toString());
        assertFalse(report.toString().contains("pdfuaid-leak"));
    }

    @Test
    void encryptedFileHasNoAutomaticFixes() throws Exception {
        UaDoc d = new UaDoc("ua1");
        d.lang = null; // a catalog repair that the automatic fix would make on a plain file
        d.late(() -> {
            try {
                org.apache.pdfbox.pdmodel.encryption.AccessPermission ap = new org.apache.pdfbox.pdmodel.encryption.AccessPermission();
                org.apache.pdfbox.pdmodel.encryption.StandardProtectionPolicy pol = new org.apache.pdfbox.pdmodel.encryption.StandardProtectionPolicy("owner", "", ap);
                pol.setEncryptionKeyLength(128);
                d.doc.protect(pol);
            } catch (Exception e) {
                throw new IllegalStateException(e);
            }
        });
        JsonNode report = d.validate(dir, "ua1");
        ReportInvariants.check(report, 1);
        assertTrue(UaDoc.ids(report).contains("7.2-t34"), UaDoc.ids(report).toString());
        assertEquals(0, report.get("autoFixableCheckCount").asInt());
        for (JsonNode is : report.get("issues")) assertFalse(is.get("fixCategory").asText().equals("tier1_auto"), is.toString());
    }

    @Test
    void unknownFlavourIsAnError() {
        EngineException e = assertThrows(EngineException.class, () -> Validator.profileName("UA2"));
        assertTrue(e.getMessage().contains("\"UA2\""));
        assertThrows(EngineException.class, () -> Validator.profileName(""));
    }

    @Test
    void everyProfileHasUniqueIdsAndTheFixListMatchesTheCategories() {
        for (String fl : new String[] {"ua1", "ua2", "wcag22"}) {
            List<Rule> rules = Rules.forFlavour(fl);
            assertEquals(rules.size(), rules.stream().map(Rule::id).distinct().count(), fl);
            for (Rule r : rules) {
                assertEquals(r.autoFixable(), Rules.isTier1Auto(fl, r.id()));
                assertFalse(r.title().isEmpty() || r.explanation().isEmpty() || r.howToFix().isEmpty(), r.toString());
            }
        }
        assertTrue(Rules.forFlavour("UA2").isEmpty());
    }
}
