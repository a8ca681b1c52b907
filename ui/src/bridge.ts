// The one module that talks to the native side. Every other module calls `invoke` and `listen`,
// so tests can replace this file, and the wire format stays in one place.

type Reply = { ok: true; value: unknown } | { ok: false; error: string };

interface MessageHandler {
  postMessage(message: { command: string; args: Record<string, unknown> }): Promise<Reply>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { tessivo?: MessageHandler } };
  }
}

// Shown when the page runs outside the application window, where no native side answers.
const NO_BRIDGE = "无法连接Tessivo。";

/** Turns any rejection into the text the user sees: a string as it is, an error's message. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error && typeof error === "object" && "message" in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === "string") return message;
  }
  return String(error);
}

/**
 * Sends one command and resolves with its value; rejects with the error text exactly as the
 * native side worded it, so views can show it unchanged.
 */
export async function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
): Promise<T> {
  const handler = window.webkit?.messageHandlers?.tessivo;
  if (!handler) throw NO_BRIDGE;
  let reply: Reply;
  try {
    reply = await handler.postMessage({ command, args });
  } catch (error) {
    throw errorText(error);
  }
  if (reply && reply.ok === true) return reply.value as T;
  throw reply && typeof reply.error === "string" ? reply.error : NO_BRIDGE;
}

/**
 * Subscribes to an event the native side pushes (delivered as a "tessivo:{name}" window event).
 * Returns the function that ends the subscription.
 */
export function listen<T>(name: string, handler: (payload: T) => void): () => void {
  const type = `tessivo:${name}`;
  const listener = (event: Event) => handler((event as CustomEvent<T>).detail);
  window.addEventListener(type, listener);
  return () => window.removeEventListener(type, listener);
}
