/**
 * Asks before an MCP tool runs. Secret-looking arguments are masked in the
 * preview only; the real values go to the server. Any way of closing other
 * than "Allow once" denies, and nothing is remembered between calls.
 */
import { useTranslation } from 'react-i18next';
import { Modal } from '@/components/Modal';
import { maskSecretFields } from '@/lib/ai/gateway';
import type { ToolApprovalRequest } from '@/lib/ai/toolCalling';
import './ai.css';

export interface ToolApprovalDialogProps {
  pending: ToolApprovalRequest | null | undefined;
  onAllow: () => void;
  onDeny: () => void;
}

export function ToolApprovalDialog({ pending, onAllow, onDeny }: ToolApprovalDialogProps) {
  const { t } = useTranslation();
  if (!pending) return null;
  return (
    <Modal
      title={t('mcp.approval.title')}
      onClose={onDeny}
      footer={
        <>
          <button type="button" className="qm-button" onClick={onDeny}>{t('mcp.approval.deny')}</button>
          <button type="button" className="qm-button qm-button-primary" onClick={onAllow}>{t('mcp.approval.allow')}</button>
        </>
      }
    >
      <p>{t('mcp.approval.description')}</p>
      <dl className="qm-tool-approval">
        <dt>{t('mcp.approval.server')}</dt>
        <dd data-testid="tool-approval-server">{pending.serverLabel}</dd>
        <dt>{t('mcp.approval.tool')}</dt>
        <dd data-testid="tool-approval-tool">{pending.toolName}</dd>
        <dt>{t('mcp.approval.arguments')}</dt>
        <dd>
          <pre className="qm-tool-approval-args" data-testid="tool-approval-args">{maskSecretFields(pending.arguments)}</pre>
        </dd>
      </dl>
    </Modal>
  );
}
