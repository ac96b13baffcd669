/**
 * A calendar date typed in the interface language's form (MM/DD/YYYY in
 * English, ÉÉÉÉ-HH-NN in Hungarian) with a month popup. Stored and committed
 * as "YYYY-MM-DD"; all calendar arithmetic is in UTC.
 */
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { CalendarDays, ChevronLeft, ChevronRight } from 'lucide-react';
import { formatStoryDate, parseStoryDateText, type StoryDateLanguage } from '@/lib/story/timelineEdit';

export interface StoryDateInputProps {
  value: string;
  /** False when the date is refused: the field then shows `value` again. */
  onCommit(value: string): boolean | void;
  label: string;
}

function monthOf(value: string): { year: number; month: number } {
  const m = /^(\d{4})-(\d{2})-\d{2}$/.exec(value);
  if (m) return { year: Number(m[1]), month: Number(m[2]) - 1 };
  const now = new Date();
  return { year: now.getUTCFullYear(), month: now.getUTCMonth() };
}

const iso = (year: number, month: number, day: number) =>
  `${String(year).padStart(4, '0')}-${String(month + 1).padStart(2, '0')}-${String(day).padStart(2, '0')}`;

export function StoryDateInput({ value, onCommit, label }: StoryDateInputProps) {
  const { t, i18n } = useTranslation();
  const language: StoryDateLanguage = i18n.resolvedLanguage === 'hu' ? 'hu' : 'en';
  const locale = language === 'hu' ? 'hu-HU' : 'en-US';
  const [text, setText] = useState(formatStoryDate(value, language));
  const [open, setOpen] = useState(false);
  const [shown, setShown] = useState(() => monthOf(value));
  useEffect(() => setText(formatStoryDate(value, language)), [value, language]);

  const commitText = () => {
    const parsed = parseStoryDateText(text, language);
    if (parsed === null) {
      setText(formatStoryDate(value, language));
      return;
    }
    if (parsed === value || onCommit(parsed) === false) setText(formatStoryDate(value, language));
  };

  const weekdays = useMemo(() => {
    const firstDay = language === 'hu' ? 1 : 0;
    const fmt = new Intl.DateTimeFormat(locale, { weekday: 'narrow', timeZone: 'UTC' });
    // 2023-01-01 was a Sunday.
    return Array.from({ length: 7 }, (_, i) => fmt.format(new Date(Date.UTC(2023, 0, 1 + ((firstDay + i) % 7)))));
  }, [language, locale]);

  const cells = useMemo(() => {
    const first = new Date(Date.UTC(shown.year, shown.month, 1)).getUTCDay();
    const lead = (first - (language === 'hu' ? 1 : 0) + 7) % 7;
    const days = new Date(Date.UTC(shown.year, shown.month + 1, 0)).getUTCDate();
    return [...Array.from({ length: lead }, () => 0), ...Array.from({ length: days }, (_, i) => i + 1)];
  }, [shown, language]);

  const title = new Intl.DateTimeFormat(locale, { month: 'long', year: 'numeric', timeZone: 'UTC' }).format(
    new Date(Date.UTC(shown.year, shown.month, 1)),
  );
  const step = (delta: number) =>
    setShown(({ year, month }) => {
      const d = new Date(Date.UTC(year, month + delta, 1));
      return { year: d.getUTCFullYear(), month: d.getUTCMonth() };
    });

  return (
    <span className="qm-story-date">
      <input
        type="text"
        inputMode="numeric"
        aria-label={label}
        placeholder={language === 'hu' ? 'ÉÉÉÉ-HH-NN' : 'MM/DD/YYYY'}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={commitText}
        onKeyDown={(e) => {
          if (e.key === 'Enter') commitText();
        }}
      />
      <button
        type="button"
        className="qm-story-date-button"
        aria-label={t('story.datePicker.chooseDate')}
        // Keeps the focus (and its pending text) in the field.
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => {
          if (!open) setShown(monthOf(value));
          setOpen(!open);
        }}
      >
        <CalendarDays size={14} aria-hidden />
      </button>
      {open && (
        <div className="qm-story-calendar" role="dialog" aria-label={t('story.datePicker.chooseDate')}>
          <div className="qm-story-calendar-head">
            <button type="button" aria-label={t('story.datePicker.previousMonth')} onClick={() => step(-1)}>
              <ChevronLeft size={14} aria-hidden />
            </button>
            <span>{title}</span>
            <button type="button" aria-label={t('story.datePicker.nextMonth')} onClick={() => step(1)}>
              <ChevronRight size={14} aria-hidden />
            </button>
          </div>
          <div className="qm-story-calendar-grid">
            {weekdays.map((w, i) => (
              <span key={`w${i}`} className="qm-story-calendar-weekday">
                {w}
              </span>
            ))}
            {cells.map((day, i) =>
              day === 0 ? (
                <span key={`e${i}`} />
              ) : (
                <button
                  key={day}
                  type="button"
                  className={iso(shown.year, shown.month, day) === value ? 'is-current' : undefined}
                  onClick={() => {
                    setOpen(false);
                    onCommit(iso(shown.year, shown.month, day));
                  }}
                >
                  {day}
                </button>
              ),
            )}
          </div>
        </div>
      )}
    </span>
  );
}
