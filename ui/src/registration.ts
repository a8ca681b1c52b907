// Keeps the page's accelerators registered with the framework's shortcut service: the main one,
// then the actions' own, each on its own so that a key another program holds costs only its
// action, never the main shortcut.

export interface ShortcutService {
  unregisterAll(): Promise<unknown>;
  register(accelerator: string): Promise<unknown>;
  /** Registers one more accelerator beside the main one. */
  registerExtra?(accelerator: string): Promise<unknown>;
}

export interface Registration {
  /**
   * Replaces whatever was registered by this accelerator and, after it, the extra ones; an
   * extra one that fails is reported through `onExtraFailed` and the others stay.
   */
  register(accelerator: string, extras?: readonly string[]): void;
  /** Abandons the current registration and frees every shortcut of the application. */
  dispose(): void;
}

export function createRegistration(
  service: ShortcutService,
  onOutcome: (outcome: { ok: true; accelerator: string } | { ok: false; error: string }) => void,
  errorText: (error: unknown) => string,
  onExtraFailed: (accelerator: string, error: string) => void = () => undefined,
): Registration {
  let generation = 0;
  const ignore = () => undefined;

  return {
    register(accelerator, extras = []) {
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
        if (!service.registerExtra) return;
        for (const extra of extras) {
          if (!current()) return;
          try {
            await service.registerExtra(extra);
          } catch (error) {
            if (current()) onExtraFailed(extra, errorText(error));
          }
        }
      })();
    },
    dispose() {
      generation++;
      service.unregisterAll().catch(ignore);
    },
  };
}
