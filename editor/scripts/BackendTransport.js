// The page side of the native integration: window.__JUCE__.backend. Injected at document
// start, before any other script, in every page load of the editor's web view.
(function () {
  'use strict';
  if (window.__JUCE__ && window.__JUCE__.backend) {
    return;
  }

  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vornelBridge;
  var listeners = new Map();
  var nextListenerId = 1;

  function post(eventId, object) {
    if (!handler) {
      return;
    }
    var message;
    try {
      message = JSON.stringify({ eventId: String(eventId), payload: object === undefined ? null : object });
    } catch (e) {
      // Unserialisable payloads (cycles, BigInt) are dropped rather than half-sent.
      return;
    }
    handler.postMessage(message);
  }

  var backend = {
    emitEvent: function (eventId, object) {
      post(eventId, object);
    },
    addEventListener: function (eventId, fn) {
      var key = String(eventId);
      if (!listeners.has(key)) {
        listeners.set(key, new Map());
      }
      var id = nextListenerId++;
      listeners.get(key).set(id, fn);
      return [key, id];
    },
    removeEventListener: function (registration, fn) {
      // Accepts the token addEventListener returned, or the event id and the function.
      if (Array.isArray(registration)) {
        var byId = listeners.get(String(registration[0]));
        if (byId) {
          byId.delete(registration[1]);
        }
        return;
      }
      var entries = listeners.get(String(registration));
      if (!entries) {
        return;
      }
      entries.forEach(function (candidate, id) {
        if (candidate === fn) {
          entries.delete(id);
        }
      });
    },
    emitByBackend: function (eventId, payloadText) {
      var payload = payloadText;
      if (typeof payloadText === 'string') {
        payload = payloadText.length === 0 ? undefined : JSON.parse(payloadText);
      }
      var entries = listeners.get(String(eventId));
      if (!entries) {
        return;
      }
      // A copy, so that listeners may add or remove listeners while being called.
      Array.from(entries.values()).forEach(function (fn) {
        fn(payload);
      });
    }
  };

  window.__JUCE__ = { backend: backend, initialisationData: {} };
})();
