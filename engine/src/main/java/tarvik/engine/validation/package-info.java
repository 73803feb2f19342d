/**
 * The engine's own validator for PDF/UA-1 ("ua1"), PDF/UA-2 ("ua2") and the machine-checkable part
 * of WCAG 2.2 ("wcag22").
 *
 * <p>How it works: {@link tarvik.engine.validation.Collector} walks the document once and gathers
 * {@link tarvik.engine.validation.Facts}: catalog and XMP facts, the structure tree with every
 * element's role-mapped standard type ({@link tarvik.engine.validation.StructCollector}, from the
 * engine's one walk of the tree, {@link tarvik.engine.pdf.StructTree}), the page
 * content with its tagging, languages and glyphs ({@link tarvik.engine.validation.ContentCollector},
 * {@link tarvik.engine.validation.FontCollector}), annotations, form fields, optional content, file
 * specifications and destinations. Every walk is bounded against cycles and depth.
 *
 * <p>The rules ({@link tarvik.engine.validation.RuleBook}, public view
 * {@link tarvik.engine.validation.Rules}) are table entries: profile, clause, test number,
 * Matterhorn condition, fix category, texts and a check that reads the facts. The checks are
 * grouped by what they look at: {@link tarvik.engine.validation.DocumentChecks} (file, catalog,
 * metadata), {@link tarvik.engine.validation.StructureChecks} (the tree, role mapping, element
 * entries), {@link tarvik.engine.validation.NestingChecks} and
 * {@link tarvik.engine.validation.AnnexL} (which element may hold which),
 * {@link tarvik.engine.validation.TableChecks}, {@link tarvik.engine.validation.HeadingChecks},
 * {@link tarvik.engine.validation.LanguageChecks}, {@link tarvik.engine.validation.AnnotationChecks},
 * {@link tarvik.engine.validation.FormChecks}, {@link tarvik.engine.validation.ContentChecks},
 * {@link tarvik.engine.validation.FontChecks} and {@link tarvik.engine.validation.WcagChecks}, with
 * the helpers they share in {@link tarvik.engine.validation.CheckSupport}.
 * {@link tarvik.engine.validation.Validator} runs the rules of one profile and writes the
 * ValidationReport.
 */
package tarvik.engine.validation;
