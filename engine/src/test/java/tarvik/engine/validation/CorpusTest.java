package tarvik.engine.validation;

import static org.junit.jupiter.api.Assertions.assertTrue;

import com.fasterxml.jackson.databind.JsonNode;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * Runs the validator over the reference corpus. Every file name says whether the file passes or
 * fails and, for a failing file, which clause and test it breaks: a pass file must be compliant, a
 * fail file must not be, and one of its issues must carry the named clause and test.
 */
@Tag("corpus")
class CorpusTest {
    static final Pattern NAME = Pattern.compile("^(.+)-t(\\d+)-(pass|fail)-[a-z]+\\.pdf$");

    /**
     * Files the validator is known to get wrong, with the reason. They are reported but not asserted.
     */
    static final Map<String, String> EXCEPTIONS = new TreeMap<>();

    static {
        // An entry reads EXCEPTIONS.put("PDF_UA-1/<section>/<file>.pdf", "<why>"). These files are named
        // for one test but break only the condition of a neighbouring one as the reference profile words it.
        EXCEPTIONS.put("PDF_UA-1/7.2 Text/7.2-t27-fail-a.pdf",
                "its TOC holds only TOC, TOCI and a last Caption: the Caption's position is test 7.2-t28, the kinds of kids (7.2-t27) are allowed");
        EXCEPTIONS.put("PDF_UA-1/7.2 Text/7.2-t27-fail-b.pdf",
                "its TOC holds only TOC, TOCI and a last Caption: the Caption's position is test 7.2-t28, the kinds of kids (7.2-t27) are allowed");
    }

    @Test
    void pdfUa1() throws IOException {
        run("PDF_UA-1", "ua1");
    }

    @Test
    void pdfUa2() throws IOException {
        run("PDF_UA-2", "ua2");
    }

    private static void run(String dir, String flavour) throws IOException {
        Path root = Path.of(System.getProperty("tarvik.sourceRoot", "."), "qa", "corpus", "verapdf-corpus", dir);
        List<Path> files;
        try (Stream<Path> s = Files.walk(root)) {
            files = s.filter(p -> p.toString().endsWith(".pdf")).sorted().collect(Collectors.toList());
        }
        assertTrue(files.size() > 50, "corpus missing under " + root);
        Map<String, int[]> perSection = new TreeMap<>();
        List<String> wrong = new ArrayList<>();
        for (Path p : files) {
            String name = p.getFileName().toString();
            Matcher m = NAME.matcher(name);
            if (!m.matches()) continue;
            String clause = m.group(1);
            int test = Integer.parseInt(m.group(2));
            boolean pass = m.group(3).equals("pass");
            String section = root.relativize(p).getName(0).toString();
            String verdict;
            JsonNode v;
            try (PDDocument doc = PDDocument.load(p.toFile())) {
                v = Validator.validate(doc, p.toFile(), flavour);
                ReportInvariants.check(v, doc.getNumberOfPages());
            } catch (Exception e) {
                v = null;
            }
            boolean ok;
            String found = "";
            if (v == null) {
                ok = false;
                verdict = "error";
            } else {
                List<String> ids = new ArrayList<>();
                boolean hit = false;
                for (JsonNode is : v.get("issues")) {
                    ids.add(is.get("id").asText() + "×" + is.get("failedChecks").asInt());
                    if (is.get("clause").asText().equals(clause) && is.get("testNumber").asInt() == test) hit = true;
                }
                found = String.join(" ", ids);
                boolean compliant = v.get("compliant").asBoolean();
                ok = pass ? compliant : !compliant && hit;
                verdict = compliant ? "compliant" : "not compliant";
            }
            int[] c = perSection.computeIfAbsent(section, k -> new int[2]);
            c[1]++;
            String rel = root.relativize(p).toString();
            if (ok) c[0]++;
            // an excepted file is excused the test number only: its verdict must still be right
            else if (!EXCEPTIONS.containsKey(dir + "/" + rel) || v == null || v.get("compliant").asBoolean() != pass) {
                wrong.add(rel + ": " + verdict + " [" + found + "]");
            }
        }
        int agree = 0, total = 0;
        for (Map.Entry<String, int[]> e : perSection.entrySet()) {
            System.out.printf("%s %-40s %3d / %3d%n", flavour, e.getKey(), e.getValue()[0], e.getValue()[1]);
            agree += e.getValue()[0];
            total += e.getValue()[1];
        }
        System.out.printf("%s total %d / %d%n", flavour, agree, total);
        for (String w : wrong) System.out.println("WRONG " + w);
        assertTrue(wrong.isEmpty(), wrong.size() + " corpus files disagree:\n" + String.join("\n", wrong));
    }
}
