export function ProgressView() {
  return (
    <div class="progress-shell" role="status" aria-live="assertive">
      <span class="progress-spinner" aria-hidden="true" />
      <div class="progress-copy">
        <p class="progress-title">Tessivo正在更改中</p>
        <p class="progress-subtitle">正在优化所选文字</p>
      </div>
    </div>
  );
}
