/**
 * Peer list benchmark (not a test: it reports, it does not judge).
 *
 * The built page runs in headless Chromium with the real injected bridge. It receives a full
 * list of N peers, then one peer changes at a time at 10 Hz through "updateRemoteInstanceDeltas",
 * as the native side sends them while the network is visible. For each update the page measures
 * the time from raising the event to a finished render and layout (store, signature checks,
 * Preact's re-render of the rail and, when open, the master list). With the signature checks and
 * delta handling touching only the changed card, the cost per update should stay flat in N.
 *
 *   npm run bench:instances          (builds the page first)
 *   UPDATES=200 npm run bench:instances
 */
import { launchChromium, openPage } from "../tests/browser/harness";
import { bridgeUserScript, fullParams, fullStateScript } from "../tests/browser/fullState";

const UPDATES = Number(process.env.UPDATES ?? 100);
const RATE_HZ = 10;
const VIEWPORT = { width: 1078, height: 630 };

function snapshot(i: number, gain: number) {
  const bands = [1, 2, 3, 4, 5].map((id) => ({ id, freq: 60 * Math.pow(3, id), gain: id === 2 ? gain : 1.5, q: 1, type: 2, slope: 1, bypass: false, solo: false, routing: 0, isActive: true, dynamic: { enabled: id === 3 } }));
  return { instanceId: `vornelEQ_peer_${i}`, trackName: `Track ${i}`, color: "#A78BFA", persistentInstanceId: `p${i}`, bypassed: false, outputGain: 0, gainScale: 100, characterMode: 0, activeSlot: 0, bands };
}

/** Runs in the page: raises the deltas at the given rate and times each one to a laid-out render. */
async function runUpdates(args: { peers: number; updates: number; rateHz: number; snapshots: unknown[][] }): Promise<number[]> {
  const backend = (window as unknown as { __JUCE__: { backend: { emitByBackend(e: string, t: string): void } } }).__JUCE__.backend;
  const times: number[] = [];
  for (let k = 0; k < args.updates; k++) {
    const text = JSON.stringify({ instances: args.snapshots[k] });
    const t0 = performance.now();
    backend.emitByBackend("updateRemoteInstanceDeltas", text);
    // Preact renders in a microtask; then style and layout are forced.
    await Promise.resolve();
    await Promise.resolve();
    void document.body.offsetHeight;
    times.push(performance.now() - t0);
    await new Promise((r) => setTimeout(r, 1000 / args.rateHz));
  }
  return times;
}

const quantile = (sorted: number[], q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const ms = (v: number) => `${v.toFixed(3)} ms`;

const browser = await launchChromium();
try {
  console.log(`Peer list benchmark: one peer of N changes per update, ${UPDATES} updates at ${RATE_HZ} Hz, window ${VIEWPORT.width} x ${VIEWPORT.height}`);
  for (const masterList of [false, true]) {
    for (const peers of [8, 64]) {
      const state = { params: fullParams({ 2: { freq: 1000, gain: 3, q: 1, type: 2, bypass: 0 } }), bandCount: 12, abStateJson: "" };
      const session = await openPage(browser, { viewport: VIEWPORT, initScripts: [bridgeUserScript("inst_bench", "rt_bench"), fullStateScript(state)] });
      await session.page.getByTestId("band-handle-2").waitFor();
      await session.raise("updateRemoteInstances", { instances: Array.from({ length: peers }, (_, i) => snapshot(i, 0)) });
      await session.page.getByTestId(`instance-remote_vornelEQ_peer_${peers - 1}`).waitFor();
      if (masterList) await session.page.getByTestId("open-master-list").click();
      // Update k changes peer k mod N, each time to a new gain.
      const snapshots = Array.from({ length: UPDATES }, (_, k) => [snapshot(k % peers, ((k % 24) - 12) / 2 + 0.25)]);
      const times = (await session.page.evaluate(runUpdates, { peers, updates: UPDATES, rateHz: RATE_HZ, snapshots })).sort((a, b) => a - b);
      console.log(`${masterList ? "master list open" : "rail only       "}, ${String(peers).padStart(2)} peers: per update median ${ms(quantile(times, 0.5))}, p95 ${ms(quantile(times, 0.95))}, max ${ms(times[times.length - 1])}`);
      await session.close();
    }
  }
} finally {
  await browser.close();
}
