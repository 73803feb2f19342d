package tarvik.engine;

import com.fasterxml.jackson.core.JsonGenerator;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.ObjectMapper;
import com.fasterxml.jackson.databind.SerializationFeature;
import com.fasterxml.jackson.databind.node.JsonNodeFactory;
import com.fasterxml.jackson.databind.node.ObjectNode;

/** The engine's one JSON mapper and small helpers for reading params. */
public final class Json {
    public static final ObjectMapper MAPPER = new ObjectMapper()
            .disable(SerializationFeature.INDENT_OUTPUT)
            .disable(JsonGenerator.Feature.AUTO_CLOSE_TARGET);
    public static final JsonNodeFactory NODES = JsonNodeFactory.instance;

    private Json() {}

    public static ObjectNode object() {
        return NODES.objectNode();
    }

    /** A required text member, or an error naming it. */
    public static String text(JsonNode params, String name) throws EngineException {
        JsonNode v = params == null ? null : params.get(name);
        if (v == null || v.isNull()) throw new EngineException("Missing parameter \"" + name + "\"");
        if (!v.isTextual()) throw new EngineException("Parameter \"" + name + "\" must be a string");
        return v.asText();
    }

    /** An optional text member: null when absent or JSON null. */
    public static String optText(JsonNode params, String name) throws EngineException {
        JsonNode v = params == null ? null : params.get(name);
        if (v == null || v.isNull()) return null;
        if (!v.isTextual()) throw new EngineException("Parameter \"" + name + "\" must be a string");
        return v.asText();
    }

    public static boolean optBool(JsonNode params, String name, boolean dflt) throws EngineException {
        JsonNode v = params == null ? null : params.get(name);
        if (v == null || v.isNull()) return dflt;
        if (!v.isBoolean()) throw new EngineException("Parameter \"" + name + "\" must be a boolean");
        return v.asBoolean();
    }

    public static String write(JsonNode node) {
        try {
            return MAPPER.writeValueAsString(node);
        } catch (Exception e) {
            throw new IllegalStateException(e);
        }
    }
}
