import { render } from "preact";
import { App } from "./app/App";
import { readHostEnvironment } from "./bridge/host";
import { describeHost, hostStatus } from "./store/hostStatus";

// The editor injects its globals at document start, so they are all in place by now.
hostStatus.value = describeHost(readHostEnvironment());

render(<App />, document.getElementById("app")!);
