import type {
  FormFieldInfo,
  FigureInfo,
  InspectionReport,
  ReadingOrderBlock,
  ScreenReaderItem,
  TableStructure,
  ValidationReport,
} from '../../types/analysis';
import type { OcrLayoutMode } from '../../types/ocr';
import type { FigureUpdateInput, FormFieldUpdateInput, TableCellUpdateInput } from '../../types/session';
import type { InspectorTab } from '../../state/appState';

/** Callbacks shared by the panels. */
export interface PanelNavigation {
  /** Selects the item and, with a page above 0, goes to that page. */
  onSelectNode(id: string, page?: number | null): void;
  onJumpPage(page: number): void;
}

export interface AuditPanelProps {
  validation: ValidationReport;
  inspection: InspectionReport;
  currentPage: number;
  busy: boolean;
  ocrLangHint: string;
  ocrLayoutMode: OcrLayoutMode;
  ocrRebuildAll: boolean;
  onChangeOcrLangHint(hint: string): void;
  onChangeOcrLayoutMode(mode: OcrLayoutMode): void;
  onChangeOcrRebuildAll(on: boolean): void;
  onRunOfflineOcr(): void;
  onRunAutoFix(): void;
  onHighlightUntagged(): void;
  onMarkUntaggedArtifact(page: number | null): Promise<boolean>;
  onOpenMetadata(): void;
  onJumpPage(page: number): void;
  /** Opens a tab; tables and alt-text also show tables & figures, reading-order the zones. */
  onJumpTab(tab: InspectorTab): void;
}

export interface ScreenReaderPreviewProps extends PanelNavigation {
  items: ScreenReaderItem[];
  selectedNodeId: string | null;
}

/** Every editing panel reports its unapplied edits under its own draft key. */
export interface EditingPanelProps extends PanelNavigation {
  /** Drafts belong to one snapshot: a new one drops them, while the panel keeps its place. */
  snapshotId: string;
  busy: boolean;
  selectedNodeId: string | null;
  onDirtyChange(dirty: boolean): void;
}

export interface ReadingOrderEditorProps extends EditingPanelProps {
  nodes: ReadingOrderBlock[];
  currentPage: number;
  /** False while its tab is hidden: the editor then leaves the panel's scroll alone (absent: true). */
  isActive?: boolean;
  onSaveOrder(parentId: string, orderedChildIds: string[]): Promise<boolean>;
  onChangeNodeTag(nodeId: string, tag: string): Promise<boolean>;
  onMarkArtifact(nodeId: string): Promise<boolean>;
  /** Resolves when the handler has finished (the ticked set is emptied then). */
  onMarkNodesAsArtifact(nodeIds: string[]): Promise<boolean>;
}

export interface TableInspectorProps extends EditingPanelProps {
  tables: TableStructure[];
  onSaveTables(updates: TableCellUpdateInput[]): Promise<boolean>;
  onUnwrapLayoutTable(tableId: string): Promise<boolean>;
}

export interface AltTextDrawerProps extends EditingPanelProps {
  figures: FigureInfo[];
  revision: number;
  /** Crops load only while the tab is active. */
  isActive: boolean;
  onSaveFigures(updates: FigureUpdateInput[]): Promise<boolean>;
}

export interface FormsPanelProps extends EditingPanelProps {
  formFields: FormFieldInfo[];
  hasStructTree: boolean;
  onSaveFormFields(updates: FormFieldUpdateInput[]): Promise<boolean>;
}

/** Everything AppRoot hands the inspector pane: the tab row's state and each panel's props. */
export interface InspectorPaneProps {
  tab: InspectorTab;
  onSelectTab(tab: InspectorTab): void;
  /** Panel key to dirty flag ("reading-order", "tables", "alt-text", "forms"). */
  drafts: Record<string, boolean>;
  /** The snapshot shown; an editing panel keeps its place across snapshots and drops its drafts. */
  snapshotId: string;
  /**
   * False right after an open: only the panel on show is built until the page
   * has been painted, and the panels of the document before are forgotten
   * (absent: the editing panels shown before stay built, hidden).
   */
  hiddenPanels?: boolean;
  audit: AuditPanelProps;
  screenReader: ScreenReaderPreviewProps;
  readingOrder: ReadingOrderEditorProps;
  tables: TableInspectorProps;
  altText: AltTextDrawerProps;
  forms: FormsPanelProps;
}
