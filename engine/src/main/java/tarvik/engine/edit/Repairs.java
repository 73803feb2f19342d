package tarvik.engine.edit;

import java.io.File;
import java.util.HashSet;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSBoolean;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSString;
import tarvik.engine.EngineException;
import tarvik.engine.Shown;
import tarvik.engine.pdf.StructTree;
import tarvik.engine.validation.Validator;
import tarvik.engine.pdf.TextStrings;

/**
 * The repairs of the automatic fix: entries of the catalog, the XMP metadata,
 * pages (/Tabs), structure elements (/P, Note /ID) and optional content
 * configurations; never page content.
 */
final class Repairs {
    enum Kind {
        METADATA_STREAM("XMP_METADATA_STREAM", "Added or completed the XMP metadata stream"),
        PDFUA_ID("XMP_PDFUA_IDENTIFICATION", "Declared the PDF/UA part in the XMP metadata (pdfuaid)"),
        DC_TITLE("XMP_DC_TITLE", "Set the document title in the XMP metadata (dc:title)"),
        DISPLAY_DOC_TITLE("DISPLAY_DOC_TITLE", "Set ViewerPreferences /DisplayDocTitle true"),
        MARKED("MARK_INFO_MARKED", "Set MarkInfo /Marked true"),
        SUSPECTS("MARK_INFO_SUSPECTS", "Cleared the MarkInfo /Suspects flag"),
        CATALOG_LANG("CATALOG_LANG", "Set the document language (catalog /Lang)"),
        TABS("PAGE_TABS_STRUCTURE", "Set the tab order to follow the structure (page /Tabs /S)"),
        PARENT_LINKS("STRUCT_PARENT_LINKS", "Repaired the parent links (/P) of structure elements"),
        NOTE_IDS("NOTE_IDS", "Gave every Note element a unique /ID"),
        OC_NAMES("OC_CONFIG_NAMES", "Named the optional content configurations");

        final String code;
        final String title;

        Kind(String code, String title) {
            this.code = code;
            this.title = title;
        }
    }

    private static final COSName MARK_INFO = COSName.MARK_INFO;
    private static final COSName MARKED = COSName.getPDFName("Marked");
    private static final COSName SUSPECTS = COSName.getPDFName("Suspects");
    private static final COSName TABS = COSName.getPDFName("Tabs");
    private static final COSName OC_PROPERTIES = COSName.getPDFName("OCProperties");
    private static final COSName CONFIGS = COSName.getPDFName("Configs");

    private final EditDocument ed;
    private final AutoFix.Options opt;
    /** What the repairs want the reply to say besides their actions, each once. */
    final Set<String> notes = new LinkedHashSet<>();

    Repairs(EditDocument ed, AutoFix.Options opt) {
        this.ed = ed;
        this.opt = opt;
    }

    /** Applies one repair; the number of objects it changed (0: nothing needed or possible). */
    int apply(Kind k) throws EngineException {
        switch (k) {
            case METADATA_STREAM: return metadataStream();
            case PDFUA_ID: return pdfuaId();
            case DC_TITLE: return dcTitle();
            case DISPLAY_DOC_TITLE: return displayDocTitle();
            case MARKED: return marked();
            case SUSPECTS: return suspects();
            case CATALOG_LANG: return catalogLang();
            case TABS: return tabs();
            case PARENT_LINKS: return parentLinks();
            case NOTE_IDS: return noteIds();
            case OC_NAMES: return ocNames();
            default: return 0;
        }
    }

    String whyNot(Kind k) {
        switch (k) {
            case CATALOG_LANG:
                if (opt.language == null && !declaresLanguage()) {
                    return notDone(k, "the language given for the fix, " + Shown.quoted(opt.givenLanguage)
                            + ", is not a language tag such as en-US; set the document's language in its metadata");
                }
                return "The document language was not changed: the catalog already declares one (" + TextStrings.get(Metadata.catalog(ed), COSName.LANG) + ").";
            case DC_TITLE:
                return notDone(k, "the document's metadata has no title, and "
                        + (opt.sourceFileName == null ? "the name of its file is not known"
                                : "its file name, " + Shown.quoted(opt.sourceFileName) + ", has no text to take one from")
                        + "; give the document a title in its metadata");
            case MARKED:
            case PDFUA_ID:
                if (!hasStructTree()) return "The document has no structure tree, so it was neither marked as tagged nor given a PDF/UA identification: tag it first (auto-tag), then run the fix again.";
                return "The PDF/UA identification was left as it is: a PDF " + ed.doc.getVersion() + " file cannot conform to PDF/UA-" + opt.targetPart + ".";
            default: return k.title + ": nothing needed changing.";
        }
    }

    /** A warning that the action of {@code k} was not done, and why. */
    static String notDone(Kind k, String why) {
        return "Not done: " + k.title + " (" + why + ").";
    }

    /**
     * Why the written document does not hold what the action of {@code k} says, or null when it
     * does, as far as its XMP metadata, read back from the output, tells: the packet is there and
     * parses, declares the part that was asked for, and has a title.
     */
    String notHeld(Kind k, tarvik.engine.pdf.Xmp written) {
        if (k != Kind.METADATA_STREAM && k != Kind.PDFUA_ID && k != Kind.DC_TITLE) return null;
        if (!written.present) return "the output has no XMP metadata";
        if (written.problem != null) return "the output's XMP " + written.problem;
        if (k == Kind.PDFUA_ID && !opt.targetPart.equals(written.pdfUaPart)) return "the output's XMP declares no PDF/UA-" + opt.targetPart;
        if (k == Kind.DC_TITLE && (written.title == null || written.title.isBlank())) return "the output's XMP has no title";
        return null;
    }

    /**
     * Whether the PDF/UA identification may be written: the document has a structure tree
     * (an untagged document claims nothing until it is tagged) and its PDF version can meet
     * the part (PDF/UA-1 is PDF 1.x, PDF/UA-2 is PDF 2.0).
     */
    boolean mayClaimPdfUa() {
        return hasStructTree() && Validator.partFits(opt.targetPart, ed.doc.getVersion());
    }

    private boolean hasStructTree() {
        return Metadata.catalog(ed).getDictionaryObject(COSName.STRUCT_TREE_ROOT) instanceof COSDictionary;
    }

    private Xmp xmpOrEmpty() {
        Xmp x = Metadata.readXmp(ed);
        return x == null ? Xmp.empty() : x;
    }

    // The XMP repairs run only because the validation found the rule failing, so
    // they always write the canonical form rather than second-guess the finding.

    private int metadataStream() throws EngineException {
        Xmp x = xmpOrEmpty();
        String t = x.title();
        if (t == null || t.trim().isEmpty()) {
            String title = titleSource();
            if (title != null) x.setTitle(title);
        }
        if (x.part() == null && mayClaimPdfUa()) x.setPart(opt.targetPart);
        Metadata.writeXmp(ed, x);
        return 1;
    }

    private int pdfuaId() throws EngineException {
        if (!mayClaimPdfUa()) return 0;
        Xmp x = xmpOrEmpty();
        x.setPart(opt.targetPart);
        Metadata.writeXmp(ed, x);
        return 1;
    }

    /**
     * The title to use: the XMP title when it has text, else Info /Title, else the stem of the
     * user's file name; a character no XMP packet can hold becomes a space, and a note says so.
     * Null when none of them has a visible character: the title is then left alone.
     */
    private String titleSource() {
        Xmp x = Metadata.readXmp(ed);
        String t = storableTitle(x == null ? null : x.title(), "XMP title");
        if (t != null) return t;
        t = storableTitle(Metadata.infoTitle(ed), "document information title (Info /Title)");
        if (t != null) return t;
        String name = opt.sourceFileName;
        if (name == null) return null;
        name = name.trim();
        // only the system's separators: a backslash is a character of a POSIX file name
        int slash = Math.max(name.lastIndexOf('/'), name.lastIndexOf(File.separatorChar));
        if (slash >= 0) name = name.substring(slash + 1);
        if (name.toLowerCase(java.util.Locale.ROOT).endsWith(".pdf")) name = name.substring(0, name.length() - 4);
        return storableTitle(name, "file name");
    }

    /** Whether a text has a character that can be seen: not white space, a control or an invisible one. */
    static boolean hasVisibleText(String text) {
        return text.codePoints().anyMatch(cp -> !Character.isWhitespace(cp) && !Character.isSpaceChar(cp) && !Shown.hidden(cp));
    }

    /** The text trimmed, with a space for each character XMP cannot hold (noted); null when nothing visible is left. */
    private String storableTitle(String text, String source) {
        if (text == null) return null;
        String t = Xmp.storableText(text).trim();
        if (!hasVisibleText(t)) return null;
        List<String> bad = Xmp.unstorable(text);
        if (!bad.isEmpty()) {
            notes.add("The title written to the XMP metadata (dc:title) comes from the " + source + ", which holds "
                    + String.join(", ", bad) + ": metadata cannot hold " + (bad.size() == 1 ? "that character" : "those characters")
                    + ", so the title has a space in " + (bad.size() == 1 ? "its" : "their") + " place: \"" + t + "\".");
        }
        return t;
    }

    private int dcTitle() throws EngineException {
        String title = titleSource();
        if (title == null) return 0;
        Xmp x = Metadata.readXmp(ed);
        if (x == null) {
            x = Xmp.empty();
            if (mayClaimPdfUa()) x.setPart(opt.targetPart);
        }
        x.setTitle(title);
        Metadata.writeXmp(ed, x);
        return 1;
    }

    private int displayDocTitle() {
        if (Metadata.displayDocTitle(ed)) return 0;
        Metadata.setDisplayDocTitle(ed, true);
        return 1;
    }

    private int marked() {
        if (!hasStructTree()) return 0; // an untagged document is not marked as tagged
        COSDictionary d = ed.entry(Metadata.catalog(ed), MARK_INFO, COSDictionary.class, COSDictionary::new);
        if (d.getDictionaryObject(MARKED) == COSBoolean.TRUE) return 0;
        d.setBoolean(MARKED, true);
        ed.changed(d);
        return 1;
    }

    private int suspects() {
        COSBase mi = Metadata.catalog(ed).getDictionaryObject(MARK_INFO);
        if (!(mi instanceof COSDictionary)) return 0;
        COSDictionary d = (COSDictionary) mi;
        if (d.getDictionaryObject(SUSPECTS) != COSBoolean.TRUE) return 0;
        d.setBoolean(SUSPECTS, false);
        ed.changed(d);
        return 1;
    }

    /** Whether the catalog's /Lang is a text string holding nothing but white space (or nothing). */
    static boolean blankCatalogLang(EditDocument ed) {
        return Metadata.catalog(ed).getDictionaryObject(COSName.LANG) instanceof COSString
                && Languages.isBlank(TextStrings.get(Metadata.catalog(ed), COSName.LANG));
    }

    /** Whether the catalog's /Lang is a well-formed language tag. */
    private boolean declaresLanguage() {
        String cur = TextStrings.get(Metadata.catalog(ed), COSName.LANG);
        return !Languages.isBlank(cur) && Languages.isWellFormed(cur.trim());
    }

    private int catalogLang() {
        if (declaresLanguage() || opt.language == null) return 0;
        Metadata.setLang(ed, opt.language);
        if (opt.givenLanguage != null && !opt.givenLanguage.equals(opt.language)) {
            notes.add("The language given for the fix, " + Shown.quoted(opt.givenLanguage) + ", was written as the language tag "
                    + opt.language + ".");
        }
        return 1;
    }

    private int tabs() {
        int n = 0;
        for (org.apache.pdfbox.pdmodel.PDPage p : ed.pages()) {
            COSDictionary page = p.getCOSObject();
            COSBase annots = page.getDictionaryObject(COSName.ANNOTS);
            if (!(annots instanceof COSArray) || ((COSArray) annots).size() == 0) continue;
            if (COSName.S.equals(page.getCOSName(TABS))) continue;
            page.setItem(TABS, COSName.S);
            ed.changed(page);
            n++;
        }
        return n;
    }

    private int parentLinks() throws EngineException {
        StructTree tree = StructTree.read(ed.doc);
        if (!tree.exists()) return 0;
        int n = 0;
        for (StructTree.Node node : tree.all) {
            COSDictionary parent = tree.ownerOf(node);
            COSBase p = node.dict.getDictionaryObject(COSName.P);
            if (p == parent) continue;
            node.dict.setItem(COSName.P, parent);
            ed.changed(node.dict);
            n++;
        }
        return n;
    }

    private int noteIds() throws EngineException {
        StructTree tree = StructTree.read(ed.doc);
        if (!tree.exists()) return 0;
        Set<String> used = new HashSet<>();
        for (StructTree.Node node : tree.all) {
            String id = idOf(node.dict);
            if (id != null && !tree.mapRole(node.currentTag()).equals("Note")) used.add(id);
        }
        int n = 0, next = 1;
        for (StructTree.Node node : tree.all) {
            if (!tree.mapRole(node.currentTag()).equals("Note")) continue;
            String id = idOf(node.dict);
            if (id != null && !id.isEmpty() && used.add(id)) continue;
            String fresh;
            do {
                fresh = "note-" + next++;
            } while (used.contains(fresh));
            used.add(fresh);
            node.dict.setItem(COSName.ID, new COSString(fresh));
            ed.changed(node.dict);
            n++;
        }
        return n;
    }

    private static String idOf(COSDictionary d) {
        COSBase v = d.getDictionaryObject(COSName.ID);
        return v instanceof COSString ? TextStrings.decode((COSString) v) : null;
    }

    private int ocNames() {
        COSBase ocp = Metadata.catalog(ed).getDictionaryObject(OC_PROPERTIES);
        if (!(ocp instanceof COSDictionary)) return 0;
        int n = 0;
        COSBase d = ((COSDictionary) ocp).getDictionaryObject(COSName.D);
        if (d instanceof COSDictionary && !hasName((COSDictionary) d)) {
            ((COSDictionary) d).setItem(COSName.NAME, TextStrings.encode("Default"));
            ed.changed(d);
            n++;
        }
        COSBase configs = ((COSDictionary) ocp).getDictionaryObject(CONFIGS);
        if (configs instanceof COSArray) {
            COSArray a = (COSArray) configs;
            for (int i = 0; i < a.size(); i++) {
                COSBase c = a.getObject(i);
                if (c instanceof COSDictionary && !hasName((COSDictionary) c)) {
                    ((COSDictionary) c).setItem(COSName.NAME, TextStrings.encode("Configuration " + (i + 1)));
                    ed.changed(c);
                    n++;
                }
            }
        }
        return n;
    }

    private static boolean hasName(COSDictionary d) {
        COSBase v = d.getDictionaryObject(COSName.NAME);
        return v instanceof COSString && !TextStrings.decode((COSString) v).trim().isEmpty();
    }

    static boolean isRef(COSBase b) {
        return b instanceof COSObject;
    }
}
