// Panel properties for tests, with every action a spy.
import { vi } from 'vitest';
import type { AuditIssue } from '../types/analysis';
import type { AuditPanelProps } from '../views/inspector/types';
import { inspection, validation } from './fixtures';

export function auditPanelProps(over: Partial<AuditPanelProps> = {}): AuditPanelProps {
  return {
    validation: validation(),
    inspection: inspection(),
    currentPage: 1,
    busy: false,
    ocrLangHint: 'auto',
    ocrLayoutMode: 'auto',
    ocrRebuildAll: false,
    onChangeOcrLangHint: vi.fn(),
    onChangeOcrLayoutMode: vi.fn(),
    onChangeOcrRebuildAll: vi.fn(),
    onRunOfflineOcr: vi.fn(),
    onRunAutoFix: vi.fn(),
    onHighlightUntagged: vi.fn(),
    onMarkUntaggedArtifact: vi.fn(async () => true),
    onOpenMetadata: vi.fn(),
    onJumpPage: vi.fn(),
    onJumpTab: vi.fn(),
    ...over,
  };
}

/** A failing rule in the shape the engine sends (validation.issues). */
export function auditIssue(over: Partial<AuditIssue> = {}): AuditIssue {
  return {
    id: '7.5-t1',
    title: 'Table header cells without scope',
    failedChecks: 3,
    matterhornCode: '15-003',
    clause: '7.5',
    testNumber: 1,
    fixCategory: 'tier2_visual',
    explanation: 'Screen readers cannot tell which header applies.',
    howToFix: 'Give every TH a Scope.',
    affectedPages: [1],
    locations: [],
    ...over,
  };
}
