// Localisation: the i18next instance every component uses (through
// react-i18next's `useTranslation`/`t`), and the switch of the current
// language that the settings apply.

import i18next, { type i18n as I18n } from 'i18next';
import { initReactI18next } from 'react-i18next';
import { englishTable, hungarianTable, type StringTable } from './resources';

export const supportedLanguages = ['en', 'hu'] as const;
export type SupportedLanguage = (typeof supportedLanguages)[number];

/** Start language and fallback language. */
export const DEFAULT_LANGUAGE: SupportedLanguage = 'en';
export const I18N_NAMESPACE = 'translation';

export type StringTables = Partial<Record<SupportedLanguage, StringTable>>;

export function isSupportedLanguage(value: unknown): value is SupportedLanguage {
  return typeof value === 'string' && (supportedLanguages as readonly string[]).includes(value);
}

/**
 * Builds an initialised instance over the given tables (the bundled ones by
 * default). Lookups: "." separates key levels, a missing or null entry falls
 * back to English and then to the key itself, `{{name}}` placeholders are
 * filled without HTML escaping (React escapes what it renders), `count`
 * picks the `_one`/`_other` form, and `returnObjects` reads a list whole.
 */
export function createI18n(
  tables: StringTables = { en: englishTable, hu: hungarianTable },
  options: { bindReact?: boolean } = {},
): I18n {
  const instance = i18next.createInstance();
  // Only the application's instance becomes react-i18next's global one.
  if (options.bindReact) instance.use(initReactI18next);
  const resources: Record<string, Record<string, StringTable>> = {};
  for (const language of supportedLanguages) {
    resources[language] = { [I18N_NAMESPACE]: tables[language] ?? {} };
  }
  void instance.init({
    resources,
    lng: DEFAULT_LANGUAGE,
    fallbackLng: DEFAULT_LANGUAGE,
    supportedLngs: [...supportedLanguages],
    ns: [I18N_NAMESPACE],
    defaultNS: I18N_NAMESPACE,
    keySeparator: '.',
    nsSeparator: false,
    returnNull: false,
    returnObjects: false,
    interpolation: { escapeValue: false },
    initAsync: false,
    showSupportNotice: false,
  });
  return instance;
}

/** The application's instance; also registered with react-i18next. */
export const i18n: I18n = createI18n(undefined, { bindReact: true });

/** The current language ("en" when the front end starts). */
export function currentLanguage(): SupportedLanguage {
  return isSupportedLanguage(i18n.language) ? i18n.language : DEFAULT_LANGUAGE;
}

/**
 * Makes `language` the current language; every shown text follows at once.
 * Does nothing when it already is; refuses a language without tables.
 */
export async function changeLanguage(language: SupportedLanguage): Promise<void> {
  if (!isSupportedLanguage(language)) {
    throw new Error(`UNSUPPORTED_LANGUAGE: ${String(language)}`);
  }
  if (i18n.language === language) return;
  await i18n.changeLanguage(language);
}

export default i18n;
