import { ChevronDown } from 'lucide-react';
import { useId, type ReactNode } from 'react';
import type { Choice } from './settings';

interface SettingSelectProps<T extends string> {
  label: string;
  labelAside?: ReactNode;
  value: T;
  choices: Choice<T>[];
  /** What the chosen value does, under the choice. */
  description?: string;
  onChange: (value: T) => void;
}

export function SettingSelect<T extends string>({ label, labelAside, value, choices, description, onChange }: SettingSelectProps<T>) {
  const id = useId();
  return (
    <div>
      <div className="mb-1.5 flex items-center gap-1.5">
        <label htmlFor={id} className="text-sm font-medium text-gray-700">
          {label}
        </label>
        {labelAside}
      </div>
      <div className="relative">
        <select
          id={id}
          value={value}
          onChange={(e) => onChange(e.target.value as T)}
          aria-describedby={description ? `${id}-rule` : undefined}
          className="w-full cursor-pointer appearance-none rounded-lg border border-gray-300 bg-surface py-2 pr-9 pl-3 text-sm text-foreground focus:ring-2 focus:ring-accent focus:outline-none"
        >
          {choices.map((c) => (
            <option key={c.value} value={c.value}>
              {c.label}
            </option>
          ))}
        </select>
        <ChevronDown
          className="pointer-events-none absolute top-1/2 right-3 h-4 w-4 -translate-y-1/2 text-gray-500"
          aria-hidden="true"
        />
      </div>
      {description && (
        <p id={`${id}-rule`} className="mt-1 text-xs text-gray-500 first-letter:uppercase">
          {description}
        </p>
      )}
    </div>
  );
}
