/** "Used: n" in green or "Unused" in amber, beside a variable or an entity. */
import { useTranslation } from 'react-i18next';
import './UsageBadge.css';

export function UsageBadge({ count }: { count: number }) {
  const { t } = useTranslation();
  return count > 0 ? (
    <span className="qm-usage-badge is-used" data-usage={count}>
      {t('usage.used', { count })}
    </span>
  ) : (
    <span className="qm-usage-badge is-unused" data-usage={0}>
      {t('usage.unused')}
    </span>
  );
}
