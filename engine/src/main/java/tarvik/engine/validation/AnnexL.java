package tarvik.engine.validation;

import java.util.Arrays;
import java.util.HashMap;
import java.util.HashSet;
import java.util.Map;
import java.util.Set;

/**
 * Which standard structure types may be children of which, as PDF 2.0 tagged documents require
 * (its table of parent-child relationships, Annex L of ISO 32000-2), and the checks that apply it.
 * "Hn" stands for every numbered heading, "#" for marked content directly in the element.
 */
final class AnnexL {
    private AnnexL() {}

    /** Types that the table constrains as children. */
    static final Set<String> KNOWN = set("Annot Art Artifact Aside BibEntry BlockQuote Caption Code Div Document "
            + "DocumentFragment Em FENote Figure Form Formula H Hn Index L LBody LI Lbl Link Note P Part Private Quote "
            + "RB RP RT Reference Ruby Sect Span Strong Sub TBody TD TFoot TH THead TOC TOCI TR Table Title WP WT Warichu");

    private static final String INLINE = "Annot Artifact BibEntry Code Em FENote Figure Form Formula Lbl Link Note Private Quote Reference Ruby Span Strong Sub Warichu";
    private static final String GROUPING = "Annot Art Artifact Aside BlockQuote Caption Code Div DocumentFragment FENote Figure Form Formula H Hn Index L Lbl Link Note P Part Private Sect TOC Table Title";
    private static final String RUBY_PART = "Annot Artifact Em Form Link Private Quote Reference Span Strong Sub";

    static final Map<String, Set<String>> ALLOWED = new HashMap<>();
    static final Set<String> NO_CONTENT = set("StructTreeRoot Document DocumentFragment Part Div Art Sect TOC TOCI Index L Table TR THead TBody TFoot");
    static final Map<String, Set<String>> AT_MOST_ONE = new HashMap<>();

    static {
        allow("StructTreeRoot", "Document Private");
        allow("Document", "Annot Art Artifact Aside BlockQuote Code Div Document DocumentFragment FENote Figure Form Formula H Hn Index L Link Note P Part Private Sect TOC Table Title");
        allow("DocumentFragment", "Annot Art Artifact Aside BlockQuote Code Div Document DocumentFragment FENote Figure Form Formula H Hn Index L Link Note P Part Private Sect TOC Table Title");
        allow("Part", "Annot Art Artifact Aside BibEntry BlockQuote Caption Code Div Document DocumentFragment FENote Figure Form Formula H Hn Index L Lbl Link Note P Part Private Reference Sect Sub TOC TOCI Table Title");
        allow("Art", GROUPING.replace("Annot Art ", "Annot "));
        allow("Sect", GROUPING);
        allow("Aside", "Annot Art Artifact Caption Code Div Document DocumentFragment FENote Figure Form Formula H Hn Index L Lbl Link Note P Part Private Reference Sect TOC Table");
        allow("BlockQuote", "Annot Art Artifact Caption Code Div Document DocumentFragment FENote Figure Form Formula H Hn Index L Lbl Link Note P Part Private Reference Sect TOC Table");
        allow("BibEntry", "Annot Artifact Div Em FENote Figure Lbl Link Note P Part Private Reference Span Strong");
        allow("Caption", "Annot Art Artifact Aside BibEntry BlockQuote Code Div DocumentFragment Em FENote Figure Form Formula H Hn Index L Lbl Link Note P Part Private Quote Reference Ruby Sect Span Strong Sub Table Warichu");
        allow("Code", "Annot Artifact BibEntry Div DocumentFragment Em FENote Link Note Part Private Reference Span Strong Sub");
        allow("Em", INLINE);
        allow("Strong", INLINE);
        allow("Span", INLINE);
        allow("Quote", INLINE);
        allow("Lbl", INLINE.replace(" Lbl", ""));
        allow("P", INLINE + " L");
        allow("Sub", INLINE.replace(" Sub", "") + " L");
        allow("H", "Annot Art Artifact BibEntry Code Em FENote Figure Form Formula Lbl Link Note Private Quote Reference Ruby Sect Span Strong Sub Warichu");
        allow("Hn", "Annot Art Artifact BibEntry Code Em FENote Figure Form Formula Lbl Link Note Private Quote Reference Ruby Sect Span Strong Sub Warichu");
        allow("FENote", "Annot Art Artifact Aside BlockQuote Caption Code Div DocumentFragment Em FENote Figure Form Formula L Lbl Link Note P Part Private Quote Reference Ruby Sect Span Strong Sub Table Warichu");
        allow("Note", "Annot Art Artifact Aside BibEntry BlockQuote Caption Code Div DocumentFragment Em FENote Figure Form Formula Index L Lbl Link Note P Part Private Quote Reference Ruby Sect Span Strong Sub Table Warichu");
        allow("Figure", "Annot Art Artifact Aside BibEntry BlockQuote Caption Code Div Em FENote Figure Form Formula H Hn Index L Lbl Link Note P Part Private Quote Reference Ruby Sect Span Strong Sub Table Warichu");
        allow("Formula", "Annot Artifact Aside BibEntry BlockQuote Caption Code Div Em FENote Figure Form Formula H Hn Index L Lbl Link Note P Part Private Quote Reference Ruby Span Strong Sub Table Warichu");
        allow("Form", "Artifact BibEntry Caption Code Div FENote Figure Formula L Lbl Note Part Private Reference Table");
        allow("Index", "Annot Artifact Caption Div FENote Figure Formula H Hn L Note P Part Private Reference Sect Table");
        allow("L", "Artifact Caption L LI Private");
        allow("LI", "Artifact Div LBody Lbl Private");
        allow("LBody", "Annot Art Artifact Aside BibEntry BlockQuote Caption Code Div Em FENote Figure Form Formula H Hn Index L Link Note P Part Private Quote Reference Ruby Sect Span Strong Sub Table Warichu");
        allow("Link", "Annot Art Artifact Aside BibEntry BlockQuote Caption Code Div DocumentFragment Em FENote Figure Form Formula H Hn L Lbl Note P Part Private Quote Reference Ruby Sect Span Strong Sub Table Title Warichu");
        allow("Annot", "Annot Art Artifact Aside BibEntry BlockQuote Caption Code Div DocumentFragment Em FENote Figure Form Formula H Hn L Lbl Link Note P Part Quote Reference Ruby Sect Span Strong Sub Table Title Warichu");
        allow("Reference", "Annot Artifact BibEntry Em FENote Figure Lbl Link Note Private Span Strong");
        allow("Ruby", "Private RB RP RT");
        allow("RB", RUBY_PART);
        allow("RT", RUBY_PART);
        allow("RP", RUBY_PART);
        allow("Warichu", "Private WP WT");
        allow("WT", RUBY_PART);
        allow("WP", RUBY_PART);
        allow("Table", "Artifact Caption Private TBody TFoot THead TR");
        allow("THead", "Artifact Private TR");
        allow("TBody", "Artifact Private TR");
        allow("TFoot", "Artifact Private TR");
        allow("TR", "Artifact Private TD TH");
        allow("TH", "Annot Art Artifact BibEntry Code Div Em FENote Figure Form Formula H Hn Index L Lbl Link Note P Private Quote Reference Ruby Sect Span Strong Table Warichu");
        allow("TD", "Annot Art Artifact BibEntry Code Div Em FENote Figure Form Formula H Hn Index L Lbl Link Note P Private Quote Reference Ruby Sect Span Strong Table Warichu");
        allow("TOC", "Artifact Private TOC TOCI");
        allow("TOCI", "Artifact Div Lbl P Private Reference TOC");
        allow("Title", "Annot Artifact Aside BibEntry BlockQuote Caption Code Div Em FENote Figure Form Formula L Lbl Link Note P Part Private Quote Reference Ruby Span Strong Table Warichu");

        once("StructTreeRoot", "Document");
        for (String p : new String[] {"Document", "DocumentFragment", "Art", "Sect", "Caption", "TH", "TD"}) once(p, "H");
        for (String p : new String[] {"Aside", "BlockQuote", "Private", "Figure", "Formula", "Artifact", "LBody"}) once(p, "H Caption");
        for (String p : new String[] {"Title", "Form", "L"}) once(p, "Caption");
        once("H", "Art Sect");
        once("Hn", "Art Sect");
        once("Table", "Caption THead TFoot");
    }

    private static void allow(String parent, String kids) {
        ALLOWED.put(parent, set(kids));
    }

    private static void once(String parent, String kids) {
        AT_MOST_ONE.put(parent, set(kids));
    }

    private static Set<String> set(String s) {
        return new HashSet<>(Arrays.asList(s.trim().split("\\s+")));
    }

    /** The table's key for a standard type: numbered headings fold into "Hn". */
    static String key(String std) {
        if (std == null) return null;
        return tarvik.engine.pdf.StructTypes.isNumberedHeading(std) ? "Hn" : std;
    }

    static Rule.Check children() {
        return (f, out) -> {
            checkKids(f.rootKids, "StructTreeRoot", 0, "StructTreeRoot", out);
            for (Facts.Elem e : f.elems) checkKids(e.kids, key(e.std), e.page, CheckSupport.elemCtx(e), out);
        };
    }

    private static void checkKids(java.util.List<Facts.Elem> kids, String parent, int page, String ctx, Rule.Sink out) {
        Set<String> ok = parent == null ? null : ALLOWED.get(parent);
        if (ok == null) return;
        for (Facts.Elem k : kids) {
            String t = key(k.std);
            if (t != null && KNOWN.contains(t) && !ok.contains(t)) {
                out.fail(k.page > 0 ? k.page : page, parent + " may not contain " + k.std, ctx + " → " + k.label());
            }
        }
    }

    static Rule.Check contentItems() {
        return (f, out) -> {
            if (f.rootContentItems > 0) out.fail(0, "The structure tree root holds content directly", "StructTreeRoot");
            for (Facts.Elem e : f.elems) {
                String p = key(e.std);
                if (p != null && NO_CONTENT.contains(p) && e.contentItems > 0) out.fail(e.page, p + " holds marked content directly", CheckSupport.elemCtx(e));
            }
        };
    }

    static Rule.Check atMostOne() {
        return (f, out) -> {
            countKids(f.rootKids, "StructTreeRoot", 0, "StructTreeRoot", out);
            for (Facts.Elem e : f.elems) countKids(e.kids, key(e.std), e.page, CheckSupport.elemCtx(e), out);
        };
    }

    private static void countKids(java.util.List<Facts.Elem> kids, String parent, int page, String ctx, Rule.Sink out) {
        Set<String> limited = parent == null ? null : AT_MOST_ONE.get(parent);
        if (limited == null) return;
        Map<String, Integer> n = new HashMap<>();
        for (Facts.Elem k : kids) {
            String t = key(k.std);
            if (t != null && limited.contains(t)) n.merge(t, 1, Integer::sum);
        }
        for (Map.Entry<String, Integer> en : n.entrySet()) {
            if (en.getValue() > 1) out.fail(page, parent + " holds " + en.getValue() + " " + en.getKey() + " children; at most one is allowed", ctx);
        }
    }
}
