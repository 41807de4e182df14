import { Component, type ComponentChildren } from "preact";
import { logError } from "../bridge/vstBridge";

interface State {
  error: Error | null;
}

/** Shows a full-page panel instead of a half-rendered editor. */
export class ErrorBoundary extends Component<{ children: ComponentChildren }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown): void {
    logError("render", error instanceof Error ? error.message : String(error), error instanceof Error ? error.stack ?? "" : "");
  }

  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div class="error-panel" role="alert" data-testid="error-panel">
        <h1>Vornel EQ could not draw its editor</h1>
        <p class="error-message">{error.message}</p>
        {error.stack ? <pre class="error-stack">{error.stack}</pre> : null}
      </div>
    );
  }
}
