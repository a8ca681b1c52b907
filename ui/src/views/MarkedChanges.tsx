import { useMemo } from "preact/hooks";
import { diffTexts } from "../diff";

/**
 * The rewrite read against the text it came from: removed parts struck through, added parts
 * underlined, as in tracked changes. Words are compared in Latin text, characters in Chinese
 * and Japanese (see diff.ts).
 */
export function MarkedChanges({ before, after, label }: { before: string; after: string; label: string }) {
  const parts = useMemo(() => diffTexts(before, after), [before, after]);
  return (
    <p class="marked-changes" aria-label={label}>
      {parts.map((part, index) =>
        part.kind === "removed" ? (
          <del key={index}>{part.text}</del>
        ) : part.kind === "added" ? (
          <ins key={index}>{part.text}</ins>
        ) : (
          <span key={index}>{part.text}</span>
        ),
      )}
    </p>
  );
}
