/** The link field of the panel with its provider choice, service links and preview. */
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { ExternalLink } from 'lucide-react';
import {
  createRepositoryUrl,
  detectGitProvider,
  normalizeRemoteUrl,
  type GitProvider,
} from '@/lib/git/remoteLinks';
import { openExternalUrl } from '@/platform';

export function ExternalLinkButton({ address, label, onPress }: { address: string; label: string; onPress?: () => void }) {
  return (
    <button
      type="button"
      className="qm-cloud-link"
      data-external-link={address}
      onClick={() => {
        onPress?.();
        openExternalUrl(address).catch(() => undefined);
      }}
    >
      {label}
      <ExternalLink size={12} aria-hidden="true" />
    </button>
  );
}

export interface RemoteLinkFormProps {
  busy: boolean;
  initialLink: string | null;
  submitLabel: string;
  onSubmit(url: string): void;
}

export function RemoteLinkForm({ busy, initialLink, submitLabel, onSubmit }: RemoteLinkFormProps) {
  const { t } = useTranslation();
  const initialProvider = (): GitProvider => (initialLink ? detectGitProvider(initialLink) : 'github');
  const [provider, setProvider] = useState<GitProvider>(initialProvider);
  const [link, setLink] = useState(initialLink ?? '');
  const [invalid, setInvalid] = useState(false);

  useEffect(() => {
    setProvider(initialLink ? detectGitProvider(initialLink) : 'github');
    setLink(initialLink ?? '');
    setInvalid(false);
  }, [initialLink]);

  const completed = normalizeRemoteUrl(link);
  const submit = () => {
    if (busy || link.trim() === '') return;
    const url = normalizeRemoteUrl(link);
    if (!url) {
      setInvalid(true);
      return;
    }
    onSubmit(url);
  };

  const providerButton = (id: GitProvider) => (
    <button
      type="button"
      className="qm-button qm-cloud-provider"
      aria-pressed={provider === id}
      data-provider={id}
      disabled={busy}
      onClick={() => setProvider(id)}
    >
      {t(`git.setup.providers.${id}`)}
    </button>
  );
  const openLink = (id: GitProvider) => {
    const address = createRepositoryUrl(id);
    return address ? (
      <ExternalLinkButton
        address={address}
        label={t('git.setup.step2.openProvider', { provider: t(`git.setup.providers.${id}`) })}
        onPress={() => setProvider(id)}
      />
    ) : null;
  };

  return (
    <form
      className="qm-cloud-linkform"
      onSubmit={(event) => {
        event.preventDefault();
        submit();
      }}
    >
      <div className="qm-cloud-providers">
        <div className="qm-cloud-provider-col">
          {providerButton('github')}
          {openLink('github')}
        </div>
        <div className="qm-cloud-provider-col">
          {providerButton('gitlab')}
          {openLink('gitlab')}
        </div>
      </div>
      <details className="qm-cloud-more">
        <summary>{t('git.publish.remote.technicalDetails')}</summary>
        <div className="qm-cloud-providers">
          {providerButton('azure')}
          {providerButton('other')}
        </div>
        {provider === 'azure' ? openLink('azure') : null}
        {provider === 'other' ? <p className="qm-cloud-hint">{t('git.setup.step2.otherHint')}</p> : null}
      </details>
      <label className="qm-cloud-field">
        <span className="qm-cloud-label">{t('git.setup.step2.urlLabel')}</span>
        <input
          className="qm-cloud-input"
          name="remoteUrl"
          value={link}
          placeholder={t(`git.setup.step2.urlPlaceholders.${provider}`)}
          onChange={(event) => {
            setLink(event.target.value);
            setInvalid(false);
          }}
        />
      </label>
      {invalid ? (
        <p className="qm-cloud-field-error" role="alert">
          {t('git.setup.step2.invalidUrl')}
        </p>
      ) : null}
      {completed ? (
        <p className="qm-cloud-hint" data-cloud-preview>
          {t('git.setup.step2.preview', {
            provider: t(`git.setup.providers.${detectGitProvider(completed)}`),
            url: completed,
            interpolation: { escapeValue: false },
          })}
        </p>
      ) : null}
      <button type="submit" className="qm-button qm-button-primary" data-cloud-submit disabled={busy || link.trim() === ''}>
        {submitLabel}
      </button>
    </form>
  );
}
