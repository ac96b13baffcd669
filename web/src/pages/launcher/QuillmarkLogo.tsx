/** The application's logo: a quill over a page corner. */
export function QuillmarkLogo({ size = 72 }: { size?: number }) {
  return (
    <svg className="qm-launcher-logo" width={size} height={size} viewBox="0 0 64 64" role="img" aria-label="Quillmark logo">
      <title>Quillmark logo</title>
      <rect x="4" y="4" width="56" height="56" rx="14" fill="#312e81" />
      <path d="M46 12c-12 2-22 12-26 26l-3 12 4-3c2-7 6-13 11-17-3 5-5 10-6 15 10-5 18-17 20-33z" fill="#e0e7ff" />
      <path d="M18 52h28" stroke="#a5b4fc" strokeWidth="3" strokeLinecap="round" />
    </svg>
  );
}
