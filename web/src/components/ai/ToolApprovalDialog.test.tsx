// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import '@/i18n';
import { ToolApprovalDialog } from './ToolApprovalDialog';

afterEach(cleanup);

const pending = {
  serverId: 'mcp_1', serverLabel: 'Sums', toolName: 'get-sum',
  arguments: { a: 2, apiKey: 'sk-live-123', Authorization: 'Bearer x', nested: { token: 'kept' } },
};

describe('ToolApprovalDialog', () => {
  it('shows server, tool and masked arguments; Allow once allows', () => {
    const onAllow = vi.fn();
    const onDeny = vi.fn();
    render(<ToolApprovalDialog pending={pending} onAllow={onAllow} onDeny={onDeny} />);
    expect(screen.getByText('Allow MCP tool call?')).toBeTruthy();
    expect(screen.getByTestId('tool-approval-server').textContent).toBe('Sums');
    expect(screen.getByTestId('tool-approval-tool').textContent).toBe('get-sum');
    const args = screen.getByTestId('tool-approval-args').textContent ?? '';
    expect(JSON.parse(args)).toEqual({ a: 2, apiKey: '••••••', Authorization: '••••••', nested: { token: 'kept' } });
    expect(document.body.textContent).not.toContain('sk-live-123');
    fireEvent.click(screen.getByRole('button', { name: 'Allow once' }));
    expect(onAllow).toHaveBeenCalledTimes(1);
    expect(onDeny).not.toHaveBeenCalled();
  });

  it.each([
    ['Deny', () => fireEvent.click(screen.getByRole('button', { name: 'Deny' }))],
    ['Escape', () => fireEvent.keyDown(window, { key: 'Escape' })],
    ['the close button', () => fireEvent.click(screen.getByRole('button', { name: 'Close' }))],
  ])('%s denies', (_name, close) => {
    const onAllow = vi.fn();
    const onDeny = vi.fn();
    render(<ToolApprovalDialog pending={pending} onAllow={onAllow} onDeny={onDeny} />);
    close();
    expect(onDeny).toHaveBeenCalledTimes(1);
    expect(onAllow).not.toHaveBeenCalled();
  });

  it('shows nothing without a pending request', () => {
    render(<ToolApprovalDialog pending={null} onAllow={() => {}} onDeny={() => {}} />);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
