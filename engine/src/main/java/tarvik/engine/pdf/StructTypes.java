package tarvik.engine.pdf;

import java.util.HashSet;
import java.util.Set;
import java.util.regex.Pattern;

/**
 * The standard structure types: those of PDF 1.7 (the default namespace of
 * ISO 32000-1), those of the PDF 2.0 namespace (ISO 32000-2), and which of
 * them a file of each version may use without a role map.
 */
public final class StructTypes {
    private StructTypes() {}

    public static final String NS_PDF17 = "http://iso.org/pdf/ssn";
    public static final String NS_PDF20 = "http://iso.org/pdf2/ssn";
    public static final String NS_MATHML = "http://www.w3.org/1998/Math/MathML";

    /** The standard types of PDF 1.7. */
    public static final Set<String> PDF17 = Set.of(
            "Document", "Part", "Art", "Sect", "Div", "BlockQuote", "Caption", "TOC", "TOCI", "Index",
            "NonStruct", "Private", "P", "H", "H1", "H2", "H3", "H4", "H5", "H6", "L", "LI", "Lbl", "LBody",
            "Table", "TR", "TH", "TD", "THead", "TBody", "TFoot", "Span", "Quote", "Note", "Reference",
            "BibEntry", "Code", "Link", "Annot", "Ruby", "RB", "RT", "RP", "Warichu", "WT", "WP", "Figure",
            "Formula", "Form");

    /** The types of the PDF 2.0 namespace, numbered headings apart (any Hn, see {@link #isPdf20}). */
    public static final Set<String> PDF20 = Set.of(
            "Document", "DocumentFragment", "Part", "Sect", "Div", "Aside", "NonStruct", "P", "H", "Title",
            "FENote", "Sub", "Lbl", "Span", "Em", "Strong", "Link", "Annot", "Form", "Ruby", "RB", "RT", "RP",
            "Warichu", "WT", "WP", "L", "LI", "LBody", "Table", "TR", "TH", "TD", "THead", "TBody", "TFoot",
            "Caption", "Figure", "Formula", "Artifact");

    /** Every standard type of either namespace (H1–H6 as the numbered headings). */
    public static final Set<String> ALL;

    static {
        Set<String> all = new HashSet<>(PDF17);
        all.addAll(PDF20);
        ALL = Set.copyOf(all);
    }

    private static final Pattern NUMBERED_HEADING = Pattern.compile("H[1-9][0-9]*");

    /** A numbered heading H1, H2, … */
    public static boolean isNumberedHeading(String t) {
        return t != null && t.length() >= 2 && t.charAt(0) == 'H' && NUMBERED_HEADING.matcher(t).matches();
    }

    public static boolean isPdf17(String t) {
        return PDF17.contains(t);
    }

    /** A type of the PDF 2.0 namespace (Hn for any level). */
    public static boolean isPdf20(String t) {
        return PDF20.contains(t) || isNumberedHeading(t) && t.length() <= 4;
    }

    /** Is {@code tag} a standard type for a file of that version ({@code pdf2}: version 2.0 or later)? */
    public static boolean isStandard(String tag, boolean pdf2) {
        return PDF17.contains(tag) || (pdf2 && PDF20.contains(tag));
    }
}
