package tarvik.engine.tag;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static tarvik.engine.edit.EditTestSupport.fail;
import static tarvik.engine.edit.EditTestSupport.io;

import com.fasterxml.jackson.databind.node.ObjectNode;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import tarvik.engine.Json;
import tarvik.engine.fixtures.Fixtures;

/** Bad requests answer an error, leave no output (an existing file at the output path stays as it was) and never touch the input. */
class TagFailuresTest {
    @TempDir
    Path dir;

    @ParameterizedTest(name = "{0} {1}")
    @CsvSource(delimiter = ';', value = {
        "ocrTag;        flavour=ua3;                         Unknown validation profile \"ua3\"",
        "vectorAutoTag; flavour=;                            Unknown validation profile \"\"",
        "ocrTag;        pages=[{\"page\":3,\"lines\":[]}];  Page 3 of \"pages\" is outside the document (it has 2 pages)",
        "ocrTag;        pages=[{\"page\":0,\"lines\":[]}];  Page 0 of \"pages\" is outside the document",
        "vectorAutoTag; ocrPages=[{\"page\":-1,\"lines\":[]}]; Page -1 of \"ocrPages\" is outside the document",
        "ocrTag;        pages=[{\"page\":1.5,\"lines\":[]}]; has no whole page number",
        "ocrTag;        pages={};                            Parameter \"pages\" must be an array",
        "ocrTag;        pages=[{\"page\":1}];               Page 1 of \"pages\" has no \"lines\" array",
        "ocrTag;        pages=[{\"page\":1,\"lines\":[{\"box\":[0,0,1,1]}]}]; Line 1 of page 1 has no text",
        "ocrTag;        rebuildAll=\"yes\";                  Parameter \"rebuildAll\" must be a boolean",
        "vectorAutoTag; layoutMode=2;                        Parameter \"layoutMode\" must be a string",
        "vectorAutoTag; same=;                               The output path must differ from the input path",
        "ocrTag;        encrypted=;                          The PDF is encrypted",
        "vectorAutoTag; missing=;                            File not found",
        "vectorAutoTag; nolang=not a tag;                    Parameter \"language\" is not a valid language tag: \"not a tag\""})
    void refusedWithoutOutput(String method, String change, String message) throws Exception {
        Path in = Fixtures.imageOnlyPage(dir.toFile()).toPath(), out = dir.resolve("out.pdf");
        String key = change.substring(0, change.indexOf('=')), value = change.substring(change.indexOf('=') + 1);
        switch (key) {
            case "encrypted": in = Fixtures.encryptedEmptyUserPassword(dir.toFile()).toPath(); break;
            case "missing": in = dir.resolve("nothing-here.pdf"); break;
            case "nolang": in = Fixtures.withoutLanguage(dir.toFile()).toPath(); break;
            default: break;
        }
        ObjectNode p = io(in, key.equals("same") ? in : out);
        p.put("flavour", "ua1");
        p.put("language", key.equals("nolang") ? value : "en-US");
        if (method.equals("ocrTag")) p.set("pages", Json.MAPPER.readTree("[{\"page\":1,\"lines\":[]}]"));
        if (key.equals("flavour")) p.put("flavour", value);
        else if (!key.equals("same") && !key.equals("encrypted") && !key.equals("missing") && !key.equals("nolang")) p.set(key, Json.MAPPER.readTree(value));
        String error = fail(method, p);
        assertTrue(error.contains(message), error);
    }

    @Test
    void aFailureLeavesAnExistingFileAtTheOutputPathAsItWas() throws Exception {
        Path in = Fixtures.imageOnlyPage(dir.toFile()).toPath(), out = dir.resolve("out.pdf");
        Files.writeString(out, "previous output");
        ObjectNode p = io(in, out);
        p.put("flavour", "ua1");
        p.put("language", "en-US");
        p.set("pages", Json.MAPPER.readTree("[{\"page\":9,\"lines\":[]}]"));
        assertTrue(org.junit.jupiter.api.Assertions.assertThrows(tarvik.engine.EngineException.class,
                () -> tarvik.engine.edit.EditTestSupport.call("ocrTag", p)).getMessage().contains("outside"));
        assertEquals("previous output", Files.readString(out));
    }
}
