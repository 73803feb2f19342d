package tarvik.engine.edit;

import java.util.Set;

/** The standard structure types of PDF 1.x and the ones PDF 2.0 adds. */
final class StructTypes {
    private StructTypes() {}

    static final Set<String> PDF1 = Set.of(
            "Document", "Part", "Art", "Sect", "Div", "BlockQuote", "Caption", "TOC", "TOCI", "Index",
            "NonStruct", "Private", "P", "H", "H1", "H2", "H3", "H4", "H5", "H6", "L", "LI", "Lbl", "LBody",
            "Table", "TR", "TH", "TD", "THead", "TBody", "TFoot", "Span", "Quote", "Note", "Reference",
            "BibEntry", "Code", "Link", "Annot", "Ruby", "RB", "RT", "RP", "Warichu", "WT", "WP",
            "Figure", "Formula", "Form");

    static final Set<String> PDF2_ADDED = Set.of(
            "DocumentFragment", "Aside", "Title", "FENote", "Sub", "Em", "Strong", "Artifact");

    /** Is {@code tag} a standard type of a file of that version ({@code pdf2}: version 2.0 or later)? */
    static boolean isStandard(String tag, boolean pdf2) {
        return PDF1.contains(tag) || (pdf2 && PDF2_ADDED.contains(tag));
    }
}
