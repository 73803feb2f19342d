package tarvik.engine.validation;

/** Name and version of the engine's own validation rule set. */
public final class RuleSetInfo {
    public static final String NAME = "tarvik-rules";
    public static final String VERSION = "1.0";

    private RuleSetInfo() {}
}
