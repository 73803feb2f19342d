package tarvik.engine.pdf;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.InputStream;
import javax.xml.XMLConstants;
import javax.xml.parsers.DocumentBuilder;
import javax.xml.parsers.DocumentBuilderFactory;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.Node;
import org.w3c.dom.NodeList;

/**
 * The few facts read from a document's XMP metadata, parsed safely: no DTD is
 * loaded, no external entity is resolved (an XMP that needs one simply has no
 * facts), entity expansion is limited by the JDK's secure processing, and at
 * most {@link #MAX_BYTES} are read. Its {@link #safeBuilder} is the one
 * hardened XML parser with which the edits and the validator parse XMP too.
 */
public final class Xmp {
    public static final int MAX_BYTES = 8 * 1024 * 1024;
    public static final String DC = "http://purl.org/dc/elements/1.1/";
    public static final String RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
    public static final String PDFUAID = "http://www.aiim.org/pdfua/ns/id/";

    /** dc:title (x-default, else the first entry), or null. */
    public final String title;
    /** pdfuaid:part as written, or null. */
    public final String pdfUaPart;
    /** True when the catalog has a metadata stream. */
    public final boolean present;
    /** Why the metadata could not be read, or null. */
    public final String problem;

    private Xmp(String title, String pdfUaPart, boolean present, String problem) {
        this.title = title;
        this.pdfUaPart = pdfUaPart;
        this.present = present;
        this.problem = problem;
    }

    public static Xmp read(PDDocument doc) {
        COSBase m = doc.getDocumentCatalog().getCOSObject().getDictionaryObject(COSName.METADATA);
        if (!(m instanceof COSStream)) return new Xmp(null, null, false, null);
        byte[] bytes;
        try (InputStream in = ((COSStream) m).createInputStream()) {
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            byte[] buf = new byte[8192];
            int r;
            while ((r = in.read(buf)) > 0) {
                if (out.size() + r > MAX_BYTES) return new Xmp(null, null, true, "metadata stream is larger than " + MAX_BYTES + " bytes");
                out.write(buf, 0, r);
            }
            bytes = out.toByteArray();
        } catch (Exception e) {
            return new Xmp(null, null, true, "metadata stream cannot be read: " + e.getMessage());
        }
        return parse(bytes);
    }

    private static final ThreadLocal<DocumentBuilder> BUILDER = ThreadLocal.withInitial(() -> {
        try {
            return newSafeBuilder();
        } catch (Exception e) {
            throw new IllegalStateException(e);
        }
    });

    /** A parser with DTDs and external entities off (one per thread, reset for each use). */
    public static DocumentBuilder safeBuilder() {
        DocumentBuilder b = BUILDER.get();
        b.reset();
        installHandlers(b);
        return b;
    }

    private static DocumentBuilder newSafeBuilder() throws Exception {
        DocumentBuilderFactory f = DocumentBuilderFactory.newInstance();
        f.setNamespaceAware(true);
        f.setFeature(XMLConstants.FEATURE_SECURE_PROCESSING, true);
        f.setFeature("http://apache.org/xml/features/disallow-doctype-decl", true);
        f.setFeature("http://xml.org/sax/features/external-general-entities", false);
        f.setFeature("http://xml.org/sax/features/external-parameter-entities", false);
        f.setFeature("http://apache.org/xml/features/nonvalidating/load-external-dtd", false);
        f.setAttribute(XMLConstants.ACCESS_EXTERNAL_DTD, "");
        f.setAttribute(XMLConstants.ACCESS_EXTERNAL_SCHEMA, "");
        f.setXIncludeAware(false);
        f.setExpandEntityReferences(false);
        return f.newDocumentBuilder();
    }

    private static void installHandlers(DocumentBuilder b) {
        b.setEntityResolver((publicId, systemId) -> new org.xml.sax.InputSource(new java.io.StringReader("")));
        b.setErrorHandler(new org.xml.sax.ErrorHandler() {
            @Override public void warning(org.xml.sax.SAXParseException e) {}
            @Override public void error(org.xml.sax.SAXParseException e) throws org.xml.sax.SAXException { throw e; }
            @Override public void fatalError(org.xml.sax.SAXParseException e) throws org.xml.sax.SAXException { throw e; }
        });
    }

    static Xmp parse(byte[] bytes) {
        Document d;
        try {
            d = safeBuilder().parse(new ByteArrayInputStream(bytes));
        } catch (Exception e) {
            return new Xmp(null, null, true, "metadata is not well-formed XML without external entities: " + e.getMessage());
        }
        String title = null;
        NodeList titles = d.getElementsByTagNameNS(DC, "title");
        if (titles.getLength() > 0) {
            Element t = (Element) titles.item(0);
            NodeList lis = t.getElementsByTagNameNS(RDF, "li");
            for (int i = 0; i < lis.getLength() && i < 1000; i++) {
                Element li = (Element) lis.item(i);
                if ("x-default".equals(li.getAttributeNS(XMLConstants.XML_NS_URI, "lang"))) {
                    title = li.getTextContent();
                    break;
                }
            }
            if (title == null && lis.getLength() > 0) title = lis.item(0).getTextContent();
            if (title == null) title = t.getTextContent();
        }
        String part = null;
        NodeList parts = d.getElementsByTagNameNS(PDFUAID, "part");
        if (parts.getLength() > 0) part = parts.item(0).getTextContent();
        if (part == null) {
            NodeList descs = d.getElementsByTagNameNS(RDF, "Description");
            for (int i = 0; i < descs.getLength() && i < 1000; i++) {
                Node a = ((Element) descs.item(i)).getAttributeNodeNS(PDFUAID, "part");
                if (a != null) {
                    part = a.getNodeValue();
                    break;
                }
            }
        }
        return new Xmp(title == null ? null : title.trim(), part == null ? null : part.trim(), true, null);
    }
}
