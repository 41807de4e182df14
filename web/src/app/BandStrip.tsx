// The band strip under the graph: one chip per band with its values and an on/off toggle. The
// graph is where bands are seen; the strip is where their exact numbers are read.

import { pageState } from "../store/store";
import { currentCard, isCurrentPeer, liveBands } from "../store/state";
import { isCutType, type Band } from "../store/bands";
import { editCurrentBand } from "../bridge/sync";
import { bandColour } from "../graph/colours";

export function formatFreq(hz: number): string {
  return hz >= 1000 ? `${(hz / 1000).toFixed(hz >= 10000 ? 1 : 2)} kHz` : `${hz.toFixed(hz < 100 ? 1 : 0)} Hz`;
}

export const formatDb = (db: number, digits = 1): string => `${db > 0 ? "+" : ""}${db.toFixed(digits)} dB`;

/** A value cell; cells that do not apply to this band keep their text but take no room. */
function Field({ name, text, shown = true, title }: { name: string; text: string; shown?: boolean; title?: string }) {
  return (
    <span class={shown ? `field ${name}` : "field na"} data-field={name} title={title}>
      {text}
    </span>
  );
}

function BandChip({ band, editable, selected }: { band: Band; editable: boolean; selected: boolean }) {
  const cut = isCutType(band.type);
  const d = band.dynamic;
  const colour = bandColour(band);
  return (
    <li class={`chip${band.bypass ? " off" : ""}${selected ? " selected" : ""}`} data-testid={`band-${band.id}`} style={{ "--band": colour }}>
      <div class="chip-row">
        <span class="dot" style={{ background: colour }} />
        <span class="chip-id">{band.id}</span>
        <Field name="type" text={band.type} />
        <button
          class={`toggle ${band.bypass ? "" : "on"}`}
          data-testid={`band-${band.id}-toggle`}
          data-requires-hydration
          aria-pressed={!band.bypass}
          disabled={!editable}
          title={band.bypass ? "Turn band on" : "Turn band off"}
          onClick={() => editCurrentBand(band.id, { bypass: !band.bypass })}
        >
          {band.bypass ? "Off" : "On"}
        </button>
      </div>
      <div class="chip-row values">
        <Field name="freq" text={formatFreq(band.freq)} />
        <Field name="gain" text={cut ? "—" : formatDb(band.gain)} shown={!cut} />
      </div>
      <div class="chip-row details">
        <Field name="q" text={cut ? "—" : band.q.toFixed(2)} shown={!cut} title="Q" />
        <Field name="slope" text={cut ? band.slope : "—"} shown={cut} />
        <Field name="routing" text={band.routing} shown={band.routing !== "Stereo"} />
        <Field name="dynamic" text={d.enabled ? `${d.auto ? "Auto" : formatDb(d.threshold, 0)} · ${formatDb(d.range, 1)}` : "—"} shown={d.enabled} title="Dynamic threshold · range" />
        <Field name="solo" text={band.solo ? "Solo" : ""} shown={band.solo} />
      </div>
    </li>
  );
}

export function BandStrip() {
  const s = pageState.value;
  const card = currentCard(s);
  const bands = card ? liveBands(card.bands) : [];
  return (
    <section class="band-strip" aria-label="Bands">
      {bands.length === 0 ? (
        <p class="empty" data-testid="no-bands">
          No bands yet
        </p>
      ) : (
        <ul class="chips" data-testid="band-list">
          {bands.map((band) => (
            <BandChip key={band.id} band={band} editable={!isCurrentPeer(s)} selected={band.id === s.selectedBandId} />
          ))}
        </ul>
      )}
    </section>
  );
}
