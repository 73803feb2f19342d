package tarvik.engine.edit;

import java.util.Map;
import tarvik.engine.Method;

/**
 * The methods that write a new PDF from an input PDF: structure edits, untagged
 * content made artifacts, metadata and per-object updates, and the automatic fix.
 */
public final class EditMethods {
    private EditMethods() {}

    public static void register(Map<String, Method> m) {
        m.put("markArtifact", StructureEdits::markArtifact);
        m.put("changeNodeTag", StructureEdits::changeNodeTag);
        m.put("reorder", StructureEdits::reorder);
        m.put("unwrapTable", StructureEdits::unwrapTable);
        m.put("markUntaggedArtifact", UntaggedEdit::markUntaggedArtifact);
        m.put("updateMetadata", Metadata::updateMetadata);
        m.put("updateTables", ObjectUpdates::updateTables);
        m.put("updateFigures", ObjectUpdates::updateFigures);
        m.put("updateFormFields", ObjectUpdates::updateFormFields);
        m.put("autofix", AutoFix::autofix);
    }
}
