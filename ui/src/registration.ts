// Keeps exactly one accelerator registered with the framework's shortcut service.

export interface ShortcutService {
  unregisterAll(): Promise<unknown>;
  register(accelerator: string): Promise<unknown>;
}

export interface Registration {
  /** Replaces whatever was registered by this accelerator. */
  register(accelerator: string): void;
  /** Abandons the current registration and frees every shortcut of the application. */
  dispose(): void;
}

export function createRegistration(
  service: ShortcutService,
  onOutcome: (outcome: { ok: true; accelerator: string } | { ok: false; error: string }) => void,
  errorText: (error: unknown) => string,
): Registration {
  let generation = 0;
  const ignore = () => undefined;

  return {
    register(accelerator) {
      const mine = ++generation;
      if (mine > 1) service.unregisterAll().catch(ignore);
      const current = () => mine === generation;
      void (async () => {
        try {
          await service.unregisterAll();
          // An abandoned registration must not go on to grab its old key after the newer one
          // has cleared the slate, or two shortcuts would end up active.
          if (!current()) return;
          await service.register(accelerator);
          if (current()) onOutcome({ ok: true, accelerator });
        } catch (error) {
          if (current()) onOutcome({ ok: false, error: errorText(error) });
        }
      })();
    },
    dispose() {
      generation++;
      service.unregisterAll().catch(ignore);
    },
  };
}
