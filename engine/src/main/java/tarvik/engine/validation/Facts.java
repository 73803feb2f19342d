package tarvik.engine.validation;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.IdentityHashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.font.PDFont;

/**
 * Everything the rules look at, gathered in one pass over the document. Rules only read these
 * facts; none of them walks the document again.
 */
final class Facts {
    /** Largest number of items of one kind kept for inspection (counts, per page too, stay exact). */
    static final int SAMPLE_CAP = 2000;

    PDDocument doc;
    int pageCount;
    String header;                 // header line of the file, e.g. "%PDF-1.7"; null when unknown
    String catalogVersion;         // catalog /Version (a later version an update declares), null when absent
    COSDictionary catalog;
    boolean markInfoMarked;
    boolean suspects;
    Boolean displayDocTitle;       // null when there is no ViewerPreferences/DisplayDocTitle
    boolean hasViewerPrefs;
    String catalogLang;            // null when absent
    boolean catalogLangPresent;
    boolean encrypted;
    Long encryptP;                 // null when the encryption dictionary has no P
    boolean metadataStream;        // catalog /Metadata is a stream
    boolean metadataTyped;         // with /Type /Metadata and /Subtype /XML
    final Xmp xmp = new Xmp();
    boolean hasStructTree;
    boolean hasOutlines;
    int outlineCount;
    final List<String> outlineTitles = new ArrayList<>();

    // structure
    final List<Elem> elems = new ArrayList<>();
    final List<Elem> rootKids = new ArrayList<>();
    int rootContentItems;          // content items (MCIDs, OBJRs) directly under the root
    final Map<Long, Elem> mcidOwner = new HashMap<>();            // mcidKey(pageIndex, mcid) -> element
    final Map<Long, Elem> formMcidOwner = new HashMap<>();        // streamMcidKey(form, mcid) -> element
    final Map<Integer, COSBase> parentTree = new HashMap<>();     // ParentTree: StructParent(s) key -> value
    final Map<COSDictionary, Elem> objOwner = new IdentityHashMap<>(); // annotation or XObject dict -> element
    final Map<COSDictionary, Elem> elemByDict = new IdentityHashMap<>();
    final List<String> roleMapCycles = new ArrayList<>();

    // content
    final List<ContentEvent> contentEvents = new ArrayList<>();
    final int[] eventCounts = new int[ContentEvent.Kind.values().length];
    final Map<COSDictionary, FontUse> fonts = new LinkedHashMap<>();
    final List<GlyphFail> glyphFails = new ArrayList<>();
    final Map<COSBase, FormUse> forms = new IdentityHashMap<>();
    final List<TextChunk> textChunks = new ArrayList<>();
    final List<LangUse> langValues = new ArrayList<>();
    final List<double[]> pageSizes = new ArrayList<>();
    final List<String> unreadable = new ArrayList<>();   // "page N: reason" for content that could not be walked
    final List<Integer> unreadablePages = new ArrayList<>();

    // interactive and other objects
    final List<Annot> annots = new ArrayList<>();
    final List<Field> fields = new ArrayList<>();
    boolean hasAcroForm;
    boolean hasXfa;
    boolean xfaDynamic;
    final List<OcConfig> ocConfigs = new ArrayList<>();
    boolean ocHasConfigs;
    final List<FileSpec> fileSpecs = new ArrayList<>();
    final List<Dest> dests = new ArrayList<>();
    final List<TextString> textStrings = new ArrayList<>();
    final List<MediaClip> mediaClips = new ArrayList<>();
    final List<int[]> pageTabs = new ArrayList<>();

    /** The parsed XMP packet of the catalog. */
    static final class Xmp {
        boolean parsed;
        String parseError;
        boolean hasPart;
        String part;
        String partPrefix;
        String amdPrefix;
        String corrPrefix;
        String revPrefix;
        String rev;
        boolean hasRev;
        boolean hasTitle;
        String title;              // x-default or first entry
        boolean langAltWithDefault;
    }

    /** One structure element of the tree. */
    static final class Elem {
        COSDictionary dict;
        String id;
        int objNum = -1;
        String type = "";          // /S as written
        String nsUri;              // namespace of /S (null: default namespace)
        String std;                // standard type after role mapping; null when none
        String stdNs;              // namespace of the standard type
        boolean circular;
        boolean unmapped;
        String remappedStandard;   // the standard type that the role map redefines
        boolean mapsWithinNamespace;
        Elem parent;               // null for children of the root
        boolean hasP;
        final List<Elem> kids = new ArrayList<>();
        final List<String> kidOrder = new ArrayList<>(); // std types of element kids and "#" for content items in /K order
        int contentItems;          // MCIDs and MCRs directly under this element
        int objrCount;
        final List<COSDictionary> objrs = new ArrayList<>();
        int page;                  // 1-based page of the element or its first content; 0 = unknown
        int depth;
        String lang;
        boolean langPresent;
        String alt;
        String actualText;
        String expansion;
        String idEntry;
        final List<COSDictionary> attrs = new ArrayList<>();
        final List<COSBase> refs = new ArrayList<>();
        int minPage, maxPage;       // pages of the element's own marked content (0 = none)
        boolean hasImage;           // an image is drawn in the element's own marked content
        final StringBuilder text = new StringBuilder(); // text of the element and its descendants (capped)
        Object grid;                // the table grid of a Table element, once worked out

        String label() {
            String t = std != null && !std.equals(type) ? type + "→" + std : type;
            return id + " (" + t + ")";
        }

        /** Language that applies to this element, inherited from its ancestors. */
        String inheritedLang() {
            for (Elem e = this; e != null; e = e.parent) if (e.langPresent) return e.lang;
            return null;
        }

        boolean hasLangInChain() {
            for (Elem e = this; e != null; e = e.parent) if (e.langPresent && e.lang != null && !e.lang.isEmpty()) return true;
            return false;
        }

        /** Value of attribute {@code key} from any attribute object (owner {@code owner} or any when null). */
        COSBase attr(String owner, String key) {
            for (COSDictionary a : attrs) {
                if (owner != null) {
                    String o = a.getNameAsString("O");
                    if (o != null && !o.equals(owner)) continue;
                }
                COSBase v = a.getDictionaryObject(key);
                if (v != null) return v;
            }
            return null;
        }

        boolean isHn() {
            return tarvik.engine.pdf.StructTypes.isNumberedHeading(std);
        }

        int headingLevel() {
            return isHn() ? Integer.parseInt(std.substring(1)) : 0;
        }
    }

    /** A content event worth reporting, kept as a sample with a page. */
    static final class ContentEvent {
        enum Kind { UNTAGGED, ARTIFACT_IN_TAGGED, TAGGED_IN_ARTIFACT, SPAN_LANG_ACTUAL, SPAN_LANG_ALT, SPAN_LANG_E,
            TEXT_NO_LANG, PUA_NO_ALT, SMALL_TEXT, LOW_CONTRAST, SIGNATURE_IMAGE_NO_ALT }
        Kind kind;
        int page;
        String what;
    }

    /** A used font and what the text did with it. */
    static final class FontUse {
        PDFont font;
        COSDictionary dict;
        String name = "";
        int firstPage;
        boolean rendered;          // used with a rendering mode other than 3 (invisible)
        final java.util.BitSet seen = new java.util.BitSet();          // codes shown, checked once each
        final java.util.BitSet seenRendered = new java.util.BitSet();  // codes shown visibly, checked once each
        boolean loadFailed;
    }

    /** A glyph-level failure, one per font and code. */
    static final class GlyphFail {
        String ruleKey;            // "notdef", "missing", "width", "nounicode", "badunicode"
        FontUse font;
        int code;
        int page;
        String detail;
    }

    /** A form XObject and how the pages used it. */
    static final class FormUse {
        COSDictionary dict;
        int draws;
        boolean hasMcid;
        boolean hasRef;
        int firstPage;
    }

    /** A run of text shown by one operator (for the text checks of the WCAG profile). */
    static final class TextChunk {
        int page;
        String text;
        boolean inCode;            // inside a Code element, where spacing is part of the text
    }

    /** A /Lang value and where it was found. */
    static final class LangUse {
        String value;
        int page;
        String where;
    }

    /** One annotation on a page. */
    static final class Annot {
        COSDictionary dict;
        int page;
        int index;
        String subtype = "";
        int flags;
        boolean outsideCrop;
        String contents;           // null when absent
        Elem elem;                 // enclosing structure element, null when not in the tree
        boolean inTreeByParentTree;
        double width, height;
        Field field;               // for widgets
        boolean hasAA;
        String name;               // /Name (stamps)
        boolean hasRC;
        String rcText;
        COSDictionary fileSpec;

        String label() {
            return "annotation " + index + " (" + subtype + ") on page " + page;
        }

        boolean hidden() {
            return (flags & 2) != 0;
        }
    }

    /** A terminal form field. */
    static final class Field {
        COSDictionary dict;
        String name = "";
        String tu;
        String ft;
        boolean hasRV;
        String rv;
        String v;
        final List<Annot> widgets = new ArrayList<>();
    }

    static final class OcConfig {
        String where;
        String name;
        boolean hasAS;
    }

    static final class FileSpec {
        COSDictionary dict;
        String where;
        int page;
        boolean hasEF;
        String f;
        String uf;
        boolean hasDesc;
        boolean hasAFRelationship;
        boolean inEmbeddedFiles;
        boolean fromAnnotation;
    }

    static final class Dest {
        String where;
        int page;
        boolean structural;
        boolean isAction;
    }

    static final class TextString {
        String where;
        int page;
        String value;
        String key;                // "Alt", "ActualText" or another key
    }

    static final class MediaClip {
        int page;
        String where;
        boolean hasCT;
        boolean altOk;
    }

    /** The file's PDF version: the header's, or the catalog's /Version when it is later. */
    float version() {
        float v = 0;
        if (header != null && header.startsWith("%PDF-")) v = parseVersion(header.substring(5).trim());
        else if (doc != null) v = doc.getDocument().getVersion();
        if (catalogVersion != null) v = Math.max(v, parseVersion(catalogVersion));
        return v;
    }

    private static float parseVersion(String s) {
        try {
            return Float.parseFloat(s);
        } catch (NumberFormatException e) {
            return 0;
        }
    }

    /**
     * Exact counts per page of the failures that are kept only as a bounded sample, by kind (a
     * {@link ContentEvent.Kind} or a glyph failure's rule key): index = page, 0 = no page.
     */
    private final Map<Object, int[]> tallies = new HashMap<>();

    /** Counts one failure of kind {@code key} on {@code page}, whether or not it is kept as a sample. */
    void tally(Object key, int page) {
        tallies.computeIfAbsent(key, k -> new int[Math.max(pageCount, 0) + 1])[pageSlot(page)]++;
    }

    /** The failures of kind {@code key} per page (see {@link #tally}); a fresh array of zeros when there are none. */
    int[] tallies(Object key) {
        int[] counts = tallies.get(key);
        return counts == null ? new int[Math.max(pageCount, 0) + 1] : counts;
    }

    /** The index of {@code page} in a per-page array: itself within 1…pageCount, else 0. */
    int pageSlot(int page) {
        return page >= 1 && page <= pageCount ? page : 0;
    }

    /** Page key for the MCID map. */
    static long mcidKey(int pageIndex, int mcid) {
        return (long) pageIndex << 32 | (mcid & 0xffffffffL);
    }

    /** Form streams by identity, numbered as first seen: two streams never share a key. */
    private final Map<COSBase, Integer> streamIds = new IdentityHashMap<>();

    /** Key of a marked-content id inside a form stream for {@link #formMcidOwner}. */
    long streamMcidKey(COSBase stream, int mcid) {
        int id = streamIds.computeIfAbsent(stream, s -> streamIds.size());
        return (long) id << 32 | (mcid & 0xffffffffL);
    }

    void event(ContentEvent.Kind kind, int page, String what) {
        event(kind, page, () -> what);
    }

    /** An event whose description is worked out only when it is kept as a sample. */
    void event(ContentEvent.Kind kind, int page, java.util.function.Supplier<String> what) {
        int k = kind.ordinal();
        eventCounts[k]++;
        tally(kind, page);
        // keep a bounded sample per kind; the counts, of the document and of every page, stay exact
        if (eventCounts[k] > SAMPLE_CAP) return;
        ContentEvent e = new ContentEvent();
        e.kind = kind;
        e.page = page;
        e.what = what.get();
        contentEvents.add(e);
    }
}
