package tarvik.engine.validation;

import static tarvik.engine.validation.CheckSupport.CAT;
import static tarvik.engine.validation.CheckSupport.clip;
import static tarvik.engine.validation.CheckSupport.empty;

/**
 * Checks of the file and its catalog: the file header, page content that could not be read,
 * MarkInfo, the XMP metadata with the PDF/UA identification and the title, the title display,
 * whether the document is tagged, encryption permissions, optional content configurations and
 * embedded files.
 */
final class DocumentChecks {
    private DocumentChecks() {}

    private static final java.util.regex.Pattern FOUR_DIGITS = java.util.regex.Pattern.compile("\\d{4}");

    // ---------------------------------------------------------------- file and catalog

    private static final java.util.regex.Pattern PDF1_HEADER = java.util.regex.Pattern.compile("%PDF-1\\.[0-7]");
    private static final java.util.regex.Pattern PDF1_VERSION = java.util.regex.Pattern.compile("1\\.[0-7]");

    /** The file is PDF 1.x: its header says 1.0 to 1.7, and no catalog /Version raises it beyond 1.7. */
    static Rule.Check header() {
        return (f, out) -> {
            if (f.header != null && !PDF1_HEADER.matcher(f.header).matches()) {
                out.fail(0, "The file header is \"" + clip(f.header) + "\", not %PDF-1.0 to %PDF-1.7 on a line of its own", "file header");
            } else if (f.catalogVersion != null && !PDF1_VERSION.matcher(f.catalogVersion).matches()) {
                out.fail(0, "The catalog /Version " + clip(f.catalogVersion) + " declares the file a later version than PDF 1.7", CAT + " /Version");
            }
        };
    }

    static Rule.Check unreadableContent() {
        return (f, out) -> {
            for (int i = 0; i < f.unreadablePages.size(); i++) {
                int p = f.unreadablePages.get(i);
                out.fail(p, "The page content could not be read to the end (" + clip(f.unreadable.get(i)) + "); it was not fully checked", "page " + p);
            }
        };
    }

    static Rule.Check marked() {
        return (f, out) -> {
            if (!f.markInfoMarked) out.fail(0, "The catalog has no MarkInfo dictionary with /Marked true", CAT + " /MarkInfo");
        };
    }

    static Rule.Check suspects() {
        return (f, out) -> {
            if (f.suspects) out.fail(0, "MarkInfo /Suspects is true", CAT + " /MarkInfo");
        };
    }

    static Rule.Check structTree() {
        return (f, out) -> {
            if (!f.hasStructTree) out.fail(0, "The catalog has no StructTreeRoot: the document is not tagged", CAT);
        };
    }

    static Rule.Check encryption() {
        return (f, out) -> {
            if (!f.encrypted) return;
            if (f.encryptP == null) out.fail(0, "26-001|The encryption dictionary has no /P entry", "encryption dictionary");
            else if ((f.encryptP & 512) == 0) out.fail(0, "The permissions (/P " + f.encryptP + ") forbid extracting content for accessibility", "encryption dictionary");
        };
    }

    // ---------------------------------------------------------------- metadata

    static Rule.Check pdfuaIdPresent() {
        return (f, out) -> {
            if (!f.metadataStream) return;
            if (!f.xmp.hasPart) out.fail(0, "The XMP metadata has no PDF/UA identification (pdfuaid:part)", CAT + " /Metadata");
        };
    }

    static Rule.Check pdfuaPart(String expected) {
        return (f, out) -> {
            if (f.xmp.hasPart && !expected.equals(f.xmp.part)) {
                out.fail(0, "pdfuaid:part is \"" + clip(f.xmp.part) + "\" instead of " + expected, CAT + " /Metadata");
            }
        };
    }

    static Rule.Check pdfuaPrefix(String property) {
        return (f, out) -> {
            String p;
            switch (property) {
                case "part": p = f.xmp.partPrefix; break;
                case "amd": p = f.xmp.amdPrefix; break;
                case "corr": p = f.xmp.corrPrefix; break;
                default: p = f.xmp.revPrefix; break;
            }
            if (p != null && !p.equals("pdfuaid")) {
                out.fail(0, "The PDF/UA property \"" + property + "\" uses the prefix \"" + p + "\" instead of \"pdfuaid\"", CAT + " /Metadata");
            }
        };
    }

    static Rule.Check pdfuaRev() {
        return (f, out) -> {
            if (!f.xmp.hasPart) return;
            if (f.xmp.rev == null || !FOUR_DIGITS.matcher(f.xmp.rev).matches()) {
                out.fail(0, f.xmp.rev == null ? "pdfuaid:rev is missing" : "pdfuaid:rev is \"" + clip(f.xmp.rev) + "\", not a four-digit year", CAT + " /Metadata");
            }
        };
    }

    static Rule.Check metadata() {
        return (f, out) -> {
            if (!f.metadataStream) out.fail(0, "The catalog has no /Metadata stream", CAT);
        };
    }

    static Rule.Check dcTitle(boolean nonEmpty) {
        return (f, out) -> {
            if (!f.metadataStream) return;
            if (!f.xmp.hasTitle) out.fail(0, "The XMP metadata has no dc:title", CAT + " /Metadata");
            else if (nonEmpty && (f.xmp.title == null || f.xmp.title.trim().isEmpty())) out.fail(0, "dc:title is empty", CAT + " /Metadata");
        };
    }

    static Rule.Check displayDocTitle() {
        return (f, out) -> {
            if (f.displayDocTitle == null) out.fail(0, "ViewerPreferences has no DisplayDocTitle entry", CAT + " /ViewerPreferences");
            else if (!f.displayDocTitle) out.fail(0, "07-002|ViewerPreferences /DisplayDocTitle is false", CAT + " /ViewerPreferences");
        };
    }

    // ---------------------------------------------------------------- optional content and embedded files

    static Rule.Check ocName(boolean onlyWithConfigs) {
        return (f, out) -> {
            if (onlyWithConfigs && !f.ocHasConfigs) return;
            for (Facts.OcConfig c : f.ocConfigs) {
                if (empty(c.name)) out.fail(0, (c.where.startsWith("default") ? "20-002|" : "20-001|") + "The optional content configuration has no non-empty /Name", c.where);
            }
        };
    }

    static Rule.Check ocAs() {
        return (f, out) -> {
            for (Facts.OcConfig c : f.ocConfigs) if (c.hasAS) out.fail(0, "The optional content configuration has an /AS entry", c.where);
        };
    }

    static Rule.Check embeddedFileNames() {
        return (f, out) -> {
            for (Facts.FileSpec s : f.fileSpecs) {
                if (s.hasEF && (empty(s.f) || empty(s.uf))) out.fail(s.page, "The embedded file's specification lacks a non-empty /F and /UF", s.where);
            }
        };
    }

    static Rule.Check embeddedFileDesc() {
        return (f, out) -> {
            for (Facts.FileSpec s : f.fileSpecs) if (s.inEmbeddedFiles && !s.hasDesc) out.fail(0, "The embedded file's specification has no /Desc", s.where);
        };
    }
}
