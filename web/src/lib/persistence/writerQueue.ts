/**
 * Who is writing a project folder right now. A job takes a writer before it
 * writes and finishes it afterwards; `owns` tells a job whether its work still
 * counts; `drain` waits until a folder has no active writer. Writers never
 * wait for each other.
 */

export interface ProjectWriterIdentity {
  projectPath: string;
  projectId: string;
  generation: number;
}

export interface ProjectWriter extends ProjectWriterIdentity {
  token: symbol;
}

export function sameWriterIdentity(a: ProjectWriterIdentity | null | undefined, b: ProjectWriterIdentity | null | undefined): boolean {
  return !!a && !!b && a.projectPath === b.projectPath && a.projectId === b.projectId && a.generation === b.generation;
}

export class ProjectWriterQueue {
  private readonly active = new Map<symbol, ProjectWriter>();
  private readonly waiters = new Map<string, Set<() => void>>();

  /** Null when `blocked` (the folder is under the repository merge lock), else as `beginTrusted`. */
  begin(requested: ProjectWriterIdentity, current: ProjectWriterIdentity | null, blocked: boolean): ProjectWriter | null {
    if (blocked) return null;
    return this.beginTrusted(requested, current);
  }

  beginTrusted(requested: ProjectWriterIdentity, current: ProjectWriterIdentity | null): ProjectWriter | null {
    if (!sameWriterIdentity(requested, current)) return null;
    const writer: ProjectWriter = {
      projectPath: requested.projectPath,
      projectId: requested.projectId,
      generation: requested.generation,
      token: Symbol('project-writer'),
    };
    this.active.set(writer.token, writer);
    return writer;
  }

  owns(writer: ProjectWriter | null | undefined): boolean {
    return !!writer && this.active.get(writer.token) === writer;
  }

  finish(writer: ProjectWriter | null | undefined): void {
    if (!writer || this.active.get(writer.token) !== writer) return;
    this.active.delete(writer.token);
    if (this.hasActive(writer.projectPath)) return;
    const callbacks = this.waiters.get(writer.projectPath);
    if (!callbacks) return;
    this.waiters.delete(writer.projectPath);
    for (const callback of callbacks) callback();
  }

  drain(projectPath: string): Promise<void> {
    if (!this.hasActive(projectPath)) return Promise.resolve();
    return new Promise((resolve) => {
      let callbacks = this.waiters.get(projectPath);
      if (!callbacks) {
        callbacks = new Set();
        this.waiters.set(projectPath, callbacks);
      }
      callbacks.add(resolve);
    });
  }

  private hasActive(projectPath: string): boolean {
    for (const writer of this.active.values()) if (writer.projectPath === projectPath) return true;
    return false;
  }
}
