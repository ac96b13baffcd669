export function App() {
  return (
    <main className="app-placeholder">
      <h1>Quillmark</h1>
    </main>
  );
}
