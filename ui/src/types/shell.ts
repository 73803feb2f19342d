/** One PDF handed over by the command line or a second launch. */
export interface PendingOpenEntry {
  id: number;
  path: string;
}

/** What the shell's updater check answers when an update exists. */
export interface UpdateInfo {
  version: string;
  notes?: string | null;
  date?: string | null;
}

export type DragDropKind = 'enter' | 'over' | 'drop' | 'leave';

/** Payload of "tarvik://drag-drop". */
export interface DragDropPayload {
  type: DragDropKind;
  paths?: string[];
}

export interface FileFilter {
  name: string;
  extensions: string[];
}
