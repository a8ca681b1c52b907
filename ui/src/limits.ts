// The longest fields the core's settings file holds, in characters (Unicode code points, as the
// core counts them). They equal the limits in src/common/names.h, and a unit test of the core
// compares the two files; within them a saved record always loads at the next start.
export const MAX_PROMPT_CHARS = 20000;
export const MAX_MODEL_ID_CHARS = 256;
export const MAX_BASE_URL_CHARS = 2048;

export const PROMPT_TOO_LONG = `提示词最多 ${MAX_PROMPT_CHARS} 个字符，超出部分无法保存，请精简后再试。`;
export const MODEL_ID_TOO_LONG = `模型 ID 最多 ${MAX_MODEL_ID_CHARS} 个字符，无法保存这么长的 ID。`;
export const BASE_URL_TOO_LONG = `Base URL 最多 ${MAX_BASE_URL_CHARS} 个字符，无法保存这么长的地址。`;

/** Whether `text` has more than `limit` characters; a surrogate pair counts once. */
export function longerThan(text: string, limit: number): boolean {
  if (text.length <= limit) return false;
  let count = 0;
  for (const _ of text) {
    if (++count > limit) return true;
  }
  return false;
}
