package tarvik.engine.validation;

import static tarvik.engine.validation.Rule.SOURCE_REQUIRED;
import static tarvik.engine.validation.Rule.TIER1_AUTO;
import static tarvik.engine.validation.Rule.TIER2_VISUAL;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import tarvik.engine.validation.Facts.ContentEvent.Kind;

/**
 * The rule tables of the three profiles. Each entry is data (clause, test, Matterhorn condition,
 * fix category, texts) plus the check that finds its failures.
 *
 * <p>Fix categories: "tier1_auto" is given only to rules whose every failure the automatic fix
 * repairs without changing how the pages render. Those are the catalog and metadata repairs:
 * PDF/UA identification in XMP (and its rev for PDF/UA-2), the XMP stream itself, dc:title,
 * ViewerPreferences/DisplayDocTitle, MarkInfo/Marked, MarkInfo/Suspects, /Tabs /S on pages with
 * annotations, the catalog /Lang (which also settles every rule that only asks that a language
 * be determinable), missing /P links of structure elements, Note IDs and names of optional content
 * configurations. See {@link Rules#TIER1_UA1} and its siblings for the lists.
 */
final class RuleBook {
    private RuleBook() {}

    static final String UA1 = "ua1", UA2 = "ua2", WCAG = "wcag22";

    private static final String LANG_FIX = "Set the document language (catalog /Lang), or give the element or its ancestors a /Lang.";
    private static final String LANG_WHY = "A screen reader picks its voice and pronunciation from the language; when none can be determined the text may be read out wrongly.";
    private static final String NEST_WHY = "Assistive technology relies on the standard nesting of structure elements to announce lists, tables and contents correctly.";
    private static final String NEST_FIX = "Restructure the tags in the reading-order or tag editor so that the element sits in, and holds, only the permitted element types.";
    private static final String TABLE_WHY = "Screen readers navigate tables cell by cell and announce headers from the table's structure; broken table structure makes the data unreadable.";
    private static final String TABLE_FIX = "Fix the table's tags in the table inspector: rows in TR, cells in TH/TD, row groups in THead/TBody/TFoot.";
    private static final String FONT_WHY = "Text is only reliably rendered and read out when the embedded font program matches what the document says about it.";
    private static final String FONT_FIX = "Re-export the PDF from its source application with fonts fully embedded and Unicode mappings included.";
    private static final String META_FIX = "Run Auto-Fix, or set it in the metadata editor.";

    static List<Rule> ua1() {
        List<Rule> l = new ArrayList<>();
        common17(l, UA1);
        return Collections.unmodifiableList(l);
    }

    static List<Rule> wcag() {
        List<Rule> l = new ArrayList<>();
        common17(l, WCAG);
        String p = WCAG;
        l.add(new Rule(p, "1.3.1", 1, "", SOURCE_REQUIRED, "Repeated characters used for layout",
                "Runs of the same character (such as dot leaders) are read out one by one and obscure the text.",
                "Replace the repeated characters with proper spacing or tab stops in the source, or mark the leaders as artifacts.",
                WcagChecks.repeatedCharacters(false)));
        l.add(new Rule(p, "1.3.1", 2, "", SOURCE_REQUIRED, "Repeated spaces used for layout",
                "Several spaces in a row are used to position text; assistive technology may misread the layout.",
                "Lay the text out with real columns or tables in the source document.", WcagChecks.repeatedCharacters(true)));
        l.add(new Rule(p, "1.3.4", 1, "", SOURCE_REQUIRED, "Pages with mixed orientation",
                "Content should not be locked to one orientation; pages turned differently from the rest are hard to follow.",
                "Give all pages the same orientation in the source document unless the content requires otherwise.", WcagChecks.orientation()));
        l.add(new Rule(p, "1.4.3", 1, "", SOURCE_REQUIRED, "Text contrast too low",
                "Text needs a contrast of at least 4.5:1 with its background (3:1 for large text) to be readable by people with low vision.",
                "Darken the text or lighten the background in the source document.", ContentChecks.events(Kind.LOW_CONTRAST, "The text contrast is below the required ratio")));
        l.add(new Rule(p, "1.4.4", 1, "", SOURCE_REQUIRED, "Text too small",
                "Text smaller than 4.5 pt cannot be enlarged to a readable size without assistive technology.",
                "Use a larger font size in the source document.", ContentChecks.events(Kind.SMALL_TEXT, "The text is smaller than 4.5 pt")));
        l.add(new Rule(p, "1.4.10", 1, "", TIER2_VISUAL, "Figure without bounding box",
                "A figure should state its area on the page (BBox) so that it can be shown enlarged or reflowed.",
                "Add a BBox layout attribute to the Figure element.", WcagChecks.figureBBox()));
        l.add(new Rule(p, "2.4.9", 1, "", TIER2_VISUAL, "Link purpose not described",
                "A link whose only description is a bare web address, or nothing at all, does not tell the user where it leads.",
                "Give the link meaningful text, a /Contents description or /Alt on its Link element.", WcagChecks.linkPurpose()));
        l.add(new Rule(p, "4.1.2", 16, "", TIER2_VISUAL, "Empty paragraph element",
                "A P element without any content is announced as an empty paragraph.", "Remove the empty P element or move content into it.", WcagChecks.redundant("P", false)));
        l.add(new Rule(p, "4.1.2", 17, "", TIER2_VISUAL, "Empty span element",
                "A Span element without any content only adds noise to the structure.", "Remove the empty Span element.", WcagChecks.redundant("Span", false)));
        l.add(new Rule(p, "4.1.2", 18, "", TIER2_VISUAL, "Empty heading element",
                "An H element without content is announced as a heading with nothing in it.", "Remove the empty heading or give it its text.", WcagChecks.redundant("H", false)));
        l.add(new Rule(p, "4.1.2", 19, "", TIER2_VISUAL, "Empty numbered heading",
                "A numbered heading without content is announced as a heading with nothing in it.", "Remove the empty heading or give it its text.", WcagChecks.redundant("H", true)));
        l.add(new Rule(p, "4.1.2", 29, "", TIER2_VISUAL, "Table of contents entry without text",
                "A TOCI element with no text gives the user nothing to choose.", "Put the entry's text inside the TOCI element.", WcagChecks.tociText()));
        return Collections.unmodifiableList(l);
    }

    /** The rules that PDF/UA-1 and the WCAG profile share (ISO 14289-1 clauses). */
    private static void common17(List<Rule> l, String p) {
        boolean ua1 = p.equals(UA1);
        if (ua1) {
            l.add(new Rule(p, "5", 1, "06-002", TIER1_AUTO, "PDF/UA identification missing",
                    "Without the PDF/UA identification in its metadata the file does not claim conformance, and checkers and readers cannot rely on it.",
                    "Run Auto-Fix to add the PDF/UA identification (pdfuaid:part 1) to the XMP metadata.", DocumentChecks.pdfuaIdPresent()));
            l.add(new Rule(p, "5", 2, "06-002", TIER1_AUTO, "Wrong PDF/UA part",
                    "The metadata claims a PDF/UA part other than 1.", "Run Auto-Fix, or set pdfuaid:part to 1 in the metadata editor.", DocumentChecks.pdfuaPart("1")));
            l.add(new Rule(p, "5", 3, "", TIER1_AUTO, "PDF/UA part property with a wrong prefix",
                    "The PDF/UA identification must use the pdfuaid prefix so that readers find it.", "Write the property as pdfuaid:part.", DocumentChecks.pdfuaPrefix("part")));
            l.add(new Rule(p, "5", 4, "", TIER1_AUTO, "PDF/UA amd property with a wrong prefix",
                    "The PDF/UA identification must use the pdfuaid prefix.", "Run Auto-Fix to rewrite the identification.", DocumentChecks.pdfuaPrefix("amd")));
            l.add(new Rule(p, "5", 5, "", TIER1_AUTO, "PDF/UA corr property with a wrong prefix",
                    "The PDF/UA identification must use the pdfuaid prefix.", "Run Auto-Fix to rewrite the identification.", DocumentChecks.pdfuaPrefix("corr")));
            l.add(new Rule(p, "6.1", 1, "", SOURCE_REQUIRED, "File header not PDF 1.0–1.7",
                    "A PDF/UA-1 file is a PDF 1.x file whose first line says so.", "Save the file as PDF 1.7 (or earlier) from the source application.", DocumentChecks.header()));
        }
        l.add(new Rule(p, "6.1", 2, "", SOURCE_REQUIRED, "Page content cannot be read",
                "Part of a page's content could not be read, so it could not be checked and assistive technology may not be able to read it either.",
                "Repair the file or export it again from the source application.", DocumentChecks.unreadableContent()));
        l.add(new Rule(p, "6.2", 1, "", TIER1_AUTO, "Document not marked as tagged",
                "Readers look at MarkInfo /Marked to decide whether to use the tags at all.", "Run Auto-Fix to set MarkInfo /Marked true.", DocumentChecks.marked()));
        l.add(new Rule(p, "7.1", 1, "01-003", TIER2_VISUAL, "Artifact inside tagged content",
                "Content marked as an artifact is nested in tagged content, so it is unclear whether it is read out.", "Move the artifact out of the tagged content sequence.",
                ContentChecks.events(Kind.ARTIFACT_IN_TAGGED, "An artifact is nested inside tagged content")));
        l.add(new Rule(p, "7.1", 2, "01-004", TIER2_VISUAL, "Tagged content inside an artifact",
                "Tagged content nested inside an artifact is skipped by assistive technology.", "Move the tagged content out of the artifact.",
                ContentChecks.events(Kind.TAGGED_IN_ARTIFACT, "Tagged content is nested inside an artifact")));
        l.add(new Rule(p, "7.1", 3, "01-005", TIER2_VISUAL, "Untagged content",
                "Content that is neither tagged nor marked as an artifact is invisible to the structure: screen readers skip it or read it out of order.",
                "Tag the content in the reading order, or mark decoration such as running headers and page numbers as /Artifact.",
                ContentChecks.events(Kind.UNTAGGED, "Content is neither tagged nor marked as an artifact")));
        l.add(new Rule(p, "7.1", 4, "01-007", TIER1_AUTO, "Document flagged as suspect",
                "MarkInfo /Suspects true says the tags may be unreliable.", "Run Auto-Fix to clear /Suspects after checking the tags.", DocumentChecks.suspects()));
        l.add(new Rule(p, "7.1", 5, "02-001", TIER2_VISUAL, "Non-standard tag without role mapping",
                "Assistive technology only understands standard structure types; a custom type must be role-mapped to one.",
                "Map the custom type to a standard type in the role map, or retag the element.", StructureChecks.unmapped()));
        l.add(new Rule(p, "7.1", 6, "02-003", TIER2_VISUAL, "Circular role mapping",
                "The role map sends a type round in a circle, so it never reaches a standard type.", "Break the cycle in the role map.", StructureChecks.circular()));
        l.add(new Rule(p, "7.1", 7, "02-004", TIER2_VISUAL, "Standard tag remapped",
                "A standard structure type is given another meaning in the role map, which confuses assistive technology.", "Remove the role map entry for the standard type.", StructureChecks.remapped()));
        l.add(new Rule(p, "7.1", 8, "06-001", TIER1_AUTO, "XMP metadata missing",
                "The document has no XMP metadata stream, where its title and PDF/UA identification belong.", "Run Auto-Fix to add an XMP metadata stream.", DocumentChecks.metadata()));
        l.add(new Rule(p, "7.1", 9, "06-003", TIER1_AUTO, "Document title missing from metadata",
                "Screen readers announce the document by its title (dc:title in the XMP metadata).", META_FIX, DocumentChecks.dcTitle(!ua1)));
        l.add(new Rule(p, "7.1", 10, "07-001", TIER1_AUTO, "Title not shown in the window",
                "ViewerPreferences /DisplayDocTitle must be true so that viewers show the title instead of the file name.", "Run Auto-Fix to set DisplayDocTitle.", DocumentChecks.displayDocTitle()));
        l.add(new Rule(p, "7.1", 11, "", TIER2_VISUAL, "Document not tagged",
                "Without a structure tree assistive technology has no reading order or semantics.", "Tag the document (for example with the auto-tag action) and review the result.", DocumentChecks.structTree()));
        l.add(new Rule(p, "7.1", 12, "", TIER1_AUTO, "Structure element without parent entry",
                "Every structure element must point to its parent (/P) so that the tree can be walked both ways.", "Run Auto-Fix to restore the /P entries.", StructureChecks.parentEntry()));
        l.add(new Rule(p, "7.2", 2, "11-003", TIER1_AUTO, "Language of bookmarks unknown",
                LANG_WHY, "Set the document language (catalog /Lang).", LanguageChecks.outlineLang()));
        l.add(new Rule(p, "7.2", 3, "09-004", TIER2_VISUAL, "Table holds a disallowed element", TABLE_WHY, TABLE_FIX, NestingChecks.kidsOnly("Table", "TR", "THead", "TBody", "TFoot", "Caption")));
        l.add(new Rule(p, "7.2", 4, "09-004", TIER2_VISUAL, "TR outside a table", TABLE_WHY, TABLE_FIX, NestingChecks.parentOnly("TR", "Table", "THead", "TBody", "TFoot")));
        l.add(new Rule(p, "7.2", 5, "09-004", TIER2_VISUAL, "THead outside a table", TABLE_WHY, TABLE_FIX, NestingChecks.parentOnly("THead", "Table")));
        l.add(new Rule(p, "7.2", 6, "09-004", TIER2_VISUAL, "TBody outside a table", TABLE_WHY, TABLE_FIX, NestingChecks.parentOnly("TBody", "Table")));
        l.add(new Rule(p, "7.2", 7, "09-004", TIER2_VISUAL, "TFoot outside a table", TABLE_WHY, TABLE_FIX, NestingChecks.parentOnly("TFoot", "Table")));
        l.add(new Rule(p, "7.2", 8, "09-004", TIER2_VISUAL, "TH outside a table row", TABLE_WHY, TABLE_FIX, NestingChecks.parentOnly("TH", "TR")));
        l.add(new Rule(p, "7.2", 9, "09-004", TIER2_VISUAL, "TD outside a table row", TABLE_WHY, TABLE_FIX, NestingChecks.parentOnly("TD", "TR")));
        l.add(new Rule(p, "7.2", 10, "09-004", TIER2_VISUAL, "Table row holds something other than cells", TABLE_WHY, TABLE_FIX, NestingChecks.kidsOnly("TR", "TH", "TD")));
        l.add(new Rule(p, "7.2", 11, "09-004", TIER2_VISUAL, "Table with several THead", TABLE_WHY, TABLE_FIX, NestingChecks.atMostKids("Table", "THead", 1)));
        l.add(new Rule(p, "7.2", 12, "09-004", TIER2_VISUAL, "Table with several TFoot", TABLE_WHY, TABLE_FIX, NestingChecks.atMostKids("Table", "TFoot", 1)));
        l.add(new Rule(p, "7.2", 13, "09-004", TIER2_VISUAL, "TFoot without TBody", TABLE_WHY, TABLE_FIX, TableChecks.needsBodyWith("TFoot")));
        l.add(new Rule(p, "7.2", 14, "09-004", TIER2_VISUAL, "THead without TBody", TABLE_WHY, TABLE_FIX, TableChecks.needsBodyWith("THead")));
        l.add(new Rule(p, "7.2", 15, "09-004", TIER2_VISUAL, "Overlapping table cells", TABLE_WHY, "Correct the RowSpan and ColSpan attributes in the table inspector.", TableChecks.tableIntersection()));
        l.add(new Rule(p, "7.2", 16, "09-004", TIER2_VISUAL, "Table caption in the middle", TABLE_WHY, "Move the Caption to be the table's first or last child.", NestingChecks.captionInMiddle("Table")));
        l.add(new Rule(p, "7.2", 17, "09-005", TIER2_VISUAL, "List item outside a list", NEST_WHY, "Put LI elements inside an L element.", NestingChecks.parentOnly("LI", "L")));
        l.add(new Rule(p, "7.2", 18, "09-005", TIER2_VISUAL, "List body outside a list item", NEST_WHY, "Put LBody elements inside an LI element.", NestingChecks.parentOnly("LBody", "LI")));
        l.add(new Rule(p, "7.2", 19, "09-005", TIER2_VISUAL, "List holds a disallowed element", NEST_WHY, "An L may only hold L, LI and Caption.", NestingChecks.kidsOnly("L", "L", "LI", "Caption")));
        l.add(new Rule(p, "7.2", 20, "09-005", TIER2_VISUAL, "List item holds a disallowed element", NEST_WHY, "An LI may only hold Lbl and LBody.", NestingChecks.kidsOnly("LI", "Lbl", "LBody")));
        l.add(new Rule(p, "7.2", 21, "11-002", TIER1_AUTO, "Language of ActualText unknown", LANG_WHY, LANG_FIX, LanguageChecks.elemTextLang("ActualText")));
        l.add(new Rule(p, "7.2", 22, "11-002", TIER1_AUTO, "Language of alternative text unknown", LANG_WHY, LANG_FIX, LanguageChecks.elemTextLang("Alt")));
        l.add(new Rule(p, "7.2", 23, "11-002", TIER1_AUTO, "Language of expansion text unknown", LANG_WHY, LANG_FIX, LanguageChecks.elemTextLang("E")));
        l.add(new Rule(p, "7.2", 24, "11-004", TIER1_AUTO, "Language of annotation text unknown", LANG_WHY, LANG_FIX, LanguageChecks.annotContentsLang()));
        l.add(new Rule(p, "7.2", 25, "11-005", TIER1_AUTO, "Language of form field tooltip unknown", LANG_WHY, LANG_FIX, LanguageChecks.fieldTuLang()));
        l.add(new Rule(p, "7.2", 26, "09-006", TIER2_VISUAL, "TOC entry outside a TOC", NEST_WHY, "Put TOCI elements inside a TOC element.", NestingChecks.parentOnly("TOCI", "TOC")));
        l.add(new Rule(p, "7.2", 27, "09-006", TIER2_VISUAL, "TOC holds a disallowed element", NEST_WHY, "A TOC may only hold TOC, TOCI and Caption.", NestingChecks.kidsOnly("TOC", "TOC", "TOCI", "Caption")));
        l.add(new Rule(p, "7.2", 28, "09-006", TIER2_VISUAL, "TOC caption not first", NEST_WHY, "Make the Caption the TOC's first child.", NestingChecks.captionNotFirst("TOC")));
        l.add(new Rule(p, "7.2", 29, "", TIER2_VISUAL, "Invalid language tag",
                "A /Lang value must be a language tag such as \"en-US\"; anything else gives assistive technology no usable language.",
                "Correct the /Lang value in the metadata editor or on the element.", LanguageChecks.langSyntax()));
        l.add(new Rule(p, "7.2", 30, "11-002", TIER1_AUTO, "Language of Span ActualText unknown", LANG_WHY, LANG_FIX, ContentChecks.events(Kind.SPAN_LANG_ACTUAL, "The language of the Span's ActualText cannot be determined")));
        l.add(new Rule(p, "7.2", 31, "11-002", TIER1_AUTO, "Language of Span alternative text unknown", LANG_WHY, LANG_FIX, ContentChecks.events(Kind.SPAN_LANG_ALT, "The language of the Span's Alt cannot be determined")));
        l.add(new Rule(p, "7.2", 32, "11-002", TIER1_AUTO, "Language of Span expansion text unknown", LANG_WHY, LANG_FIX, ContentChecks.events(Kind.SPAN_LANG_E, "The language of the Span's E text cannot be determined")));
        l.add(new Rule(p, "7.2", 33, "11-006", TIER1_AUTO, "Language of metadata unknown", LANG_WHY, "Set the document language (catalog /Lang).", LanguageChecks.metadataLang()));
        l.add(new Rule(p, "7.2", 34, "11-001", TIER1_AUTO, "Language of page text unknown", LANG_WHY, LANG_FIX,
                ContentChecks.events(Kind.TEXT_NO_LANG, "The language of the text cannot be determined")));
        l.add(new Rule(p, "7.2", 36, "09-004", TIER2_VISUAL, "THead holds something other than rows", TABLE_WHY, TABLE_FIX, NestingChecks.kidsOnly("THead", "TR")));
        l.add(new Rule(p, "7.2", 37, "09-004", TIER2_VISUAL, "TBody holds something other than rows", TABLE_WHY, TABLE_FIX, NestingChecks.kidsOnly("TBody", "TR")));
        l.add(new Rule(p, "7.2", 38, "09-004", TIER2_VISUAL, "TFoot holds something other than rows", TABLE_WHY, TABLE_FIX, NestingChecks.kidsOnly("TFoot", "TR")));
        l.add(new Rule(p, "7.2", 39, "09-004", TIER2_VISUAL, "Table with several captions", TABLE_WHY, TABLE_FIX, NestingChecks.atMostKids("Table", "Caption", 1)));
        l.add(new Rule(p, "7.2", 40, "09-005", TIER2_VISUAL, "List caption not first", NEST_WHY, "Make the Caption the list's first child.", NestingChecks.captionNotFirst("L")));
        l.add(new Rule(p, "7.2", 41, "09-004", TIER2_VISUAL, "Table columns of unequal length", TABLE_WHY, "Correct the RowSpan attributes so that every column has the same number of rows.", TableChecks.tableRowSpans(false)));
        l.add(new Rule(p, "7.2", 42, "09-004", TIER2_VISUAL, "Table rows of unequal length (spans)", TABLE_WHY, "Correct the RowSpan and ColSpan attributes so that every row covers the same number of columns.", TableChecks.tableRowWidths(false)));
        l.add(new Rule(p, "7.2", 43, "09-004", TIER2_VISUAL, "Table rows of unequal length", TABLE_WHY, "Add the missing cells, or correct the ColSpan of the row's cells, so that every row has the same number of columns.", TableChecks.tableRowWidths(true)));
        l.add(new Rule(p, "7.3", 1, "13-004", TIER2_VISUAL, "Figure without alternative text",
                "A screen reader can only describe an image through its alternative text; without it the figure is silent or announced as \"graphic\".",
                "Write alternative text for the figure in the alt-text drawer, or mark a decorative image as an artifact.", StructureChecks.altOrActual("Figure", true)));
        if (ua1) {
            l.add(new Rule(p, "7.4.2", 1, "14-003", TIER2_VISUAL, "Heading levels out of order",
                    "Users navigate by heading level; the first heading must be H1 and levels must not be skipped going down.",
                    "Retag the headings so that they start at H1 and descend one level at a time.", HeadingChecks.headingOrder()));
        }
        l.add(new Rule(p, "7.4.4", 1, "14-006", TIER2_VISUAL, "Several H headings in one element",
                "In a strongly structured document each section holds one H heading.", "Split the section so that each holds one H.", HeadingChecks.oneHPerNode()));
        l.add(new Rule(p, "7.4.4", 2, "14-007", TIER2_VISUAL, "H mixed with numbered headings",
                "A document uses either H or H1–H6 headings, not both.", "Retag the headings consistently.", HeadingChecks.mixedHeadings(true)));
        l.add(new Rule(p, "7.4.4", 3, "14-007", TIER2_VISUAL, "Numbered headings mixed with H",
                "A document uses either H or H1–H6 headings, not both.", "Retag the headings consistently.", HeadingChecks.mixedHeadings(false)));
        l.add(new Rule(p, "7.5", 1, "15-003", TIER2_VISUAL, "Table header cells without scope",
                "Without Scope (or Headers/IDs) a screen reader cannot tell which header belongs to a data cell.",
                "Set the Scope of the header cells (Column, Row or Both) in the table inspector.", TableChecks.tableHeaders(false)));
        l.add(new Rule(p, "7.5", 2, "15-003", TIER2_VISUAL, "Table cells name unknown headers",
                "A cell's Headers attribute names header ids that do not exist, so the association is lost.",
                "Correct the Headers attribute or the IDs of the header cells.", TableChecks.tableHeaders(true)));
        l.add(new Rule(p, "7.7", 1, "17-002", TIER2_VISUAL, "Formula without alternative text",
                "Mathematical expressions must carry alternative text or ActualText to be spoken.", "Add alternative text to the Formula element.", StructureChecks.altOrActual("Formula", true)));
        l.add(new Rule(p, "7.9", 1, "19-003", TIER1_AUTO, "Note without ID",
                "Notes are referenced by their ID; a Note without one cannot be linked to its reference.", "Run Auto-Fix to give the Note a unique /ID.", StructureChecks.noteId()));
        l.add(new Rule(p, "7.9", 2, "19-004", TIER1_AUTO, "Duplicate Note ID",
                "Two notes share an ID, so references to them are ambiguous.", "Run Auto-Fix to give every Note its own /ID.", StructureChecks.noteIdUnique()));
        l.add(new Rule(p, "7.10", 1, "20-001", TIER1_AUTO, "Optional content configuration without name",
                "Users choose layers by their configuration name; an unnamed configuration cannot be identified.", "Run Auto-Fix to name the configurations.", DocumentChecks.ocName(false)));
        l.add(new Rule(p, "7.10", 2, "20-003", TIER2_VISUAL, "Optional content configuration with AS",
                "Automatic state changes (/AS) can hide content from assistive technology.", "Remove the /AS entry from the configuration.", DocumentChecks.ocAs()));
        l.add(new Rule(p, "7.11", 1, "21-001", TIER2_VISUAL, "Embedded file without names",
                "An embedded file needs both /F and /UF names so that users can identify it.", "Give the file specification /F and /UF entries.", DocumentChecks.embeddedFileNames()));
        l.add(new Rule(p, "7.15", 1, "25-001", SOURCE_REQUIRED, "Dynamic XFA form",
                "Dynamic XFA forms are not accessible through the PDF structure.", "Convert the form to a static AcroForm in the source application.", FormChecks.xfaDynamic()));
        l.add(new Rule(p, "7.16", 1, "26-002", SOURCE_REQUIRED, "Encryption blocks assistive technology",
                "The permissions must allow content extraction for accessibility (bit 10 of /P), or assistive technology may be refused the text.",
                "Save the file without that restriction from the application that secured it.", DocumentChecks.encryption()));
        l.add(new Rule(p, "7.18.1", 1, "28-002", TIER2_VISUAL, "Annotation not in an Annot element",
                "Annotations other than links, widgets and printer marks must be tagged in an Annot element to be found in reading order.",
                "Tag the annotation in an Annot structure element.", AnnotationChecks.annotInAnnotTag()));
        l.add(new Rule(p, "7.18.1", 2, "28-004", TIER2_VISUAL, "Annotation without description",
                "An annotation needs /Contents or alternative text on its element so that its purpose can be announced.",
                "Add a /Contents description to the annotation.", AnnotationChecks.annotDescription(!ua1)));
        l.add(new Rule(p, "7.18.1", 3, "28-005", TIER2_VISUAL, "Form field without description",
                "A form field needs a tooltip (/TU) or alternative text so that users know what to enter.", "Add a tooltip to the field in the forms tab.", FormChecks.widgetDescription()));
        l.add(new Rule(p, "7.18.2", 1, "28-007", TIER2_VISUAL, "TrapNet annotation",
                "TrapNet annotations are not allowed in an accessible document.", "Remove the TrapNet annotation.", AnnotationChecks.annotSubtype("TrapNet", true, "A TrapNet annotation is present")));
        l.add(new Rule(p, "7.18.3", 1, "28-008", TIER1_AUTO, "Tab order not set to structure",
                "On pages with annotations the tab order (/Tabs) must follow the structure (S) so that keyboard users meet fields in reading order.",
                "Run Auto-Fix to set /Tabs /S on the page.", AnnotationChecks.tabs("S")));
        l.add(new Rule(p, "7.18.4", 1, "28-010", TIER2_VISUAL, "Widget not in a Form element",
                "Form field widgets must be tagged in Form elements to be reachable in reading order.", "Tag the widget in a Form element in the forms tab.",
                AnnotationChecks.annotParent("Widget", true, "Form")));
        l.add(new Rule(p, "7.18.4", 2, "", TIER2_VISUAL, "Form element with wrong content",
                "A Form element without a Role attribute must hold exactly the reference to its widget annotation.", "Restructure the Form element so that it holds only its widget.", FormChecks.formElement()));
        l.add(new Rule(p, "7.18.5", 1, "28-011", TIER2_VISUAL, "Link not in a Link element",
                "Link annotations must be tagged in Link elements together with their text.", "Tag the link in a Link element.",
                ua1 ? AnnotationChecks.annotParent("Link", true, "Link") : AnnotationChecks.annotParent("Link", true, "Link", "Reference")));
        if (ua1) {
            l.add(new Rule(p, "7.18.5", 2, "28-012", TIER2_VISUAL, "Link without description",
                    "A link needs a /Contents description of its target.", "Add a /Contents description to the link.", AnnotationChecks.linkContents()));
        }
        l.add(new Rule(p, "7.18.6.2", 1, "28-014", TIER2_VISUAL, "Media clip without content type",
                "Media clips must state their content type (/CT) so that players can handle them.", "Add /CT to the media clip data.", AnnotationChecks.mediaClip(true)));
        l.add(new Rule(p, "7.18.6.2", 2, "28-015", TIER2_VISUAL, "Media clip without alternative text",
                "Media clips need alternative text (/Alt) for users who cannot play them.", "Add /Alt to the media clip data.", AnnotationChecks.mediaClip(false)));
        if (ua1) {
            l.add(new Rule(p, "7.18.7", 1, "28-016", TIER2_VISUAL, "File attachment without file names",
                    "The file of a file attachment annotation must be named (/F and /UF) like every embedded file.", "Give the attachment's file specification /F and /UF entries.",
                    AnnotationChecks.fileAttachmentNames()));
        }
        l.add(new Rule(p, "7.18.8", 1, "28-017", TIER2_VISUAL, "Printer mark in the structure tree",
                "Printer marks are not content and must not be tagged.", "Remove the PrinterMark annotation from the structure tree.", AnnotationChecks.printerMarkNotTagged()));
        l.add(new Rule(p, "7.20", 1, "30-001", SOURCE_REQUIRED, "Reference XObject used",
                "Reference XObjects pull content from other files, which assistive technology cannot follow.", "Re-export the document with the referenced content included.", ContentChecks.referenceXObject()));
        l.add(new Rule(p, "7.20", 2, "30-002", TIER2_VISUAL, "Tagged form XObject drawn more than once",
                "A form XObject whose content is tagged can belong to only one place in the structure; drawing it again duplicates or loses content.",
                "Mark the repeated drawings as artifacts or make a separate copy for each use.", ContentChecks.formXObjectReuse()));
        l.add(new Rule(p, "7.21.3.1", 1, "31-001", SOURCE_REQUIRED, "CID font and CMap disagree", FONT_WHY, FONT_FIX, FontChecks.cidSystemInfo()));
        l.add(new Rule(p, "7.21.3.2", 1, "31-005", SOURCE_REQUIRED, "CIDToGIDMap missing", FONT_WHY, FONT_FIX, FontChecks.cidToGidMap()));
        l.add(new Rule(p, "7.21.3.3", 1, "31-006", SOURCE_REQUIRED, "CMap not embedded", FONT_WHY, FONT_FIX, FontChecks.cmapEmbedded()));
        l.add(new Rule(p, "7.21.3.3", 2, "31-007", SOURCE_REQUIRED, "CMap writing mode inconsistent", FONT_WHY, FONT_FIX, FontChecks.cmapWMode()));
        l.add(new Rule(p, "7.21.3.3", 3, "31-008", SOURCE_REQUIRED, "CMap uses a non-standard CMap", FONT_WHY, FONT_FIX, FontChecks.cmapUsesOther()));
        l.add(new Rule(p, "7.21.4.1", 1, "31-009", SOURCE_REQUIRED, "Font not embedded", FONT_WHY, FONT_FIX, FontChecks.fontEmbedded()));
        l.add(new Rule(p, "7.21.4.1", 2, "31-011", SOURCE_REQUIRED, "Glyph missing from embedded font", FONT_WHY, FONT_FIX, FontChecks.glyphs("missing", "The embedded font program has no glyph for a character the text uses")));
        if (ua1) {
            l.add(new Rule(p, "7.21.4.2", 1, "31-012", SOURCE_REQUIRED, "Type 1 CharSet incomplete", FONT_WHY, FONT_FIX, FontChecks.type1CharSet()));
            l.add(new Rule(p, "7.21.4.2", 2, "31-014", SOURCE_REQUIRED, "CIDSet incomplete", FONT_WHY, FONT_FIX, FontChecks.cidSet()));
        }
        l.add(new Rule(p, "7.21.5", 1, "31-016", SOURCE_REQUIRED, "Glyph widths inconsistent", FONT_WHY, FONT_FIX, FontChecks.glyphs("width", "The glyph width in the font dictionary differs from the font program")));
        l.add(new Rule(p, "7.21.6", 1, "31-017", SOURCE_REQUIRED, "TrueType font without Unicode cmap", FONT_WHY, FONT_FIX, FontChecks.ttNonSymbolicCmap(false)));
        l.add(new Rule(p, "7.21.6", 2, "31-021", SOURCE_REQUIRED, "TrueType font with unsuitable encoding", FONT_WHY, FONT_FIX, FontChecks.ttNonSymbolicEncoding()));
        l.add(new Rule(p, "7.21.6", 3, "31-024", SOURCE_REQUIRED, "Symbolic TrueType font with an encoding", FONT_WHY, FONT_FIX, FontChecks.ttSymbolicNoEncoding()));
        l.add(new Rule(p, "7.21.6", 4, "31-026", SOURCE_REQUIRED, "Symbolic TrueType font with ambiguous cmap", FONT_WHY, FONT_FIX, FontChecks.ttSymbolicCmap(false)));
        l.add(new Rule(p, "7.21.7", 1, "31-027", SOURCE_REQUIRED, "Characters without Unicode mapping",
                "Text whose characters cannot be mapped to Unicode cannot be read out, searched or copied.", FONT_FIX,
                FontChecks.glyphs("nounicode", "A character code has no Unicode mapping")));
        l.add(new Rule(p, "7.21.7", 2, "31-028", SOURCE_REQUIRED, "Invalid Unicode mapping",
                "The ToUnicode map gives U+0000, U+FEFF or U+FFFE, which carry no text.", FONT_FIX, FontChecks.glyphs("badunicode", "The ToUnicode map gives an invalid value")));
        l.add(new Rule(p, "7.21.8", 1, "31-030", SOURCE_REQUIRED, ".notdef glyph used",
                "The text draws the .notdef glyph, which has no meaning and is rendered as a blank or box.", FONT_FIX, FontChecks.glyphs("notdef", "The text uses the .notdef glyph")));
    }

    static List<Rule> ua2() {
        String p = UA2;
        List<Rule> l = new ArrayList<>();
        l.add(new Rule(p, "5", 1, "06-002", TIER1_AUTO, "PDF/UA identification missing",
                "Without the PDF/UA identification in its metadata the file does not claim conformance.", "Run Auto-Fix to add pdfuaid:part 2 and pdfuaid:rev to the XMP metadata.", DocumentChecks.pdfuaIdPresent()));
        l.add(new Rule(p, "5", 2, "06-002", TIER1_AUTO, "Wrong PDF/UA part", "The metadata claims a PDF/UA part other than 2.", "Run Auto-Fix, or set pdfuaid:part to 2 in the metadata editor.", DocumentChecks.pdfuaPart("2")));
        l.add(new Rule(p, "5", 3, "", TIER1_AUTO, "PDF/UA part property with a wrong prefix", "The PDF/UA identification must use the pdfuaid prefix.", "Run Auto-Fix to rewrite the identification.", DocumentChecks.pdfuaPrefix("part")));
        l.add(new Rule(p, "5", 4, "", TIER1_AUTO, "PDF/UA rev property with a wrong prefix", "The PDF/UA identification must use the pdfuaid prefix.", "Run Auto-Fix to rewrite the identification.", DocumentChecks.pdfuaPrefix("rev")));
        l.add(new Rule(p, "5", 5, "", TIER1_AUTO, "PDF/UA revision missing or malformed", "pdfuaid:rev must give the four-digit year of the PDF/UA-2 revision.", "Run Auto-Fix to write pdfuaid:rev.", DocumentChecks.pdfuaRev()));
        l.add(new Rule(p, "6.1", 2, "", SOURCE_REQUIRED, "Page content cannot be read",
                "Part of a page's content could not be read, so it could not be checked and assistive technology may not be able to read it either.",
                "Repair the file or export it again from the source application.", DocumentChecks.unreadableContent()));
        l.add(new Rule(p, "6.2", 1, "", TIER1_AUTO, "Document not marked as tagged", "Readers look at MarkInfo /Marked to decide whether to use the tags.", "Run Auto-Fix to set MarkInfo /Marked true.", DocumentChecks.marked()));
        l.add(new Rule(p, "8.2.1", 1, "", TIER2_VISUAL, "Document not tagged", "Without a structure tree assistive technology has no reading order or semantics.", "Tag the document and review the result.", DocumentChecks.structTree()));
        l.add(new Rule(p, "8.2.1", 2, "", TIER1_AUTO, "Structure element without parent entry", "Every structure element must point to its parent (/P).", "Run Auto-Fix to restore the /P entries.", StructureChecks.parentEntry()));
        l.add(new Rule(p, "8.2.2", 1, "01-005", TIER2_VISUAL, "Untagged content",
                "Content that is neither tagged nor an artifact is skipped or misplaced by assistive technology.", "Tag the content, or mark decoration as /Artifact.",
                ContentChecks.events(Kind.UNTAGGED, "Content is neither tagged nor marked as an artifact")));
        l.add(new Rule(p, "8.2.4", 1, "02-001", TIER2_VISUAL, "Structure type outside the standard namespaces",
                "Every element must belong, directly or through role mapping, to the PDF 1.7, PDF 2.0 or MathML namespace.", "Role-map the custom type to a standard type.", StructureChecks.unmapped()));
        l.add(new Rule(p, "8.2.4", 2, "02-003", TIER2_VISUAL, "Circular role mapping", "The role mapping never reaches a standard type.", "Break the cycle in the role map.", StructureChecks.circular()));
        l.add(new Rule(p, "8.2.4", 3, "", TIER2_VISUAL, "Role mapping within one namespace",
                "Within an explicitly given namespace, types must not be mapped to other types of the same namespace.", "Map the type to a type of a standard namespace.", StructureChecks.sameNamespaceMap()));
        l.add(new Rule(p, "8.2.4", 4, "02-004", TIER2_VISUAL, "Standard type remapped", "A standard structure type is given another meaning through role mapping.", "Remove the mapping of the standard type.", StructureChecks.remapped()));
        l.add(new Rule(p, "8.2.5.2", 1, "", TIER2_VISUAL, "Structure tree root without a single Document",
                "The structure tree must have exactly one Document element at its top.", "Wrap the top-level elements in one Document element.", StructureChecks.rootDocument()));
        l.add(new Rule(p, "8.2.5.2", 2, "", TIER2_VISUAL, "Document element not in the PDF 2.0 namespace",
                "The top Document element must be in the PDF 2.0 namespace.", "Put the Document element in the PDF 2.0 namespace.", StructureChecks.rootDocumentNamespace()));
        l.add(new Rule(p, "8.2.5.8", 1, "", TIER2_VISUAL, "TOC entry without reference", "Each TOCI must identify its target with /Ref.", "Add /Ref to the TOCI element or its child.", StructureChecks.tociRef()));
        l.add(new Rule(p, "8.2.5.12", 1, "", TIER2_VISUAL, "H structure type used", "PDF/UA-2 documents use numbered headings (H1–H6), not H.", "Retag the H elements as numbered headings.", StructureChecks.forbiddenType("H", "The H structure type is not allowed")));
        l.add(new Rule(p, "8.2.5.14", 1, "", TIER2_VISUAL, "Note structure type used", "Notes are tagged as FENote in PDF/UA-2.", "Retag Note elements as FENote.", StructureChecks.forbiddenType("Note", "The Note structure type is not allowed")));
        l.add(new Rule(p, "8.2.5.14", 2, "", TIER2_VISUAL, "Footnote reference not returned",
                "Content that refers to a footnote must be referenced back by the FENote (/Ref both ways).", "Add the referring element to the FENote's /Ref.", StructureChecks.feNoteRefs(true)));
        l.add(new Rule(p, "8.2.5.14", 3, "", TIER2_VISUAL, "Footnote refers to a non-citing element",
                "An FENote's /Ref must list only elements that refer to it.", "Correct the /Ref entries of the FENote.", StructureChecks.feNoteRefs(false)));
        l.add(new Rule(p, "8.2.5.14", 4, "", TIER2_VISUAL, "Invalid NoteType", "The NoteType of an FENote must be Footnote, Endnote or None.", "Correct the NoteType attribute.", StructureChecks.noteType()));
        l.add(new Rule(p, "8.2.5.20", 1, "28-011", TIER2_VISUAL, "Link not in a Link or Reference element",
                "Link annotations must be tagged in Link or Reference elements with their content.", "Tag the link in a Link element.", AnnotationChecks.annotParent("Link", false, "Link", "Reference")));
        l.add(new Rule(p, "8.2.5.20", 2, "", TIER2_VISUAL, "One link element for different targets",
                "Links to different targets must be in separate Link elements so that each is announced on its own.", "Split the Link element per target.", AnnotationChecks.linkTargets()));
        l.add(new Rule(p, "8.2.5.23", 1, "09-007", TIER2_VISUAL, "Ruby structure wrong", NEST_WHY, "A Ruby holds RB, RT or RB, RP, RT, RP.", NestingChecks.kidSequence("Ruby", "RB&RT", "RB&RP&RT&RP")));
        l.add(new Rule(p, "8.2.5.24", 1, "09-008", TIER2_VISUAL, "Warichu structure wrong", NEST_WHY, "A Warichu holds WP, WT, WP.", NestingChecks.kidSequence("Warichu", "WP&WT&WP")));
        l.add(new Rule(p, "8.2.5.25", 1, "", TIER2_VISUAL, "List numbering not declared",
                "A list with labels must state its numbering (ListNumbering other than None) so that it can be announced.", "Set the ListNumbering attribute of the L element.", StructureChecks.listNumbering()));
        l.add(new Rule(p, "8.2.5.25", 2, "09-005", TIER2_VISUAL, "List item content outside Lbl and LBody", NEST_WHY, "Enclose the content of the LI in LBody.", NestingChecks.liContent()));
        l.add(new Rule(p, "8.2.5.26", 1, "09-004", TIER2_VISUAL, "Overlapping table cells", TABLE_WHY, "Correct the RowSpan and ColSpan attributes.", TableChecks.tableIntersection()));
        l.add(new Rule(p, "8.2.5.26", 2, "09-004", TIER2_VISUAL, "Table columns of unequal length", TABLE_WHY, "Correct the RowSpan attributes so that no row span leaves its table or row group.", TableChecks.tableRowSpans(true)));
        l.add(new Rule(p, "8.2.5.26", 3, "09-004", TIER2_VISUAL, "Table rows of unequal length (spans)", TABLE_WHY, "Correct the RowSpan and ColSpan attributes.", TableChecks.tableRowWidths(false)));
        l.add(new Rule(p, "8.2.5.26", 4, "09-004", TIER2_VISUAL, "Table rows of unequal length", TABLE_WHY, "Add the missing cells or correct the ColSpan of the row's cells.", TableChecks.tableRowWidths(true)));
        l.add(new Rule(p, "8.2.5.26", 5, "15-003", TIER2_VISUAL, "Table headers not determinable",
                "Without Scope or Headers/IDs a screen reader cannot tell which header belongs to a data cell.", "Set the Scope of the header cells in the table inspector.", TableChecks.tableHeaders(false)));
        l.add(new Rule(p, "8.2.5.26", 6, "15-003", TIER2_VISUAL, "Table cells name unknown headers", "A cell's Headers attribute names ids that do not exist.", "Correct the Headers attribute.", TableChecks.tableHeaders(true)));
        l.add(new Rule(p, "8.2.5.27", 1, "", TIER2_VISUAL, "Caption in the middle", NEST_WHY, "Make the Caption the first or last child.", NestingChecks.captionInMiddle(null)));
        l.add(new Rule(p, "8.2.5.28.2", 1, "13-004", TIER2_VISUAL, "Figure without alternative text",
                "A screen reader can only describe an image through its alternative text.", "Write alternative text for the figure in the alt-text drawer.", StructureChecks.altOrActual("Figure", false)));
        l.add(new Rule(p, "8.2.5.29", 1, "", TIER2_VISUAL, "MathML outside Formula", NEST_WHY, "Put the math element inside a Formula element.", NestingChecks.mathParent()));
        l.add(new Rule(p, "8.4.3", 1, "", SOURCE_REQUIRED, "Private-use characters without replacement text",
                "Characters mapped to the Unicode private use area have no meaning for assistive technology unless ActualText or Alt says what they are.",
                "Add ActualText to the element, or re-export with proper Unicode mappings.", ContentChecks.events(Kind.PUA_NO_ALT, "Private-use characters without ActualText or Alt")));
        l.add(new Rule(p, "8.4.3", 2, "", TIER2_VISUAL, "ActualText with private-use characters", "ActualText must be real text, not private-use characters.", "Rewrite the ActualText.", ContentChecks.puaStrings("ActualText")));
        l.add(new Rule(p, "8.4.3", 3, "", TIER2_VISUAL, "Alternative text with private-use characters", "Alternative text must be real text, not private-use characters.", "Rewrite the alternative text.", ContentChecks.puaStrings("Alt")));
        l.add(new Rule(p, "8.4.4", 1, "11-001", TIER1_AUTO, "Document language missing", LANG_WHY, "Run Auto-Fix or set the language in the metadata editor (catalog /Lang).", LanguageChecks.catalogLang()));
        l.add(new Rule(p, "8.4.4", 2, "", TIER2_VISUAL, "Invalid language tag", "A /Lang value must be a language tag such as \"en-US\".", "Correct the /Lang value.", LanguageChecks.langSyntax()));
        l.add(new Rule(p, "8.4.5.3.1", 1, "31-001", SOURCE_REQUIRED, "CID font and CMap disagree", FONT_WHY, FONT_FIX, FontChecks.cidSystemInfo()));
        l.add(new Rule(p, "8.4.5.3.2", 1, "31-005", SOURCE_REQUIRED, "CIDToGIDMap missing", FONT_WHY, FONT_FIX, FontChecks.cidToGidMap()));
        l.add(new Rule(p, "8.4.5.4", 1, "31-006", SOURCE_REQUIRED, "CMap not embedded", FONT_WHY, FONT_FIX, FontChecks.cmapEmbedded()));
        l.add(new Rule(p, "8.4.5.4", 2, "31-007", SOURCE_REQUIRED, "CMap writing mode inconsistent", FONT_WHY, FONT_FIX, FontChecks.cmapWMode()));
        l.add(new Rule(p, "8.4.5.4", 3, "31-008", SOURCE_REQUIRED, "CMap uses a non-standard CMap", FONT_WHY, FONT_FIX, FontChecks.cmapUsesOther()));
        l.add(new Rule(p, "8.4.5.5.1", 1, "31-009", SOURCE_REQUIRED, "Font not embedded", FONT_WHY, FONT_FIX, FontChecks.fontEmbedded()));
        l.add(new Rule(p, "8.4.5.5.1", 2, "31-011", SOURCE_REQUIRED, "Glyph missing from embedded font", FONT_WHY, FONT_FIX, FontChecks.glyphs("missing", "The embedded font program has no glyph for a character the text uses")));
        l.add(new Rule(p, "8.4.5.6", 1, "31-016", SOURCE_REQUIRED, "Glyph widths inconsistent", FONT_WHY, FONT_FIX, FontChecks.glyphs("width", "The glyph width in the font dictionary differs from the font program")));
        l.add(new Rule(p, "8.4.5.7", 1, "31-017", SOURCE_REQUIRED, "TrueType font without Unicode cmap", FONT_WHY, FONT_FIX, FontChecks.ttNonSymbolicCmap(true)));
        l.add(new Rule(p, "8.4.5.7", 2, "31-021", SOURCE_REQUIRED, "TrueType font with unsuitable encoding", FONT_WHY, FONT_FIX, FontChecks.ttNonSymbolicEncoding()));
        l.add(new Rule(p, "8.4.5.7", 3, "31-024", SOURCE_REQUIRED, "Symbolic TrueType font with an encoding", FONT_WHY, FONT_FIX, FontChecks.ttSymbolicNoEncoding()));
        l.add(new Rule(p, "8.4.5.7", 4, "31-026", SOURCE_REQUIRED, "Symbolic TrueType font without suitable cmap", FONT_WHY, FONT_FIX, FontChecks.ttSymbolicCmap(true)));
        l.add(new Rule(p, "8.4.5.8", 1, "31-027", SOURCE_REQUIRED, "Characters without Unicode mapping",
                "Text whose characters cannot be mapped to Unicode cannot be read out.", FONT_FIX, FontChecks.glyphs("nounicode", "A character code has no Unicode mapping")));
        l.add(new Rule(p, "8.4.5.8", 2, "31-028", SOURCE_REQUIRED, "Invalid Unicode mapping", "The ToUnicode map gives U+0000, U+FEFF or U+FFFE.", FONT_FIX, FontChecks.glyphs("badunicode", "The ToUnicode map gives an invalid value")));
        l.add(new Rule(p, "8.4.5.9", 1, "31-030", SOURCE_REQUIRED, ".notdef glyph used", "The text draws the .notdef glyph.", FONT_FIX, FontChecks.glyphs("notdef", "The text uses the .notdef glyph")));
        l.add(new Rule(p, "8.6", 1, "", TIER2_VISUAL, "Text string with private-use characters",
                "Human-readable text strings (titles, descriptions, bookmarks) must not use private-use characters.", "Rewrite the text.", ContentChecks.puaStrings(null)));
        l.add(new Rule(p, "8.7", 1, "20-003", TIER2_VISUAL, "Optional content configuration with AS", "Automatic state changes (/AS) can hide content.", "Remove the /AS entry.", DocumentChecks.ocAs()));
        l.add(new Rule(p, "8.7", 2, "20-001", TIER1_AUTO, "Optional content configuration without name",
                "Users choose layers by their configuration name.", "Run Auto-Fix to name the configurations.", DocumentChecks.ocName(true)));
        l.add(new Rule(p, "8.8", 1, "", TIER2_VISUAL, "Destination not structural",
                "Destinations inside the document must point at structure elements so that assistive technology lands in the right place.", "Give the destination a structure element target.", AnnotationChecks.structDestinations(false)));
        l.add(new Rule(p, "8.8", 2, "", TIER2_VISUAL, "GoTo action without structure destination",
                "Go-to actions inside the document must carry a structure destination (/SD).", "Add /SD to the action.", AnnotationChecks.structDestinations(true)));
        l.add(new Rule(p, "8.9.2.2", 1, "", TIER2_VISUAL, "Invisible annotation not an artifact", "Annotations flagged Invisible must be artifacts.", "Remove the annotation from the structure or tag it as an artifact.",
                AnnotationChecks.flaggedAnnotArtifact(1, 0, "The annotation is flagged Invisible but is tagged as content")));
        l.add(new Rule(p, "8.9.2.2", 2, "", TIER2_VISUAL, "Hidden annotation not an artifact", "Annotations flagged NoView (without ToggleNoView) must be artifacts.", "Remove the annotation from the structure or tag it as an artifact.",
                AnnotationChecks.flaggedAnnotArtifact(32, 256, "The annotation is flagged NoView but is tagged as content")));
        l.add(new Rule(p, "8.9.2.3", 1, "28-002", TIER2_VISUAL, "Markup annotation not in an Annot element", "Markup annotations must be tagged in Annot elements.", "Tag the annotation in an Annot element.", AnnotationChecks.markupInAnnot()));
        l.add(new Rule(p, "8.9.2.3", 2, "", TIER2_VISUAL, "Rich text and Contents differ", "When a markup annotation has both /RC and /Contents they must say the same.", "Make /Contents match the rich text.", AnnotationChecks.rcMatchesContents()));
        l.add(new Rule(p, "8.9.2.4.7", 1, "", TIER2_VISUAL, "Stamp without description", "A stamp needs /Name or /Contents describing its intent.", "Add /Contents to the stamp.", AnnotationChecks.annotNeeds("Stamp", true, "The stamp has neither /Name nor /Contents")));
        l.add(new Rule(p, "8.9.2.4.8", 1, "", TIER2_VISUAL, "Ink annotation without description", "An ink annotation needs /Contents describing its intent.", "Add /Contents.", AnnotationChecks.annotNeeds("Ink", false, "The ink annotation has no /Contents")));
        l.add(new Rule(p, "8.9.2.4.9", 1, "", TIER2_VISUAL, "Popup in the structure tree", "Popup annotations must not be tagged.", "Remove the popup from the structure tree.", AnnotationChecks.notInTree("Popup", "The popup annotation is in the structure tree")));
        l.add(new Rule(p, "8.9.2.4.10", 1, "28-016", TIER2_VISUAL, "File attachment without relationship", "The attached file's specification must state its /AFRelationship.", "Add /AFRelationship to the file specification.", AnnotationChecks.attachmentRelationship()));
        l.add(new Rule(p, "8.9.2.4.11", 1, "", SOURCE_REQUIRED, "Sound annotation", "Sound annotations are not allowed in PDF/UA-2.", "Remove the sound annotation.", AnnotationChecks.annotSubtype("Sound", false, "A Sound annotation is present")));
        l.add(new Rule(p, "8.9.2.4.11", 2, "", SOURCE_REQUIRED, "Movie annotation", "Movie annotations are not allowed in PDF/UA-2.", "Remove the movie annotation.", AnnotationChecks.annotSubtype("Movie", false, "A Movie annotation is present")));
        l.add(new Rule(p, "8.9.2.4.12", 1, "", TIER2_VISUAL, "Screen annotation without description", "A screen annotation needs /Contents.", "Add /Contents.", AnnotationChecks.annotNeeds("Screen", false, "The screen annotation has no /Contents")));
        l.add(new Rule(p, "8.9.2.4.13", 1, "", TIER2_VISUAL, "Zero-size widget not an artifact", "A widget without area must be an artifact.", "Tag the widget as an artifact.", AnnotationChecks.inTreeMustBeArtifact("Widget", true, "The zero-size widget is tagged as content")));
        l.add(new Rule(p, "8.9.2.4.14", 1, "28-017", TIER2_VISUAL, "Printer mark not an artifact", "Printer marks must be artifacts.", "Tag the printer mark as an artifact.", AnnotationChecks.inTreeMustBeArtifact("PrinterMark", false, "The printer mark is tagged as content")));
        l.add(new Rule(p, "8.9.2.4.15", 1, "28-007", TIER2_VISUAL, "TrapNet annotation", "Trap network annotations are not allowed.", "Remove the TrapNet annotation.", AnnotationChecks.annotSubtype("TrapNet", false, "A TrapNet annotation is present")));
        l.add(new Rule(p, "8.9.2.4.16", 1, "", TIER2_VISUAL, "Watermark not in an Annot element", "A watermark annotation that is content must be tagged in an Annot element.", "Tag the watermark in an Annot element or as an artifact.", AnnotationChecks.watermark()));
        l.add(new Rule(p, "8.9.2.4.19", 1, "", TIER2_VISUAL, "3D annotation without description", "A 3D annotation needs /Contents.", "Add /Contents.", AnnotationChecks.annotNeeds("3D", false, "The 3D annotation has no /Contents")));
        l.add(new Rule(p, "8.9.2.4.19", 2, "", TIER2_VISUAL, "RichMedia annotation without description", "A RichMedia annotation needs /Contents.", "Add /Contents.", AnnotationChecks.annotNeeds("RichMedia", false, "The RichMedia annotation has no /Contents")));
        l.add(new Rule(p, "8.9.3.3", 1, "28-008", TIER1_AUTO, "Tab order not set", "Pages with annotations must set /Tabs to A, W or S.", "Run Auto-Fix to set /Tabs /S.", AnnotationChecks.tabs("A", "W", "S")));
        l.add(new Rule(p, "8.9.4.2", 1, "", TIER2_VISUAL, "Contents and Alt differ", "An annotation's /Contents and its element's /Alt must be identical when both exist.", "Make them the same.", AnnotationChecks.contentsEqualsAlt()));
        l.add(new Rule(p, "8.10.1", 1, "28-010", TIER2_VISUAL, "Widget not in a Form element", "Widgets must be tagged in Form elements unless they are artifacts.", "Tag the widget in a Form element.", FormChecks.widgetInForm()));
        l.add(new Rule(p, "8.10.1", 2, "", TIER2_VISUAL, "Form element with several widgets", "A Form element holds at most one widget annotation.", "Give each widget its own Form element.", FormChecks.formOneWidget()));
        l.add(new Rule(p, "8.10.1", 3, "25-001", SOURCE_REQUIRED, "XFA form present", "XFA forms are not allowed in PDF/UA-2.", "Remove the XFA form and keep the AcroForm.", FormChecks.xfaPresent()));
        l.add(new Rule(p, "8.10.2.3", 1, "28-005", TIER2_VISUAL, "Widget without label or description", "A widget needs a label (Lbl) or /Contents so that users know what it is for.", "Add /Contents to the widget or a Lbl to its Form element.", FormChecks.widgetLabel()));
        l.add(new Rule(p, "8.10.2.3", 2, "", TIER2_VISUAL, "Widget with actions but no description", "A widget with additional actions must describe itself in /Contents.", "Add /Contents to the widget.", FormChecks.widgetActionContents()));
        l.add(new Rule(p, "8.10.3.3", 1, "", TIER2_VISUAL, "Rich value and value differ", "A text field's /RV and /V must carry the same text.", "Make /V match /RV.", FormChecks.richValue()));
        l.add(new Rule(p, "8.10.3.5", 1, "", TIER2_VISUAL, "Signature graphic without alternative text", "A graphic in a signature's appearance needs alternative text.", "Add /Alt to the signature's structure element.", FormChecks.signatureGraphicAlt()));
        l.add(new Rule(p, "8.11.1", 1, "06-003", TIER1_AUTO, "Document title missing from metadata", "Screen readers announce the document by its title (dc:title).", META_FIX, DocumentChecks.dcTitle(false)));
        l.add(new Rule(p, "8.11.1", 2, "06-001", TIER1_AUTO, "XMP metadata missing", "The document has no XMP metadata stream.", "Run Auto-Fix to add an XMP metadata stream.", DocumentChecks.metadata()));
        l.add(new Rule(p, "8.11.2", 1, "07-001", TIER1_AUTO, "Title not shown in the window", "ViewerPreferences /DisplayDocTitle must be true.", "Run Auto-Fix to set DisplayDocTitle.", DocumentChecks.displayDocTitle()));
        l.add(new Rule(p, "8.14.1", 1, "", TIER2_VISUAL, "Embedded file without description", "Every embedded file needs a /Desc so that users know what it is.", "Add /Desc to the file specification.", DocumentChecks.embeddedFileDesc()));
        l.add(new Rule(p, "Annex L", 1, "", TIER2_VISUAL, "Structure element in a disallowed parent", NEST_WHY, NEST_FIX, AnnexL.children()));
        l.add(new Rule(p, "Annex L", 2, "", TIER2_VISUAL, "Content directly in a grouping element", NEST_WHY, "Enclose the content in a P or other block element.", AnnexL.contentItems()));
        l.add(new Rule(p, "Annex L", 3, "", TIER2_VISUAL, "Element repeated where only one is allowed", NEST_WHY, NEST_FIX, AnnexL.atMostOne()));
        return Collections.unmodifiableList(l);
    }
}
