// What changed between a text and its rewrite, for the history and the result window.
//
// The texts are split into tokens first: Chinese and Japanese characters one by one (those
// scripts put no spaces between words), every other run of letters and digits as one word, each
// run of white space, and every other character on its own. The tokens are compared with Myers'
// O(ND) algorithm, which finds a shortest edit script, so the marked changes are as few as they
// can be. A common start and end are taken off first; they cost nothing to find and are usually
// most of a rewrite.

export type DiffKind = "same" | "removed" | "added";

export interface DiffPart {
  kind: DiffKind;
  text: string;
}

// One character of a script written without spaces between words.
const CJK = String.raw`\p{Script=Han}|\p{Script=Hiragana}|\p{Script=Katakana}|[\u3005\u30FC]`;
const TOKENS = new RegExp(
  String.raw`${CJK}|(?:(?!${CJK})[\p{L}\p{M}\p{N}_])+|\s+|.`,
  "gsu",
);

/** The tokens of a text, in order; joined they give the text back exactly. */
export function tokenize(text: string): string[] {
  return text.match(TOKENS) ?? [];
}

/**
 * Beyond this many differing tokens the middle of the two texts is shown as removed and added
 * whole: the search's time and memory grow with the square of the differences, and a rewrite
 * that different is read as a new text anyway.
 */
export const MAX_EDITS = 1000;

/** The parts of `before` and `after` in reading order, neighbours of one kind joined. */
export function diffTexts(before: string, after: string): DiffPart[] {
  const a = tokenize(before);
  const b = tokenize(after);
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start++;
  let endA = a.length;
  let endB = b.length;
  while (endA > start && endB > start && a[endA - 1] === b[endB - 1]) {
    endA--;
    endB--;
  }
  const parts: DiffPart[] = [];
  const push = (kind: DiffKind, text: string) => {
    if (text === "") return;
    const last = parts[parts.length - 1];
    if (last && last.kind === kind) last.text += text;
    else parts.push({ kind, text });
  };
  push("same", a.slice(0, start).join(""));
  const middleA = a.slice(start, endA);
  const middleB = b.slice(start, endB);
  const script = shortestEditScript(middleA, middleB, MAX_EDITS);
  if (script === null) {
    push("removed", middleA.join(""));
    push("added", middleB.join(""));
  } else {
    for (const edit of script) push(edit.kind, edit.token);
  }
  push("same", a.slice(endA).join(""));
  return parts;
}

interface Edit {
  kind: DiffKind;
  token: string;
}

/**
 * Myers' greedy forward search. `v[k]` is the furthest x reached on diagonal k = x - y; a copy
 * of the diagonals in reach is kept for every edit count d, and the path is read back from the
 * end through those copies. Null when more than `maxEdits` edits are needed.
 */
function shortestEditScript(a: string[], b: string[], maxEdits: number): Edit[] | null {
  const n = a.length;
  const m = b.length;
  const max = n + m;
  if (max === 0) return [];
  const offset = max + 1;
  const v = new Int32Array(2 * max + 3);
  // trace[d] holds v[k] for k in [-d - 1, d + 1] as it was before step d.
  const trace: Int32Array[] = [];
  const limit = Math.min(max, maxEdits);
  let found = -1;
  for (let d = 0; d <= limit && found < 0; d++) {
    trace.push(v.slice(offset - d - 1, offset + d + 2));
    for (let k = -d; k <= d; k += 2) {
      let x =
        k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1])
          ? v[offset + k + 1]
          : v[offset + k - 1] + 1;
      let y = x - k;
      while (x < n && y < m && a[x] === b[y]) {
        x++;
        y++;
      }
      v[offset + k] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return null;

  const edits: Edit[] = [];
  let x = n;
  let y = m;
  for (let d = found; d >= 0; d--) {
    const saved = trace[d];
    const at = (k: number) => saved[k + d + 1];
    const k = x - y;
    const previousK = k === -d || (k !== d && at(k - 1) < at(k + 1)) ? k + 1 : k - 1;
    const previousX = d === 0 ? 0 : at(previousK);
    const previousY = d === 0 ? 0 : previousX - previousK;
    while (x > previousX && y > previousY) {
      edits.push({ kind: "same", token: a[x - 1] });
      x--;
      y--;
    }
    if (d > 0) {
      if (x === previousX) edits.push({ kind: "added", token: b[y - 1] });
      else edits.push({ kind: "removed", token: a[x - 1] });
    }
    x = previousX;
    y = previousY;
  }
  return edits.reverse();
}
