import { hostStatus } from "../store/hostStatus";
import "./app.css";

export function App() {
  const status = hostStatus.value;
  return (
    <main class="shell" data-testid="app">
      <h1 class="title" data-testid="title">
        Vornel EQ
      </h1>
      <p class="status" data-testid="host-status">
        <span data-testid="instance-status">{status.instanceText}</span>
        <span class="separator" aria-hidden="true">
          ·
        </span>
        <span data-testid="backend-status">{status.backendText}</span>
      </p>
    </main>
  );
}
