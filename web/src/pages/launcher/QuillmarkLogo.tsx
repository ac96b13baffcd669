import logoUrl from '@/assets/QM_logo.png';

/** The application's logo, the same picture the sidebar shows. */
export function QuillmarkLogo({ size = 72 }: { size?: number }) {
  return <img className="qm-launcher-logo" src={logoUrl} width={size} height={size} alt="Quillmark logo" />;
}
