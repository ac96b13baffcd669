/** The error of a project that does not conform to the project format. */
export interface ProjectValidationIssue {
  path: Array<string | number>;
  message: string;
}

export class ProjectValidationError extends Error {
  readonly issues: ProjectValidationIssue[];

  constructor(message: string, issues: ProjectValidationIssue[] = []) {
    super(message);
    this.name = 'ProjectValidationError';
    this.issues = issues;
  }
}

/** Up to five issues, each "path.to.field: message", joined by "; "; "INVALID_PROJECT" for none. */
export function formatValidationIssues(issues: readonly ProjectValidationIssue[]): string {
  if (issues.length === 0) return 'INVALID_PROJECT';
  return issues
    .slice(0, 5)
    .map((issue) => `${issue.path.join('.')}: ${issue.message}`)
    .join('; ');
}
