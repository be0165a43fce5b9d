// Stands in for the desktop shell's injected bridge: records page commands and answers
// them the way the shell does (a value, or a rejection with a text).
type Answer = (args: Record<string, unknown>) => unknown;

export interface FakeHost {
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  callbacks: Map<number, (v: unknown) => void>;
  remove: () => void;
}

export function installFakeHost(answers: Record<string, Answer> = {}): FakeHost {
  const calls: FakeHost["calls"] = [];
  const callbacks = new Map<number, (v: unknown) => void>();
  let next = 1;
  (window as unknown as Record<string, unknown>).__MOLVEN_INTERNALS__ = {
    invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
      const a = answers[cmd];
      return a ? a(args) : null;
    },
    transformCallback: (fn: (v: unknown) => void) => {
      const id = next++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback: (id: number) => callbacks.delete(id),
  };
  return {
    calls,
    callbacks,
    remove: () => {
      delete (window as unknown as Record<string, unknown>).__MOLVEN_INTERNALS__;
    },
  };
}
