package tarvik.engine.validation;

import java.io.ByteArrayInputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayDeque;
import java.util.Collections;
import java.util.Deque;
import java.util.HashMap;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.function.BiPredicate;
import javax.xml.XMLConstants;
import javax.xml.parsers.DocumentBuilder;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSBoolean;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.w3c.dom.Attr;
import org.w3c.dom.Element;
import org.w3c.dom.NamedNodeMap;
import org.w3c.dom.Node;
import org.w3c.dom.NodeList;
import org.xml.sax.InputSource;
import tarvik.engine.pdf.ContentBudget;
import tarvik.engine.pdf.ContentScanner;
import tarvik.engine.pdf.Preamble;
import tarvik.engine.pdf.StructTree;
import tarvik.engine.pdf.TextStrings;

/** Gathers {@link Facts} in one pass over a loaded document. */
final class Collector {
    static final String NS_PDFUAID = "http://www.aiim.org/pdfua/ns/id/";
    static final String NS_DC = "http://purl.org/dc/elements/1.1/";
    static final String NS_RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
    static final int MAX_WALK = 100_000;

    private final Facts f = new Facts();
    private final PDDocument doc;
    private final File file;
    private final String flavour;

    Collector(PDDocument doc, File file, String flavour) {
        this.doc = doc;
        this.file = file;
        this.flavour = flavour;
    }

    private FontCollector fonts;
    private StructTree tree;

    /** The structure tree read by {@link #begin} (an empty one when the document has none). */
    StructTree structTree() {
        return tree;
    }

    /** Facts of the catalog and the structure tree, gathered before any content is read. */
    void begin() {
        f.doc = doc;
        f.header = readHeader(file);
        COSDictionary cat = doc.getDocumentCatalog().getCOSObject();
        f.catalog = cat;
        f.pageCount = doc.getNumberOfPages();
        Map<COSDictionary, Integer> pageNumbers = new IdentityHashMap<>();
        int i = 0;
        for (PDPage p : doc.getPages()) pageNumbers.putIfAbsent(p.getCOSObject(), ++i);
        catalogFacts(cat);
        tree = StructTree.read(doc, pageNumbers);
        COSDictionary root = tree.root;
        f.hasStructTree = root != null;
        if (root != null) {
            // namespaces count under PDF/UA-2, and for any tree that declares them
            boolean namespaces = "ua2".equals(flavour) || root.getDictionaryObject(COSName.getPDFName("Namespaces")) != null;
            new StructCollector(f, namespaces).collect(tree);
            readParentTree(root.getDictionaryObject(COSName.PARENT_TREE));
        }
        fonts = new FontCollector(f);
    }

    /** What records the facts of a page's content while the page is read. */
    ContentScanner.Listener listener(PDPage p, int pageIndex) {
        PDRectangle mb = p.getMediaBox();
        f.pageSizes.add(new double[] {mb.getWidth(), mb.getHeight(), p.getRotation()});
        return new ContentCollector(p, pageIndex, f, fonts, "wcag22".equals(flavour));
    }

    /** A page has been read ({@code scan} says whether to the end); its annotations are next. */
    void pageDone(PDPage p, int pageIndex, ContentScanner.Result scan) {
        if (scan.truncated) {
            // the facts gathered so far stay; the page is reported so that it is never taken as checked
            f.unreadablePages.add(pageIndex + 1);
            f.unreadable.add(scan.problem == null ? "the content could not be read" : scan.problem);
        }
        try {
            annotations(p, pageIndex);
            media(p.getCOSObject(), pageIndex + 1, "page " + (pageIndex + 1));
        } catch (RuntimeException | StackOverflowError e) {
            f.unreadablePages.add(pageIndex + 1);
            f.unreadable.add("its annotations could not be read (" + e.getClass().getSimpleName() + ")");
        }
    }

    /** The facts that need every page: forms, optional content, embedded files, outlines, document strings. */
    void end() {
        COSDictionary cat = f.catalog;
        acroForm(dict(cat.getDictionaryObject(COSName.ACRO_FORM)));
        media(cat, 0, "the document's open action");
        namedRenditions(cat);
        optionalContent(dict(cat.getDictionaryObject(COSName.OCPROPERTIES)));
        embeddedFiles(cat);
        outlines(dict(cat.getDictionaryObject(COSName.OUTLINES)));
        infoStrings();
    }

    Facts facts() {
        return f;
    }

    /**
     * The header line: the line that starts with "%PDF-" where readers find it, read whole even
     * when it runs past the first 1024 bytes ({@link Preamble#headerAt}); else the first line.
     */
    private static String readHeader(File file) {
        if (file == null) return null; // not known: the header rule has nothing to judge
        try {
            String head = Preamble.text(Preamble.head(file));
            return Preamble.headerLine(head, Math.max(0, Preamble.headerAt(head)));
        } catch (IOException e) {
            return null;
        }
    }

    private void catalogFacts(COSDictionary cat) {
        COSDictionary mi = dict(cat.getDictionaryObject(COSName.MARK_INFO));
        if (mi != null) {
            f.markInfoMarked = mi.getBoolean(COSName.getPDFName("Marked"), false);
            f.suspects = mi.getBoolean(COSName.getPDFName("Suspects"), false);
        }
        COSDictionary vp = dict(cat.getDictionaryObject(COSName.VIEWER_PREFERENCES));
        f.hasViewerPrefs = vp != null;
        if (vp != null) {
            COSBase d = vp.getDictionaryObject(COSName.getPDFName("DisplayDocTitle"));
            if (d instanceof COSBoolean) f.displayDocTitle = ((COSBoolean) d).getValue();
        }
        COSBase version = cat.getDictionaryObject(COSName.VERSION);
        if (version instanceof COSName) f.catalogVersion = ((COSName) version).getName();
        COSBase lang = cat.getDictionaryObject(COSName.LANG);
        if (lang instanceof COSString) {
            f.catalogLangPresent = true;
            f.catalogLang = TextStrings.decode((COSString) lang);
            Facts.LangUse u = new Facts.LangUse();
            u.value = f.catalogLang;
            u.where = "catalog /Lang";
            f.langValues.add(u);
        }
        f.encrypted = doc.isEncrypted();
        COSDictionary enc = dict(doc.getDocument().getTrailer().getDictionaryObject(COSName.ENCRYPT));
        if (enc != null) {
            f.encrypted = true;
            COSBase p = enc.getDictionaryObject(COSName.P);
            if (p instanceof COSNumber) f.encryptP = ((COSNumber) p).longValue();
        }
        COSBase md = cat.getDictionaryObject(COSName.METADATA);
        if (md instanceof COSStream) {
            COSStream s = (COSStream) md;
            f.metadataStream = true;
            f.metadataTyped = COSName.METADATA.equals(s.getCOSName(COSName.TYPE))
                    && COSName.getPDFName("XML").equals(s.getCOSName(COSName.SUBTYPE));
            parseXmp(s);
        }
    }

    // ---- XMP

    private void parseXmp(COSStream s) {
        Facts.Xmp x = f.xmp;
        byte[] data;
        try (InputStream in = s.createInputStream()) {
            data = in.readNBytes(16 << 20);
        } catch (IOException e) {
            x.parseError = e.getMessage();
            return;
        }
        try {
            // Shared parser: DTDs and external entities off; parse errors end up in parseError.
            DocumentBuilder db = tarvik.engine.pdf.Xmp.safeBuilder();
            org.w3c.dom.Document xml = db.parse(new InputSource(new ByteArrayInputStream(data)));
            x.parsed = true;
            walkXmp(xml.getDocumentElement(), x);
        } catch (Exception e) {
            x.parseError = e.getMessage();
        }
    }

    private void walkXmp(Element rootEl, Facts.Xmp x) {
        Deque<Element> stack = new ArrayDeque<>();
        stack.push(rootEl);
        int n = 0;
        while (!stack.isEmpty() && n++ < MAX_WALK) {
            Element e = stack.pop();
            String ns = e.getNamespaceURI();
            String local = e.getLocalName();
            if (NS_PDFUAID.equals(ns)) pdfuaProperty(x, local, e.getPrefix(), e.getTextContent().trim());
            if (NS_DC.equals(ns) && "title".equals(local)) {
                x.hasTitle = true;
                x.title = langAltValue(e);
            }
            if (NS_RDF.equals(ns) && "Alt".equals(local)) {
                // a language alternative whose only entry is x-default leaves its language open
                boolean xDefault = false, realLang = false;
                NodeList lis = e.getElementsByTagNameNS(NS_RDF, "li");
                for (int i = 0; i < lis.getLength(); i++) {
                    String lang = ((Element) lis.item(i)).getAttributeNS(XMLConstants.XML_NS_URI, "lang");
                    if ("x-default".equals(lang)) xDefault = true;
                    else if (lang != null && !lang.isEmpty()) realLang = true;
                }
                if (xDefault && !realLang) x.langAltWithDefault = true;
            }
            NamedNodeMap attrs = e.getAttributes();
            for (int i = 0; i < attrs.getLength(); i++) {
                Attr a = (Attr) attrs.item(i);
                if (NS_PDFUAID.equals(a.getNamespaceURI())) pdfuaProperty(x, a.getLocalName(), a.getPrefix(), a.getValue().trim());
                if (NS_DC.equals(a.getNamespaceURI()) && "title".equals(a.getLocalName())) {
                    x.hasTitle = true;
                    x.title = a.getValue();
                }
            }
            NodeList kids = e.getChildNodes();
            for (int i = kids.getLength() - 1; i >= 0; i--) {
                Node k = kids.item(i);
                if (k instanceof Element) stack.push((Element) k);
            }
        }
    }

    private static String langAltValue(Element title) {
        NodeList lis = title.getElementsByTagNameNS(NS_RDF, "li");
        String first = null;
        for (int i = 0; i < lis.getLength(); i++) {
            Element li = (Element) lis.item(i);
            String v = li.getTextContent();
            if (first == null) first = v;
            if ("x-default".equals(li.getAttributeNS(XMLConstants.XML_NS_URI, "lang"))) return v;
        }
        if (first != null) return first;
        return title.getTextContent().trim();
    }

    private static void pdfuaProperty(Facts.Xmp x, String local, String prefix, String value) {
        String p = prefix == null ? "" : prefix;
        switch (local) {
            case "part":
                x.hasPart = true;
                x.part = value;
                x.partPrefix = p;
                break;
            case "amd":
                x.amdPrefix = p;
                break;
            case "corr":
                x.corrPrefix = p;
                break;
            case "rev":
                x.hasRev = true;
                x.rev = value;
                x.revPrefix = p;
                break;
            default:
                break;
        }
    }

    // ---- structure parent tree

    private void readParentTree(COSBase tree) {
        walkTree(tree, COSName.NUMS, (k, v) -> {
            if (k instanceof COSNumber) f.parentTree.put(((COSNumber) k).intValue(), v);
            return false;
        });
    }

    /**
     * Walks a number or name tree (each node once, at most MAX_WALK nodes),
     * handing every key and value of the leaves' {@code entries} arrays to
     * {@code visit} until it answers true; answers that entry's value, or
     * null when the walk ends without a stop.
     */
    private static COSBase walkTree(COSBase tree, COSName entries, BiPredicate<COSBase, COSBase> visit) {
        Deque<COSBase> stack = new ArrayDeque<>();
        Set<COSBase> seen = Collections.newSetFromMap(new IdentityHashMap<>());
        if (tree != null) stack.push(tree);
        int steps = 0;
        while (!stack.isEmpty() && steps++ < MAX_WALK) {
            COSDictionary node = dict(stack.pop());
            if (node == null || !seen.add(node)) continue;
            COSBase arr = node.getDictionaryObject(entries);
            if (arr instanceof COSArray) {
                COSArray a = (COSArray) arr;
                for (int i = 0; i + 1 < a.size(); i += 2) {
                    COSBase v = a.getObject(i + 1);
                    if (visit.test(a.getObject(i), v)) return v;
                }
            }
            COSBase kids = node.getDictionaryObject(COSName.KIDS);
            if (kids instanceof COSArray) for (COSBase k : (COSArray) kids) stack.push(k);
        }
        return null;
    }

    // ---- annotations

    private void annotations(PDPage p, int pageIndex) {
        COSDictionary pd = p.getCOSObject();
        COSBase annots = pd.getDictionaryObject(COSName.ANNOTS);
        COSBase tabs = pd.getDictionaryObject(COSName.getPDFName("Tabs"));
        String tabsName = tabs instanceof COSName ? ((COSName) tabs).getName() : null;
        if (!(annots instanceof COSArray)) return;
        COSArray arr = (COSArray) annots;
        PDRectangle crop = p.getCropBox();
        int count = 0;
        for (int i = 0; i < arr.size() && i < MAX_WALK; i++) {
            COSDictionary ad = dict(arr.getObject(i));
            if (ad == null) continue;
            count++;
            Facts.Annot a = new Facts.Annot();
            a.dict = ad;
            a.page = pageIndex + 1;
            a.index = i;
            COSBase st = ad.getDictionaryObject(COSName.SUBTYPE);
            a.subtype = st instanceof COSName ? ((COSName) st).getName() : "";
            a.flags = ad.getInt(COSName.F, 0);
            a.contents = StructCollector.text(ad, "Contents");
            a.name = ad.getDictionaryObject(COSName.NAME) instanceof COSName ? ad.getCOSName(COSName.NAME).getName() : StructCollector.text(ad, "Name");
            a.hasAA = ad.getDictionaryObject(COSName.AA) != null;
            COSBase rc = ad.getDictionaryObject(COSName.getPDFName("RC"));
            a.hasRC = rc != null;
            if (rc instanceof COSString) a.rcText = TextStrings.decode((COSString) rc);
            COSBase rect = ad.getDictionaryObject(COSName.RECT);
            if (rect instanceof COSArray && ((COSArray) rect).size() >= 4) {
                PDRectangle r = new PDRectangle((COSArray) rect);
                a.width = r.getWidth();
                a.height = r.getHeight();
                a.outsideCrop = crop != null && (r.getUpperRightX() < crop.getLowerLeftX() || r.getLowerLeftX() > crop.getUpperRightX()
                        || r.getUpperRightY() < crop.getLowerLeftY() || r.getLowerLeftY() > crop.getUpperRightY());
            }
            a.elem = f.objOwner.get(ad);
            if (a.elem == null && ad.containsKey(COSName.STRUCT_PARENT)) {
                COSDictionary pe = dict(f.parentTree.get(ad.getInt(COSName.STRUCT_PARENT)));
                if (pe != null) {
                    a.elem = f.elemByDict.get(pe);
                    a.inTreeByParentTree = a.elem != null;
                }
            }
            if (a.contents != null) textString("Contents", a.contents, a.label(), a.page);
            if ("Widget".equals(a.subtype)) widgetField(a);
            if ("FileAttachment".equals(a.subtype)) {
                COSDictionary fs = dict(ad.getDictionaryObject(COSName.getPDFName("FS")));
                if (fs != null) {
                    a.fileSpec = fs;
                    fileSpec(fs, a.label(), a.page, false, true);
                }
            }
            if ("Link".equals(a.subtype)) {
                COSBase dest = ad.getDictionaryObject(COSName.DEST);
                if (dest != null) dest(dest, a.label(), a.page);
                action(dict(ad.getDictionaryObject(COSName.A)), a.label(), a.page, 0);
            }
            media(ad, a.page, a.label());
            f.annots.add(a);
        }
        if (count > 0) f.pageTabs.add(new int[] {pageIndex + 1, tabsCode(tabsName)});
    }

    /** Tabs as a code: 0 absent, 1 S, 2 R, 3 C, 4 A, 5 W, 6 other. */
    static int tabsCode(String t) {
        if (t == null) return 0;
        switch (t) {
            case "S": return 1;
            case "R": return 2;
            case "C": return 3;
            case "A": return 4;
            case "W": return 5;
            default: return 6;
        }
    }

    static String tabsName(int code) {
        return new String[] {"(none)", "S", "R", "C", "A", "W", "other"}[code];
    }

    private final Map<COSDictionary, Facts.Field> fieldByDict = new IdentityHashMap<>();

    private void widgetField(Facts.Annot a) {
        COSDictionary fd = a.dict;
        if (!fd.containsKey(COSName.T) && !fd.containsKey(COSName.FT)) {
            COSDictionary parent = dict(fd.getDictionaryObject(COSName.PARENT));
            if (parent != null) fd = parent;
        }
        Facts.Field fld = fieldByDict.get(fd);
        if (fld == null) {
            fld = newField(fd);
        }
        fld.widgets.add(a);
        a.field = fld;
    }

    private Facts.Field newField(COSDictionary fd) {
        Facts.Field fld = new Facts.Field();
        fld.dict = fd;
        String t = StructCollector.text(fd, "T");
        fld.name = t == null ? "" : t;
        COSDictionary cur = fd;
        for (int depth = 0; cur != null && depth < 32; depth++) {
            if (fld.tu == null) fld.tu = StructCollector.text(cur, "TU");
            if (fld.ft == null && cur.getDictionaryObject(COSName.FT) instanceof COSName) fld.ft = cur.getCOSName(COSName.FT).getName();
            cur = dict(cur.getDictionaryObject(COSName.PARENT));
        }
        COSBase rv = fd.getDictionaryObject(COSName.getPDFName("RV"));
        fld.hasRV = rv != null;
        if (rv instanceof COSString) fld.rv = TextStrings.decode((COSString) rv);
        COSBase v = fd.getDictionaryObject(COSName.V);
        if (v instanceof COSString) fld.v = TextStrings.decode((COSString) v);
        if (fld.tu != null) textString("TU", fld.tu, "form field \"" + fld.name + "\"", 0);
        if (t != null) textString("T", t, "form field name", 0);
        fieldByDict.put(fd, fld);
        f.fields.add(fld);
        media(fd, 0, "form field \"" + ContentCollector.abbreviate(fld.name) + "\"");
        return fld;
    }

    private void acroForm(COSDictionary af) {
        if (af == null) return;
        f.hasAcroForm = true;
        COSBase xfa = af.getDictionaryObject(COSName.getPDFName("XFA"));
        if (xfa != null) {
            f.hasXfa = true;
            f.xfaDynamic = xfaDynamic(xfa);
        }
        COSBase fields = af.getDictionaryObject(COSName.FIELDS);
        Deque<COSBase> stack = new ArrayDeque<>();
        if (fields instanceof COSArray) for (COSBase b : (COSArray) fields) stack.push(b);
        Set<COSDictionary> seen = Collections.newSetFromMap(new IdentityHashMap<>());
        int steps = 0;
        while (!stack.isEmpty() && steps++ < MAX_WALK) {
            COSDictionary d = dict(stack.pop());
            if (d == null || !seen.add(d)) continue;
            COSBase kids = d.getDictionaryObject(COSName.KIDS);
            boolean hasFieldKids = false;
            if (kids instanceof COSArray) {
                for (COSBase k : (COSArray) kids) {
                    COSDictionary kd = dict(k);
                    if (kd != null && (kd.containsKey(COSName.T) || kd.containsKey(COSName.FT))) hasFieldKids = true;
                    stack.push(k);
                }
            }
            if (!hasFieldKids && !fieldByDict.containsKey(d) && (d.containsKey(COSName.T) || d.containsKey(COSName.FT))) {
                if (!COSName.getPDFName("Widget").equals(d.getCOSName(COSName.SUBTYPE)) || d.containsKey(COSName.T)) newField(d);
            }
        }
    }

    private static boolean xfaDynamic(COSBase xfa) {
        StringBuilder sb = new StringBuilder();
        try {
            if (xfa instanceof COSStream) sb.append(read((COSStream) xfa));
            else if (xfa instanceof COSArray) {
                COSArray a = (COSArray) xfa;
                for (int i = 1; i < a.size(); i += 2) {
                    COSBase s = a.getObject(i);
                    if (s instanceof COSStream) sb.append(read((COSStream) s));
                }
            }
        } catch (IOException e) {
            return false;
        }
        return sb.toString().replaceAll("\\s+", "").contains("<dynamicRender>required</dynamicRender>");
    }

    private static String read(COSStream s) throws IOException {
        try (InputStream in = s.createInputStream()) {
            return new String(in.readNBytes(8 << 20), StandardCharsets.UTF_8);
        }
    }

    // ---- optional content

    private void optionalContent(COSDictionary oc) {
        if (oc == null) return;
        COSDictionary d = dict(oc.getDictionaryObject(COSName.D));
        if (d != null) ocConfig(d, "default optional content configuration (/D)");
        COSBase configs = oc.getDictionaryObject(COSName.getPDFName("Configs"));
        if (configs instanceof COSArray) {
            COSArray a = (COSArray) configs;
            for (int i = 0; i < a.size(); i++) {
                COSDictionary c = dict(a.getObject(i));
                if (c != null) {
                    f.ocHasConfigs = true;
                    ocConfig(c, "optional content configuration " + (i + 1) + " of /Configs");
                }
            }
        }
    }

    private void ocConfig(COSDictionary d, String where) {
        Facts.OcConfig c = new Facts.OcConfig();
        c.where = where;
        c.name = StructCollector.text(d, "Name");
        c.hasAS = d.containsKey(COSName.getPDFName("AS"));
        f.ocConfigs.add(c);
    }

    // ---- embedded files

    private void embeddedFiles(COSDictionary cat) {
        COSDictionary names = dict(cat.getDictionaryObject(COSName.NAMES));
        if (names == null) return;
        COSBase ef = names.getDictionaryObject(COSName.EMBEDDED_FILES);
        Deque<COSBase> stack = new ArrayDeque<>();
        Set<COSBase> seen = Collections.newSetFromMap(new IdentityHashMap<>());
        if (ef != null) stack.push(ef);
        int steps = 0;
        while (!stack.isEmpty() && steps++ < MAX_WALK) {
            COSDictionary node = dict(stack.pop());
            if (node == null || !seen.add(node)) continue;
            COSBase arr = node.getDictionaryObject(COSName.NAMES);
            if (arr instanceof COSArray) {
                COSArray a = (COSArray) arr;
                for (int i = 0; i + 1 < a.size(); i += 2) {
                    COSDictionary fs = dict(a.getObject(i + 1));
                    COSBase key = a.getObject(i);
                    String name = key instanceof COSString ? ((COSString) key).getString() : "?";
                    if (fs != null) fileSpec(fs, "embedded file \"" + name + "\"", 0, true, false);
                }
            }
            COSBase kids = node.getDictionaryObject(COSName.KIDS);
            if (kids instanceof COSArray) for (COSBase k : (COSArray) kids) stack.push(k);
        }
    }

    private final Map<COSDictionary, Facts.FileSpec> specByDict = new IdentityHashMap<>();

    private void fileSpec(COSDictionary fs, String where, int page, boolean inTree, boolean fromAnnot) {
        Facts.FileSpec s = specByDict.get(fs);
        if (s == null) {
            s = new Facts.FileSpec();
            s.dict = fs;
            s.where = where;
            s.page = page;
            s.hasEF = fs.getDictionaryObject(COSName.EF) instanceof COSDictionary;
            s.f = StructCollector.text(fs, "F");
            s.uf = StructCollector.text(fs, "UF");
            s.hasDesc = fs.getDictionaryObject(COSName.DESC) instanceof COSString;
            s.hasAFRelationship = fs.getDictionaryObject(COSName.getPDFName("AFRelationship")) != null;
            specByDict.put(fs, s);
            f.fileSpecs.add(s);
        }
        s.inEmbeddedFiles |= inTree;
        s.fromAnnotation |= fromAnnot;
    }

    // ---- destinations and actions

    private void dest(COSBase dest, String where, int page) {
        COSBase d = dest instanceof COSObject ? ((COSObject) dest).getObject() : dest;
        if (d instanceof COSString || d instanceof COSName) {
            d = namedDest(d);
            if (d == null) return;
        }
        if (d instanceof COSDictionary) d = ((COSDictionary) d).getDictionaryObject(COSName.D);
        if (!(d instanceof COSArray) || ((COSArray) d).size() == 0) return;
        COSBase first = ((COSArray) d).getObject(0);
        Facts.Dest x = new Facts.Dest();
        x.where = where;
        x.page = page;
        x.structural = first instanceof COSDictionary && f.elemByDict.containsKey(first);
        // a destination whose target is a page number points into another document (remote)
        if (first instanceof COSNumber) return;
        f.dests.add(x);
    }

    private COSBase namedDest(COSBase name) {
        COSDictionary cat = f.catalog;
        if (name instanceof COSName) {
            COSDictionary dests = dict(cat.getDictionaryObject(COSName.DESTS));
            return dests == null ? null : dests.getDictionaryObject((COSName) name);
        }
        COSDictionary names = dict(cat.getDictionaryObject(COSName.NAMES));
        COSBase tree = names == null ? null : names.getDictionaryObject(COSName.DESTS);
        String key = ((COSString) name).getString();
        return walkTree(tree, COSName.NAMES, (k, v) -> k instanceof COSString && ((COSString) k).getString().equals(key));
    }

    private void action(COSDictionary a, String where, int page, int depth) {
        if (a == null || depth > 16) return;
        if (COSName.getPDFName("GoTo").equals(a.getCOSName(COSName.S))) {
            Facts.Dest x = new Facts.Dest();
            x.where = where + " (GoTo action)";
            x.page = page;
            x.isAction = true;
            x.structural = a.getDictionaryObject(COSName.getPDFName("SD")) != null;
            f.dests.add(x);
        }
        COSBase next = a.getDictionaryObject(COSName.NEXT);
        if (next instanceof COSDictionary) action((COSDictionary) next, where, page, depth + 1);
        else if (next instanceof COSArray) for (COSBase n : (COSArray) next) action(dict(n), where, page, depth + 1);
    }

    // ---- media clips

    private final Set<COSDictionary> mediaSeen = Collections.newSetFromMap(new IdentityHashMap<>());

    /** The media clips that the actions of {@code holder} (its /A, /OpenAction and every /AA trigger) play. */
    private void media(COSDictionary holder, int page, String where) {
        if (holder == null) return;
        mediaFromAction(dict(holder.getDictionaryObject(COSName.A)), page, where, 0);
        mediaFromAction(dict(holder.getDictionaryObject(COSName.getPDFName("OpenAction"))), page, where, 0);
        COSDictionary aa = dict(holder.getDictionaryObject(COSName.AA));
        if (aa != null) for (COSName k : aa.keySet()) mediaFromAction(dict(aa.getDictionaryObject(k)), page, where, 0);
    }

    /** Rendition actions, their /Next chains (a dictionary or an array) included. */
    private void mediaFromAction(COSDictionary act, int page, String where, int depth) {
        if (act == null || depth > 16 || !mediaSeen.add(act)) return;
        if (COSName.getPDFName("Rendition").equals(act.getCOSName(COSName.S))) {
            rendition(dict(act.getDictionaryObject(COSName.R)), page, where, 0);
        }
        COSBase next = act.getDictionaryObject(COSName.NEXT);
        if (next instanceof COSDictionary) mediaFromAction((COSDictionary) next, page, where, depth + 1);
        else if (next instanceof COSArray) {
            COSArray a = (COSArray) next;
            for (int i = 0; i < a.size() && i < 1000; i++) mediaFromAction(dict(a.getObject(i)), page, where, depth + 1);
        }
    }

    /** A media rendition's clip, or every rendition of a selector. */
    private void rendition(COSDictionary r, int page, String where, int depth) {
        if (r == null || depth > 16 || !mediaSeen.add(r)) return;
        COSName s = r.getCOSName(COSName.S);
        if (COSName.getPDFName("MR").equals(s)) {
            clip(dict(r.getDictionaryObject(COSName.C)), page, where, 0);
        } else if (COSName.getPDFName("SR").equals(s)) {
            COSBase list = r.getDictionaryObject(COSName.R);
            if (list instanceof COSArray) {
                COSArray a = (COSArray) list;
                for (int i = 0; i < a.size() && i < 1000; i++) rendition(dict(a.getObject(i)), page, where, depth + 1);
            } else {
                rendition(dict(list), page, where, depth + 1);
            }
        }
    }

    /** A media clip: its data (MCD) is recorded; a section (MCS) leads to the clip it is a section of. */
    private void clip(COSDictionary clip, int page, String where, int depth) {
        if (clip == null || depth > 16 || !mediaSeen.add(clip)) return;
        COSName s = clip.getCOSName(COSName.S);
        if (COSName.getPDFName("MCS").equals(s)) {
            clip(dict(clip.getDictionaryObject(COSName.D)), page, where, depth + 1);
            return;
        }
        if (!COSName.getPDFName("MCD").equals(s)) return;
        Facts.MediaClip m = new Facts.MediaClip();
        m.page = page;
        m.where = "media clip of " + where;
        m.hasCT = clip.getDictionaryObject(COSName.getPDFName("CT")) != null;
        m.altOk = mediaAlt(clip.getDictionaryObject(COSName.ALT));
        f.mediaClips.add(m);
    }

    /**
     * Whether a media clip's /Alt is usable: a multi-language text array of language and text
     * pairs, all strings, of which at least one text is not empty.
     */
    static boolean mediaAlt(COSBase alt) {
        if (!(alt instanceof COSArray)) return false;
        COSArray arr = (COSArray) alt;
        if (arr.size() < 2 || arr.size() % 2 != 0) return false;
        boolean text = false;
        for (int i = 0; i < arr.size(); i++) {
            COSBase v = arr.getObject(i);
            if (!(v instanceof COSString)) return false;
            if (i % 2 == 1 && !TextStrings.decode((COSString) v).isEmpty()) text = true;
        }
        return text;
    }

    /** Renditions named in the catalog's /Names /Renditions tree. */
    private void namedRenditions(COSDictionary cat) {
        COSDictionary names = dict(cat.getDictionaryObject(COSName.NAMES));
        if (names == null) return;
        walkTree(names.getDictionaryObject(COSName.getPDFName("Renditions")), COSName.NAMES, (k, v) -> {
            rendition(dict(v), 0, "the named rendition" + (k instanceof COSString ? " \"" + ContentCollector.abbreviate(TextStrings.decode((COSString) k)) + "\"" : ""), 0);
            return false;
        });
    }

    // ---- outlines and document strings

    private void outlines(COSDictionary root) {
        if (root == null) return;
        Deque<COSDictionary> stack = new ArrayDeque<>();
        Set<COSDictionary> seen = Collections.newSetFromMap(new IdentityHashMap<>());
        COSDictionary first = dict(root.getDictionaryObject(COSName.FIRST));
        if (first != null) stack.push(first);
        int steps = 0;
        while (!stack.isEmpty() && steps++ < MAX_WALK) {
            COSDictionary item = stack.pop();
            if (!seen.add(item)) continue;
            f.hasOutlines = true;
            f.outlineCount++;
            String title = StructCollector.text(item, "Title");
            if (title != null) {
                if (f.outlineTitles.size() < 20) f.outlineTitles.add(title);
                textString("Title", title, "outline item \"" + ContentCollector.abbreviate(title) + "\"", 0);
            }
            COSBase dest = item.getDictionaryObject(COSName.DEST);
            String where = "outline item \"" + ContentCollector.abbreviate(title) + "\"";
            if (dest != null) dest(dest, where, 0);
            action(dict(item.getDictionaryObject(COSName.A)), where, 0, 0);
            media(item, 0, where);
            COSDictionary next = dict(item.getDictionaryObject(COSName.NEXT));
            if (next != null) stack.push(next);
            COSDictionary child = dict(item.getDictionaryObject(COSName.FIRST));
            if (child != null) stack.push(child);
        }
    }

    private void infoStrings() {
        COSDictionary info = dict(doc.getDocument().getTrailer().getDictionaryObject(COSName.INFO));
        if (info == null) return;
        for (COSName k : info.keySet()) {
            COSBase v = info.getDictionaryObject(k);
            if (v instanceof COSString) textString(k.getName(), TextStrings.decode((COSString) v), "document information /" + k.getName(), 0);
        }
    }

    private void textString(String key, String value, String where, int page) {
        if (f.textStrings.size() >= 50_000) return;
        Facts.TextString t = new Facts.TextString();
        t.key = key;
        t.value = value;
        t.where = where;
        t.page = page;
        f.textStrings.add(t);
    }

    static COSDictionary dict(COSBase b) {
        return StructCollector.dict(b);
    }
}
