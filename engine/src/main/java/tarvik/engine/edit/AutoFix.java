package tarvik.engine.edit;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ArrayNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.File;
import java.io.IOException;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.Files;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.UUID;
import org.apache.pdfbox.pdmodel.PDDocument;
import tarvik.engine.EngineException;
import tarvik.engine.Json;
import tarvik.engine.model.Inspector;
import tarvik.engine.pdf.PdfFiles;
import tarvik.engine.pdf.XrefCheck;
import tarvik.engine.validation.Validator;

/**
 * "autofix": the safe automatic fix. It repairs only the failing rules that
 * the validation marks "tier1_auto", each with a change of document-level
 * entries that leaves every page's rendering as it was (no content stream is
 * touched), re-validates the result exactly as "analyze" would, and keeps an
 * unchanged copy whenever the repairs would raise a failure count. A reply
 * whose output was repaired says what that output holds in "output" (title,
 * language, pdfUaPart, hasStructTree as "inspect" reads them); an unchanged
 * copy has none, being the input.
 *
 * <p>A file whose owner forbids changes is refused as every edit refuses it (no copy is
 * written); an encrypted file that allows changes gets an unchanged copy, since a change
 * would mean writing it without its encryption. A catalog /Lang that is blank (empty or only
 * white space) is a missing language and is set; one that is malformed is left as it is.
 *
 * <p>Option "language" is the language written where the document declares none ("en-US" when
 * it is absent or blank). A text that is not a language tag is read as the tag it plainly means
 * ("fr_FR" as fr-FR, and the reply says so); any other is written nowhere: the language is then
 * left alone, and a warning names the text.
 *
 * <p>Option "sourceFileName" is the name of the file the user opened, as the user sees it; its
 * stem is the title written when the document's metadata has none. Null (or a name with no
 * visible character) means no name is known; only without the option at all does the name in
 * the input path stand for it (read as UTF-8), for callers whose input is the user's own file.
 * With no title anywhere, the title is left alone and a warning says why: never a placeholder.
 */
public final class AutoFix {
    private AutoFix() {}

    /** How a document is validated; the analysis' own validator (tests substitute one to exercise the guards). */
    interface Validation {
        ObjectNode validate(PDDocument doc, File file, String flavour) throws EngineException;
    }

    static Validation validation = Validator::validate;

    /** Rule ids ({clause}-t{test}) this fix repairs, with the repair that does it. */
    private static final Map<String, Repairs.Kind> RULES = new LinkedHashMap<>();

    static {
        // PDF/UA-1
        for (String id : new String[] {"5-t1", "5-t2", "5-t3", "5-t4", "5-t5"}) RULES.put(id, Repairs.Kind.PDFUA_ID);
        RULES.put("6.2-t1", Repairs.Kind.MARKED);
        RULES.put("7.1-t4", Repairs.Kind.SUSPECTS);
        RULES.put("7.1-t8", Repairs.Kind.METADATA_STREAM);
        RULES.put("7.1-t9", Repairs.Kind.DC_TITLE);
        RULES.put("7.1-t10", Repairs.Kind.DISPLAY_DOC_TITLE);
        RULES.put("7.1-t12", Repairs.Kind.PARENT_LINKS);
        for (String id : new String[] {"7.2-t2", "7.2-t21", "7.2-t22", "7.2-t23", "7.2-t24", "7.2-t25", "7.2-t30",
                "7.2-t31", "7.2-t32", "7.2-t33", "7.2-t34"}) RULES.put(id, Repairs.Kind.CATALOG_LANG);
        RULES.put("7.9-t1", Repairs.Kind.NOTE_IDS);
        RULES.put("7.9-t2", Repairs.Kind.NOTE_IDS);
        RULES.put("7.10-t1", Repairs.Kind.OC_NAMES);
        RULES.put("7.18.3-t1", Repairs.Kind.TABS);
        // PDF/UA-2 (5-t1 … 5-t5 and 6.2-t1 share the ids above)
        RULES.put("8.2.1-t2", Repairs.Kind.PARENT_LINKS);
        RULES.put("8.4.4-t1", Repairs.Kind.CATALOG_LANG);
        RULES.put("8.7-t2", Repairs.Kind.OC_NAMES); // the configuration-name test is test 2 of 8.7 in PDF/UA-2
        RULES.put("8.9.3.3-t1", Repairs.Kind.TABS);
        RULES.put("8.11.1-t1", Repairs.Kind.DC_TITLE);
        RULES.put("8.11.1-t2", Repairs.Kind.METADATA_STREAM);
        RULES.put("8.11.2-t1", Repairs.Kind.DISPLAY_DOC_TITLE);
    }

    /** Rounds of repairs after the first, when a repair brings up a failure another repair settles. */
    private static final int MAX_ROUNDS = 3;

    /** The repairs the automatically fixable failures of a validation call for. */
    private static Set<Repairs.Kind> repairable(ObjectNode validation) {
        Set<Repairs.Kind> out = new LinkedHashSet<>();
        for (JsonNode issue : validation.path("issues")) {
            if (!"tier1_auto".equals(issue.path("fixCategory").asText())) continue;
            Repairs.Kind k = RULES.get(issue.path("id").asText());
            if (k != null) out.add(k);
        }
        return out;
    }

    /** The rule ids (as issue ids "{clause}-t{testNumber}") that "autofix" repairs when they fail. */
    public static Set<String> repairableRuleIds() {
        return Collections.unmodifiableSet(new LinkedHashSet<>(RULES.keySet()));
    }

    /** The rule ids whose failures the action of this code ("XMP_DC_TITLE") repairs. */
    static Set<String> rulesRepairedBy(String actionCode) {
        Set<String> out = new LinkedHashSet<>();
        RULES.forEach((id, k) -> {
            if (k.code.equals(actionCode)) out.add(id);
        });
        return out;
    }

    static final class Options {
        /** The language tag to write, or null when the one given is no tag. */
        String language;
        /** The language option as given (trimmed), or null when none was. */
        String givenLanguage;
        String targetPart;
        /** The name of the user's file, or null when none is known. */
        String sourceFileName;
    }

    static Options options(JsonNode params, String flavour) throws EngineException {
        JsonNode o = params.get("options");
        Options r = new Options();
        if (o != null && !o.isNull() && !o.isObject()) throw new EngineException("Parameter \"options\" must be a JSON object");
        if (o == null || o.isNull()) o = Json.object();
        String language = Json.optText(o, "language");
        // The callers send "en-US" for a document without a language; so does a call without the option.
        if (language == null || Languages.isBlank(language)) {
            r.language = "en-US";
        } else {
            r.givenLanguage = language.trim();
            r.language = Languages.plainTag(language);
        }
        r.targetPart = Metadata.targetPart(o, "targetPart");
        if (r.targetPart == null) r.targetPart = flavour.equals("ua2") ? "2" : "1";
        r.sourceFileName = Json.optText(o, "sourceFileName");
        if (!o.has("sourceFileName")) {
            String in = Json.text(params, "inputPath");
            r.sourceFileName = new String(tarvik.engine.pdf.NativePaths.bytes(in), java.nio.charset.StandardCharsets.UTF_8);
        }
        return r;
    }

    static JsonNode autofix(JsonNode params) throws Exception {
        String flavour = Json.text(params, "flavour");
        Validator.profileName(flavour); // an unknown profile is refused before anything is read
        Options opt = options(params, flavour);
        String in = Json.text(params, "inputPath");
        String out = Json.text(params, "outputPath");
        EditDocument.checkPaths(in, out);
        File inFile = PdfFiles.checkReadable(in);

        ObjectNode before;
        List<String> warnings = new ArrayList<>();
        List<ObjectNode> actions = new ArrayList<>();
        try (EditDocument ed = EditDocument.open(params, "autofix", true)) {
            // the analysis of the input the engine just made, when it read this document as it is
            before = ed.analysedValidation(flavour);
            if (before == null) before = validation.validate(ed.doc, inFile, flavour);
            if (ed.doc.isEncrypted()) {
                EditDocument.copyInput(in, out);
                warnings.add(EditDocument.whyUnchangeable(ed.doc) + ": the output is an unchanged copy.");
                return summary(before, before, actions, warnings);
            }
            // a damaged cross-reference table cannot be repaired by an update appended to it: rewrite the file
            boolean parserFailed = before.path("parserFailed").asBoolean(false) || PdfFiles.recoveryNote(ed.doc) != null
                    || XrefCheck.check(inFile) != null;
            Set<Repairs.Kind> kinds = new LinkedHashSet<>();
            List<String> unknown = new ArrayList<>();
            for (JsonNode issue : before.path("issues")) {
                if (!"tier1_auto".equals(issue.path("fixCategory").asText())) continue;
                Repairs.Kind k = RULES.get(issue.path("id").asText());
                if (k == null) unknown.add(issue.path("id").asText());
                else kinds.add(k);
            }
            // The validation reports a blank /Lang as an invalid tag, which no rule of its own repairs;
            // it declares no language at all, so it is set like a missing one.
            if (Repairs.blankCatalogLang(ed)) kinds.add(Repairs.Kind.CATALOG_LANG);
            if (kinds.isEmpty() && !parserFailed) {
                EditDocument.copyInput(in, out);
                warnings.add(nothingToFix(before));
                for (String u : unknown) warnings.add("Rule " + u + " is marked as automatically fixable, but the automatic fix has no repair for it.");
                return summary(before, before, actions, warnings);
            }
            Repairs repairs = new Repairs(ed, opt);
            Map<Repairs.Kind, Integer> done = new LinkedHashMap<>();
            for (Repairs.Kind k : Repairs.Kind.values()) {
                if (!kinds.contains(k)) continue;
                int n = repairs.apply(k);
                if (n > 0) done.put(k, n);
                else warnings.add(repairs.whyNot(k));
            }
            for (String u : unknown) warnings.add("Rule " + u + " is marked as automatically fixable, but the automatic fix has no repair for it.");

            if (done.isEmpty() && !parserFailed) {
                EditDocument.copyInput(in, out);
                if (warnings.isEmpty()) warnings.add(nothingToFix(before));
                return summary(before, before, actions, warnings);
            }
            // Write to a scratch file beside the output, validate it as "analyze" would, then keep it or not.
            File outFile = PdfFiles.checkOutput(out);
            File scratch = PdfFiles.temporaryBeside(outFile, ".pdf").toFile();
            PdfFiles.track(scratch.toPath());
            try {
                Set<Repairs.Kind> applied = done.keySet();
                // One run reaches the fixed point: a repair can bring up a failure that another repair
                // settles (metadata with an x-default title asks for a document language), so the
                // output is checked again and the repairs it newly calls for are made before it is kept.
                ObjectNode after = null;
                ObjectNode written = null; // what the output says of itself
                tarvik.engine.pdf.Xmp writtenXmp = null; // its XMP, read back
                for (int round = 0; ; round++) {
                    if (parserFailed) {
                        ed.saveWhole(scratch.getPath());
                    } else {
                        ed.saveTo(scratch.getPath());
                    }
                    try (PDDocument check = PdfFiles.open(scratch.getPath())) {
                        after = validation.validate(check, scratch, flavour);
                        written = Inspector.documentFacts(check);
                        writtenXmp = tarvik.engine.pdf.Xmp.read(check);
                    }
                    if (round == MAX_ROUNDS) break;
                    boolean more = false;
                    for (Repairs.Kind k : repairable(after)) {
                        if (!kinds.add(k)) continue;
                        int n = repairs.apply(k);
                        if (n > 0) {
                            done.put(k, n);
                            more = true;
                        } else {
                            warnings.add(repairs.whyNot(k));
                        }
                    }
                    if (!more) break;
                }
                long bR = before.path("failedRules").asLong(), bC = before.path("failedChecks").asLong();
                long aR = after.path("failedRules").asLong(), aC = after.path("failedChecks").asLong();
                if (aR > bR || aC > bC) {
                    EditDocument.copyInput(in, out);
                    warnings.add(0, "The repairs were discarded because they would have raised the number of failures ("
                            + bR + " rules / " + bC + " checks before, " + aR + " / " + aC + " after); the output is an unchanged copy.");
                    return summary(before, before, new ArrayList<>(), warnings);
                }
                // An action is listed only when the output holds what it says, and no rule it
                // repairs still fails there.
                Map<Repairs.Kind, List<String>> stillFailing = new LinkedHashMap<>();
                for (JsonNode issue : after.path("issues")) {
                    Repairs.Kind k = RULES.get(issue.path("id").asText());
                    if (k != null && done.containsKey(k)) stillFailing.computeIfAbsent(k, x -> new ArrayList<>()).add(issue.path("id").asText());
                }
                List<ObjectNode> repaired = new ArrayList<>();
                for (Repairs.Kind k : applied) {
                    String why = stillFailing.containsKey(k) ? "the output still fails rule " + String.join(", ", stillFailing.get(k))
                            : repairs.notHeld(k, writtenXmp);
                    if (why == null) repaired.add(action(k.code, k.title, done.get(k)));
                    else warnings.add("Not done: " + k.title + " (" + why + ").");
                }
                if (repaired.isEmpty() && !parserFailed) {
                    // nothing the output holds is worth a change: the input stays as it was
                    EditDocument.copyInput(in, out);
                    return summary(before, before, actions, warnings);
                }
                move(scratch, outFile);
                if (parserFailed) actions.add(action("XREF_REBUILD", "Rebuilt the cross-reference table and trailer", 1));
                actions.addAll(repaired);
                warnings.addAll(repairs.notes);
                ObjectNode reply = summary(before, after, actions, warnings);
                reply.set("output", written);
                return reply;
            } finally {
                Files.deleteIfExists(scratch.toPath());
                PdfFiles.untrack(scratch.toPath());
            }
        }
    }

    private static void move(File from, File to) throws EngineException {
        PdfFiles.checkOutput(to.getPath());
        try {
            try {
                Files.move(from.toPath(), to.toPath(), StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
            } catch (AtomicMoveNotSupportedException e) {
                Files.move(from.toPath(), to.toPath(), StandardCopyOption.REPLACE_EXISTING);
            }
        } catch (IOException e) {
            throw new EngineException("Cannot write " + to.getPath() + ": " + e.getMessage());
        }
    }

    private static String nothingToFix(ObjectNode before) {
        long rules = before.path("failedRules").asLong();
        String profile = before.path("profileName").asText();
        if (rules == 0) return "Nothing to fix: the document already passes every machine-checkable rule of " + profile + ".";
        return "Nothing was fixed automatically: none of the " + rules + " failing rule" + (rules == 1 ? "" : "s")
                + " of " + profile + " can be repaired without changing the document's appearance; use the editor tabs or re-export from the source.";
    }

    private static ObjectNode action(String code, String title, int count) {
        ObjectNode a = Json.object();
        a.put("code", code);
        a.put("title", title);
        a.put("count", count);
        return a;
    }

    /**
     * The issues of a validation as a request's reply carries them for the document it wrote:
     * in the validation's order, each with its "id", "matterhornCode", "title" and "failedChecks".
     */
    public static ArrayNode briefIssues(JsonNode validation) {
        ArrayNode out = Json.NODES.arrayNode();
        for (JsonNode issue : validation.path("issues")) {
            ObjectNode b = out.addObject();
            for (String key : new String[] {"id", "matterhornCode", "title", "failedChecks"}) {
                if (issue.has(key)) b.set(key, issue.get(key));
            }
        }
        return out;
    }

    private static ObjectNode summary(ObjectNode before, ObjectNode after, List<ObjectNode> actions, List<String> warnings) {
        ObjectNode r = Json.object();
        r.put("beforeFailedChecks", before.path("failedChecks").asLong());
        r.put("beforeFailedRules", before.path("failedRules").asLong());
        r.put("afterFailedChecks", after.path("failedChecks").asLong());
        r.put("afterFailedRules", after.path("failedRules").asLong());
        r.put("compliant", after.path("failedRules").asLong() == 0 && after.path("failedChecks").asLong() == 0);
        r.set("afterIssues", briefIssues(after));
        ArrayNode a = r.putArray("actionsApplied");
        for (ObjectNode x : actions) a.add(x);
        if (!warnings.isEmpty() || actions.isEmpty()) {
            ArrayNode w = r.putArray("warnings");
            for (String s : warnings) w.add(s);
            if (w.size() == 0) w.add("Nothing was changed.");
        }
        return r;
    }
}
