import { RotateCcw } from 'lucide-react';
import { useEffect, useState } from 'react';
import { commands, errorText, type PutBackResult } from '../../bridge';
import { Button, useAlive, useAnnounce } from '../../widgets';
import { fileName } from './FileListPopup';
import { offerPutBack, usePutBackOffer, withdrawPutBack } from './putBackOffer';

const NOTHING_TO_PUT_BACK = 'There is nothing to put back';

const count = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** What putting the originals back did, in one sentence. */
export function putBackLine(r: PutBackResult): string {
  const back = `${count(r.restored, 'original was', 'originals were')} put back and ${r.restored === 1 ? 'its result' : 'their results'} removed`;
  if (r.not_restored.length === 0) return `${back}.`;
  return `${back}; ${count(r.not_restored.length, 'original', 'originals')} could not be put back.`;
}

/** The answer, checked rather than trusted. */
function asResult(answer: unknown): PutBackResult {
  const a = (answer && typeof answer === 'object' ? answer : {}) as Record<string, unknown>;
  const list = Array.isArray(a.not_restored) ? a.not_restored : [];
  return {
    restored: typeof a.restored === 'number' ? a.restored : 0,
    not_restored: list
      .filter((e): e is { path: string; reason: unknown } => !!e && typeof e === 'object' && typeof e.path === 'string')
      .map((e) => ({ path: e.path, reason: typeof e.reason === 'string' && e.reason ? e.reason : 'Unknown reason' })),
  };
}

/**
 * Offers to undo a run that replaced its originals: they come back from the Trash and their
 * results go. Offered while the back end has something of this run to restore (`offered`, from
 * its results) and no other run has started since; once done, says what came back and what could
 * not, with why. `intro` leads the button where the run's figures are not on show.
 */
export function PutBackPanel({ run, replaced, offered, intro }: { run: object; replaced: number; offered: boolean; intro?: string }) {
  const [busy, setBusy] = useState(false);
  const [done, setDone] = useState<PutBackResult | null>(null);
  const [failure, setFailure] = useState('');
  const alive = useAlive();
  const announce = useAnnounce();
  const offer = usePutBackOffer();

  useEffect(() => {
    if (offered) offerPutBack(run, replaced);
  }, [offered, replaced, run]);

  const putBack = async () => {
    setBusy(true);
    setFailure('');
    try {
      const result = asResult(await commands.putOriginalsBack());
      withdrawPutBack();
      if (!alive.current) return;
      setDone(result);
      announce(putBackLine(result));
    } catch (e) {
      // The back end's word for a run with nothing (left) to restore: offering again is no use.
      if (errorText(e) === NOTHING_TO_PUT_BACK) withdrawPutBack();
      if (!alive.current) return;
      const text = `The originals could not be put back: ${errorText(e)}`;
      setFailure(text);
      announce(text);
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  const open = offer?.run === run;
  if (!done && !failure && !open) return null;
  return (
    <div data-testid="put-back" className="w-full">
      {intro && !done && open && <p className="mb-2 text-sm text-gray-700">{intro}</p>}
      {done ? (
        <div className="rounded-lg bg-gray-50 px-3 py-2 text-sm text-gray-700">
          <p data-testid="put-back-line">{putBackLine(done)}</p>
          {done.not_restored.length > 0 && (
            <ul aria-label="Not put back" className="mt-1 space-y-1">
              {done.not_restored.map((e) => (
                <li key={e.path} title={e.path}>
                  <span className="font-medium break-all">{fileName(e.path)}</span>
                  {`: ${e.reason}`}
                </li>
              ))}
            </ul>
          )}
        </div>
      ) : (
        <>
          {open && (
            <Button
              variant="outline"
              fullWidth
              icon={<RotateCcw className="h-4 w-4" aria-hidden="true" />}
              isLoading={busy}
              onClick={putBack}
            >
              Put originals back
            </Button>
          )}
          {failure && (
            <p data-testid="put-back-failure" className="mt-2 text-sm text-red-700">
              {failure}
            </p>
          )}
        </>
      )}
    </div>
  );
}
