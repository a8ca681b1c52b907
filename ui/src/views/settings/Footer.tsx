export function Footer(props: { version: string }) {
  return (
    <footer class="app-footer">
      <div class="footer-row">
        <span class="footer-name">Tessivo</span>
        <span class="footer-version">版本 {props.version} · com.corvane.tessivo</span>
      </div>
      <p class="footer-copyright">© 2026 Tessivo</p>
      <details class="footer-licence">
        <summary>许可声明</summary>
        <p>
          Tessivo 以 MIT 许可证授权：你可以自由使用、复制、修改、合并、发布和分发本软件，但须在所有副本中保留版权声明和本许可声明。本软件按“原样”提供，不附带任何明示或暗示的担保。
        </p>
        <p>Tessivo 所使用的开源组件仍分别受其各自的许可证约束。</p>
      </details>
    </footer>
  );
}
