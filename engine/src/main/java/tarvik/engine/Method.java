package tarvik.engine;

import com.fasterxml.jackson.databind.JsonNode;

/** One engine method: takes the request's "params" and answers its "result". */
@FunctionalInterface
public interface Method {
    JsonNode call(JsonNode params) throws Exception;
}
