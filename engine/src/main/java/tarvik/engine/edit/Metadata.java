package tarvik.engine.edit;

import com.fasterxml.jackson.databind.JsonNode;
import java.io.IOException;
import java.io.OutputStream;
import java.util.List;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSBoolean;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocumentInformation;
import tarvik.engine.EngineException;
import tarvik.engine.Json;
import tarvik.engine.Shown;
import tarvik.engine.pdf.TextStrings;

/** Document-level metadata: Info, XMP, catalog /Lang, ViewerPreferences; and "updateMetadata". */
final class Metadata {
    private Metadata() {}

    static final COSName DISPLAY_DOC_TITLE = COSName.getPDFName("DisplayDocTitle");
    static final COSName XML = COSName.getPDFName("XML");

    static COSDictionary catalog(EditDocument ed) {
        return ed.doc.getDocumentCatalog().getCOSObject();
    }

    /** The catalog's XMP packet: null when there is no metadata stream, or when it does not parse. */
    static Xmp readXmp(EditDocument ed) {
        COSBase m = catalog(ed).getDictionaryObject(COSName.METADATA);
        if (!(m instanceof COSStream)) return null;
        try {
            return Xmp.parse(Contents.read((COSStream) m));
        } catch (EngineException e) {
            return null;
        }
    }

    static boolean hasMetadataStream(EditDocument ed) {
        return catalog(ed).getDictionaryObject(COSName.METADATA) instanceof COSStream;
    }

    /** Writes the packet into the catalog's metadata stream (in place when there is one), uncompressed. */
    static void writeXmp(EditDocument ed, Xmp xmp) throws EngineException {
        COSStream s = ed.entry(catalog(ed), COSName.METADATA, COSStream.class, COSStream::new);
        s.removeItem(COSName.FILTER);
        s.removeItem(COSName.DECODE_PARMS);
        s.setItem(COSName.TYPE, COSName.METADATA);
        s.setItem(COSName.SUBTYPE, XML);
        byte[] packet = xmp.serialize();
        try (OutputStream out = s.createOutputStream()) {
            out.write(packet);
        } catch (IOException e) {
            throw new EngineException("Cannot write the XMP metadata: " + e.getMessage());
        }
        ed.changed(s);
    }

    static String infoTitle(EditDocument ed) {
        COSBase info = ed.doc.getDocument().getTrailer().getDictionaryObject(COSName.INFO);
        if (!(info instanceof COSDictionary)) return null;
        return TextStrings.get(((COSDictionary) info), COSName.TITLE);
    }

    static void setInfoTitle(EditDocument ed, String title) {
        PDDocumentInformation info = ed.doc.getDocumentInformation();
        if (title == null) info.getCOSObject().removeItem(COSName.TITLE);
        else info.getCOSObject().setItem(COSName.TITLE, TextStrings.encode(title));
        ed.changed(info.getCOSObject());
    }

    static void setLang(EditDocument ed, String lang) {
        COSDictionary cat = catalog(ed);
        if (lang == null || lang.isEmpty()) cat.removeItem(COSName.LANG);
        else cat.setItem(COSName.LANG, TextStrings.encode(lang));
        ed.changed(cat);
    }

    static boolean displayDocTitle(EditDocument ed) {
        COSBase vp = catalog(ed).getDictionaryObject(COSName.VIEWER_PREFERENCES);
        return vp instanceof COSDictionary && ((COSDictionary) vp).getDictionaryObject(DISPLAY_DOC_TITLE) == COSBoolean.TRUE;
    }

    static void setDisplayDocTitle(EditDocument ed, boolean value) {
        COSDictionary d = ed.entry(catalog(ed), COSName.VIEWER_PREFERENCES, COSDictionary.class, COSDictionary::new);
        d.setBoolean(DISPLAY_DOC_TITLE, value);
        ed.changed(d);
    }

    static String targetPart(JsonNode params, String name) throws EngineException {
        String p = Json.optText(params, name);
        if (p == null) return null;
        if (!p.equals("1") && !p.equals("2")) throw new EngineException("\"" + name + "\" must be \"1\" or \"2\", not " + Shown.quoted(p));
        return p;
    }

    static JsonNode updateMetadata(JsonNode params) throws Exception {
        String title = Json.optText(params, "title");
        String language = Json.optText(params, "language");
        JsonNode ddt = params.get("displayDocTitle");
        if (ddt != null && !ddt.isNull() && !ddt.isBoolean()) throw new EngineException("Parameter \"displayDocTitle\" must be true, false or null");
        String part = targetPart(params, "targetPart");
        if (language != null && !language.isEmpty() && !Languages.isWellFormed(language)) {
            throw new EngineException(Shown.quoted(language) + " is not a valid language tag (for example en-US)");
        }
        // The title goes into the XMP packet as it is written here: a character XML cannot hold
        // would leave a packet no reader can parse, and with it every property in it.
        List<String> bad = title == null ? List.of() : Xmp.unstorable(title);
        if (!bad.isEmpty()) {
            boolean one = bad.size() == 1;
            throw new EngineException("The title cannot be saved: document metadata cannot hold the character" + (one ? " " : "s ")
                    + String.join(", ", bad) + " in it (invisible, often brought in by pasted text). Remove "
                    + (one ? "it" : "them") + " and save again.");
        }
        try (EditDocument ed = EditDocument.open(params, "updateMetadata", false)) {
            if (title != null) setInfoTitle(ed, title.isEmpty() ? null : title);
            if (language != null) setLang(ed, language);
            if (ddt != null && !ddt.isNull()) setDisplayDocTitle(ed, ddt.asBoolean());
            if (title != null || part != null) {
                Xmp x = readXmp(ed);
                if (x == null) x = Xmp.empty();
                if (title != null) x.setTitle(title.isEmpty() ? null : title);
                if (part != null) x.setPart(part);
                writeXmp(ed, x);
            }
            ed.save();
        }
        return Json.object();
    }
}
