(function(){
  'use strict';

  // The native editor appends this text to a prefix that sets the overlay flags, the instance
  // id and the editor runtime id, and injects the whole at document start of every page load.
  // It must stay plain ES2017 and must never throw at start-up: a failure here leaves the page
  // without any way to talk to the plug-in.

  // ---------------------------------------------------------------------------------------
  // Context menu

  // The editor is an instrument panel, not a document: no browser context menu anywhere.
  var blockContextMenu = function (event) { event.preventDefault(); };
  window.addEventListener('contextmenu', blockContextMenu, true);
  document.addEventListener('contextmenu', blockContextMenu, true);

  // ---------------------------------------------------------------------------------------
  // Transport helpers

  var hasOwn = Object.prototype.hasOwnProperty;

  // Looked up on every call: the page may outlive or predate the transport object it saw.
  function backend() {
    var juce = window.__JUCE__;
    return juce && juce.backend ? juce.backend : null;
  }

  function nowMs() {
    try {
      var now = Date.now();
      return typeof now === 'number' && isFinite(now) ? now : 0;
    } catch (e) {
      return 0;
    }
  }

  // A native function call whose answer nobody waits for.
  function fire(name, params) {
    var b = backend();
    if (!b) {
      return;
    }
    b.emitEvent('__juce__invoke', { name: name, params: params || [], resultId: -1 });
  }

  function emit(eventId, payload) {
    var b = backend();
    if (!b) {
      return;
    }
    b.emitEvent(eventId, payload);
  }

  function textOr(value, fallback) {
    return value === undefined || value === null ? fallback : value;
  }

  // ---------------------------------------------------------------------------------------
  // Native calls that answer

  var firstPromiseId = nowMs();
  window.__vornelEqNativePromiseId = firstPromiseId > 0 ? firstPromiseId : 1;
  window.__vornelEqNativePromises = {};

  var nativeAnswerTimeoutMs = 1500;

  window.__vornelEqInvokeNative = function (name, params) {
    var b = backend();
    if (!b) {
      return Promise.resolve(undefined);
    }
    var id = window.__vornelEqNativePromiseId;
    window.__vornelEqNativePromiseId = id + 1;
    var promises = window.__vornelEqNativePromises;
    var promise = new Promise(function (resolve, reject) {
      promises[id] = { resolve: resolve, reject: reject };
    });
    var settleUnanswered = function () {
      if (hasOwn.call(promises, id)) {
        var entry = promises[id];
        delete promises[id];
        entry.resolve(undefined);
      }
    };
    setTimeout(settleUnanswered, nativeAnswerTimeoutMs);
    try {
      b.emitEvent('__juce__invoke', { name: name, params: params || [], resultId: id });
    } catch (e) {
      // Nothing was sent, so no answer can come: settle now, as an unanswered call would.
      settleUnanswered();
    }
    return promise;
  };

  function ask(name, params) {
    return window.__vornelEqInvokeNative(name, params);
  }

  // ---------------------------------------------------------------------------------------
  // window.VSTBridge

  var defaultEditorScale = 0.78;

  // Only real numbers and numeric texts count as a scale; null, blanks, flags and objects
  // would otherwise turn into 0 or 1 through Number() and shrink the editor to its minimum.
  function editorScale(scale) {
    var value = NaN;
    if (typeof scale === 'number') {
      value = scale;
    } else if (typeof scale === 'string' && scale.trim() !== '') {
      value = Number(scale);
    }
    return isFinite(value) ? value : defaultEditorScale;
  }

  function normalisePeerId(targetVstId) {
    var id = String(textOr(targetVstId, '') || '').trim();
    while (/^remote_/i.test(id)) {
      id = id.slice('remote_'.length);
    }
    return id;
  }

  var bridge = {
    setParameter: function (id, val) {
      emit('vornelEqSetParameter', { paramId: id, value: val });
    },
    beginParameterGesture: function (id) {
      fire('beginParameterGesture', [id]);
    },
    endParameterGesture: function (id) {
      fire('endParameterGesture', [id]);
    },
    requestFullState: function () {
      fire('requestFullState', []);
    },
    acknowledgeFullStateApplied: function (activeBandCount) {
      fire('acknowledgeFullStateApplied', [activeBandCount || 0]);
    },
    requestRemoteState: function (targetVstId) {
      fire('requestRemoteState', [targetVstId]);
    },
    setRemoteParameter: function (targetVstId, paramId, value) {
      emit('vornelEqSetRemoteParameter', { targetId: targetVstId, paramId: paramId, value: value });
    },
    setRemoteParametersBatch: function (targetVstId, updates) {
      emit('vornelEqSetRemoteParametersBatch', { targetId: targetVstId, updates: updates || {} });
    },
    requestInteractionHydration: function (token) {
      return ask('requestInteractionHydration', [token || 0]);
    },
    claimVisualFocusPassive: function () {
      return ask('claimVisualFocusPassive', []);
    },
    applyRemoteABSlot: function (targetVstId, slotIndex) {
      fire('applyRemoteABSlot', [targetVstId, slotIndex]);
    },
    beginRemoteParameterGesture: function (targetVstId, paramId) {
      fire('beginRemoteParameterGesture', [targetVstId, paramId]);
    },
    endRemoteParameterGesture: function (targetVstId, paramId) {
      fire('endRemoteParameterGesture', [targetVstId, paramId]);
    },
    setSelectedPeerSpectrumTarget: function (targetVstId) {
      if (!backend()) {
        return;
      }
      var id = normalisePeerId(targetVstId);
      var token = (Number(window.__vornelEqSelectedPeerRequestToken) || 0) + 1;
      window.__vornelEqSelectedPeerSpectrumTarget = id;
      window.__vornelEqSelectedPeerRequestToken = token;
      // The page learns the token before native frames carrying it can arrive.
      if (typeof window.setVornelEQSelectedSpectrumTarget === 'function') {
        window.setVornelEQSelectedSpectrumTarget(id, token);
      }
      fire('setSelectedPeerSpectrumTarget', [id, token]);
    },
    setInstanceNetworkVisible: function (visible) {
      fire('setInstanceNetworkVisible', [!!visible]);
    },
    setEditorVisualSuspended: function (suspended, deepSleep) {
      fire('setEditorVisualSuspended', [!!suspended, !!deepSleep]);
    },
    setMeterVisible: function (visible) {
      emit('vornelEqSetMeterVisible', { visible: !!visible });
    },
    setGhostAnalyzerRouting: function (route) {
      fire('setGhostAnalyzerRouting', [route || 0]);
    },
    setBandSoloMode: function (mode) {
      fire('setBandSoloMode', [mode || 0]);
    },
    setRemoteBandSoloMode: function (targetVstId, mode) {
      fire('setRemoteBandSoloMode', [targetVstId || '', mode || 0]);
    },
    setBandSidechainSource: function (bandId, sidechainSource) {
      fire('setBandSidechainSource', [bandId, sidechainSource || '']);
    },
    setRemoteBandSidechainSource: function (targetVstId, bandId, sidechainSource) {
      fire('setRemoteBandSidechainSource', [targetVstId || '', bandId, sidechainSource || '']);
    },
    resizeEditor: function (scale) {
      fire('resizeEditor', [editorScale(scale)]);
    },
    setGlobalSolo: function (vstInstanceId, active) {
      // The one-argument form setGlobalSolo(flag) addresses no particular instance.
      if (active === undefined) {
        fire('setGlobalSolo', ['', vstInstanceId ? 1 : 0]);
        return;
      }
      fire('setGlobalSolo', [vstInstanceId || '', active ? 1 : 0]);
    },
    setABState: function (json) {
      fire('setABState', [json]);
    },
    setVornelMonitor: function (vstInstanceId, active) {
      fire('setVornelMonitor', [vstInstanceId || '', active ? 1 : 0]);
    },
    applyLocalInstanceState: function (index, count, state) {
      fire('applyLocalInstanceState', [index, count, state || {}]);
    },
    setInstanceProperties: function (index, id, name) {
      fire('setInstanceProperties', [index, id, name]);
    },
    deleteInstanceProperties: function (index, count) {
      fire('deleteInstanceProperties', [index, count]);
    },
    reorderInstances: function (fromIdx, toIdx) {
      fire('reorderInstances', [fromIdx, toIdx]);
    },
    startMidiLearn: function (paramId) {
      fire('startMidiLearn', [String(paramId || '')]);
    },
    stopMidiLearn: function () {
      fire('stopMidiLearn', []);
    },
    clearMidiMapping: function (ccNumber) {
      fire('clearMidiMapping', [ccNumber]);
    },
    getMidiMappings: function (callback) {
      if (!backend()) {
        return Promise.resolve(undefined);
      }
      var promise = ask('getMidiMappings', []);
      if (typeof callback === 'function') {
        promise.then(callback);
      }
      return promise;
    },
    getBridgeLogTail: function (maxLines) {
      return ask('getBridgeLogTail', [maxLines || 80]);
    },
    getNativeResponseCurve: function (pointCount) {
      return ask('getNativeResponseCurve', [pointCount || 128]);
    },
    getDiagnosticsSnapshot: function (maxLines) {
      return ask('getDiagnosticsSnapshot', [maxLines || 80]);
    }
  };
  window.VSTBridge = bridge;

  // ---------------------------------------------------------------------------------------
  // Visual focus

  window.__vornelEqClaimVisualFocus = function (event) {
    // Focus moving between elements inside the page is not the user turning to this editor.
    if (event && (event.type === 'focus' || event.type === 'focusin') && event.target !== window && event.target !== document) {
      return;
    }
    fire('claimVisualFocus', []);
  };

  window.__vornelEqClaimVisualFocusPassive = function () {
    var answer = window.VSTBridge && typeof window.VSTBridge.claimVisualFocusPassive === 'function'
      ? window.VSTBridge.claimVisualFocusPassive()
      : ask('claimVisualFocusPassive', []);
    return Promise.resolve(answer).then(function (owned) { return !!owned; });
  };

  // Capturing, so that every press claims focus before any page handler can stop it.
  var pressEvent = typeof window.PointerEvent === 'function' ? 'pointerdown' : 'mousedown';
  window.addEventListener(pressEvent, function (event) { window.__vornelEqClaimVisualFocus(event); }, true);

  // ---------------------------------------------------------------------------------------
  // Crash reporter

  var existingCrashState = window.__vornelEqCrashReporterState;
  var crashState = existingCrashState && typeof existingCrashState === 'object'
    ? existingCrashState
    : { inFlight: false, lastSignature: '', lastAt: 0, suppressed: 0, maskedScriptErrors: 0 };
  window.__vornelEqCrashReporterState = crashState;

  var crashRepeatWindowMs = 2000;
  var crashInFlightMs = 1000;
  var maxSourceChars = 1000;
  var maxStackChars = 3000;

  function safeText(value) {
    if (value === undefined || value === null) {
      return '';
    }
    try {
      return String(value);
    } catch (e) {
      return '';
    }
  }

  function safeNumber(value) {
    var n = Number(value);
    return isFinite(n) ? n : 0;
  }

  function errorMessage(error) {
    if (error === undefined || error === null) {
      return '';
    }
    try {
      return safeText(error.message || error.toString());
    } catch (e) {
      return '';
    }
  }

  function errorStack(error) {
    try {
      return error ? safeText(error.stack) : '';
    } catch (e) {
      return '';
    }
  }

  window.__vornelEqReportCrash = function (kind, msg, src, line, col, stack) {
    try {
      var now = nowMs();
      var report = {
        kind: safeText(kind) || 'error',
        message: safeText(msg),
        source: safeText(src).slice(0, maxSourceChars),
        line: safeNumber(line),
        column: safeNumber(col),
        stack: safeText(stack).slice(0, maxStackChars)
      };
      var signature = [safeText(kind), report.message, safeText(src), report.line, report.column, safeText(stack)].join('|');

      if (crashState.inFlight || (signature === crashState.lastSignature && now - crashState.lastAt < crashRepeatWindowMs)) {
        crashState.suppressed = (Number(crashState.suppressed) || 0) + 1;
        return;
      }

      crashState.inFlight = true;
      crashState.lastSignature = signature;
      crashState.lastAt = now;
      try {
        setTimeout(function () { crashState.inFlight = false; }, crashInFlightMs);
      } catch (e) {
        // Without a timer the mark would never clear and every later crash would be lost.
        crashState.inFlight = false;
      }

      report.suppressed = Number(crashState.suppressed) || 0;
      try {
        var detail = {
          kind: report.kind,
          message: report.message,
          source: report.source,
          line: report.line,
          column: report.column,
          stack: report.stack,
          suppressed: report.suppressed
        };
        window.dispatchEvent(new CustomEvent('vornelEqDiagnostic', { detail: detail }));
      } catch (e) {
        // The page's own diagnostics view failing must not keep the report from native code.
      }

      if (backend()) {
        fire('reportJSCrash', [report.kind, report.message, report.source, report.line, report.column, report.stack, report.suppressed]);
        crashState.suppressed = 0;
      }
    } catch (e) {
      // The reporter is called from error paths; throwing here would hide the original fault.
    }
  };

  window.__vornelEqGuardTick = function (label, fn) {
    try {
      return fn();
    } catch (e) {
      window.__vornelEqReportCrash('tick-' + label, errorMessage(e), '', 0, 0, errorStack(e));
      return undefined;
    }
  };

  window.addEventListener('error', function (event) {
    try {
      var error = event ? event.error : undefined;
      var message = event ? event.message : '';
      var source = event ? event.filename : '';
      var line = event ? event.lineno : 0;
      var column = event ? event.colno : 0;
      var stack = errorStack(error);
      // A cross-origin script's error arrives masked and carries nothing worth sending.
      if (message === 'Script error.' && !source && !line && !column && !stack) {
        crashState.maskedScriptErrors = (Number(crashState.maskedScriptErrors) || 0) + 1;
        return;
      }
      window.__vornelEqReportCrash('error', message, source, line, column, stack);
    } catch (e) {
      // Never let the error listener raise another error event.
    }
  });

  window.addEventListener('unhandledrejection', function (event) {
    try {
      var reason = event ? event.reason : undefined;
      var message = '';
      if (reason !== undefined && reason !== null) {
        try {
          message = safeText(reason.message) || safeText(reason);
        } catch (e) {
          message = '';
        }
      }
      window.__vornelEqReportCrash('unhandledrejection', message || 'unhandled rejection', '', 0, 0, errorStack(reason));
    } catch (e) {
      // Never let the rejection listener raise another error event.
    }
  });

  // The browser reports a callback's exception without saying which scheduler ran it; the
  // wrappers name it and still rethrow, so the browser's own reporting is unchanged.
  function guardScheduler(name, kind) {
    var original = window[name];
    if (typeof original !== 'function') {
      return;
    }
    window[name] = function (callback) {
      var args = Array.prototype.slice.call(arguments);
      if (typeof callback === 'function') {
        args[0] = function () {
          try {
            return callback.apply(this, arguments);
          } catch (e) {
            window.__vornelEqReportCrash(kind, errorMessage(e), '', 0, 0, errorStack(e));
            throw e;
          }
        };
      }
      return original.apply(window, args);
    };
  }

  if (!window.__vornelEqAsyncCallbacksGuarded) {
    guardScheduler('requestAnimationFrame', 'raf');
    guardScheduler('setTimeout', 'timeout');
    guardScheduler('setInterval', 'interval');
    window.__vornelEqAsyncCallbacksGuarded = true;
  }

  // ---------------------------------------------------------------------------------------
  // Native to page: events, hooks and pending values

  var juceBackend = backend();
  if (!juceBackend) {
    return;
  }

  var maxPendingRemoteDeltaLists = 64;

  function hook(name) {
    var fn = window[name];
    return typeof fn === 'function' ? fn : null;
  }

  function present(value) {
    return value !== undefined && value !== null;
  }

  function fields(payload) {
    return payload && typeof payload === 'object' ? payload : {};
  }

  function base64Bytes(text) {
    var binary = atob(String(text));
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) {
      bytes[i] = binary.charCodeAt(i);
    }
    return bytes;
  }

  function b64ToF32(text) {
    if (!text) {
      return undefined;
    }
    var bytes = base64Bytes(text);
    // A torn frame leaves trailing bytes that form no whole float; they are dropped.
    var count = Math.floor(bytes.length / 4);
    var view = new DataView(bytes.buffer);
    var out = new Float32Array(count);
    for (var i = 0; i < count; i++) {
      out[i] = view.getFloat32(i * 4, true);
    }
    return out;
  }

  function b64ToNormalizedF32(text) {
    if (!text) {
      return undefined;
    }
    var bytes = base64Bytes(text);
    var out = new Float32Array(bytes.length);
    for (var i = 0; i < bytes.length; i++) {
      out[i] = bytes[i] / 255.0;
    }
    return out;
  }

  window.__vornelEqNativeVisualTickAvailable = true;
  window.__vornelEqNativeVisualTickEvent = new Event('vorneleq-native-visual-tick');
  window.__vornelEqMacInactiveSchedulingDisabled = false;
  window.__vornelEqLastRealtimeTickSequence = 0;
  window.__vornelEqRealtimeTickSequenceGaps = 0;
  window.__vornelEqLastRealtimeTickAtMs = 0;
  window.__vornelEqRealtimeTicksSuppressedWhileSuspended = 0;
  window.__vornelEqRealtimeMeterDelivered = false;
  window.__vornelEqRealtimeSpectrumBins = 0;
  window.__vornelEqLastDynamicTelemetrySequence = 0;
  window.__vornelEqNativeVisualTickSequence = 0;
  window.__vornelEqRealtimeBridgeAcknowledged = false;

  window.__vornelEqForwardSelectedPeerSpectrum = function (data) {
    if (!data || !data.instanceId || !data.bins) {
      return;
    }
    var frame = {
      instanceId: data.instanceId,
      bins: b64ToNormalizedF32(data.bins),
      pre: b64ToNormalizedF32(data.pre),
      routedPre: b64ToNormalizedF32(data.routedPre),
      routedPreRoute: data.routedPreRoute,
      sequence: data.sequence,
      requestToken: data.requestToken
    };
    window.__vornelEqPendingSelectedPeerSpectrum = frame;
    var update = hook('updateSelectedPeerSpectrum');
    if (update) {
      update(frame.instanceId, frame.bins, frame.pre, frame.routedPre, frame.routedPreRoute, frame.sequence, frame.requestToken);
      window.__vornelEqPendingSelectedPeerSpectrum = null;
    }
  };

  function deliverMeter(meter) {
    var update = hook('updateMeterValues');
    if (update) {
      update(meter.peakL, meter.peakR, meter.rmsL, meter.rmsR);
    }
    window.__vornelEqRealtimeMeterDelivered = true;
  }

  // Answers the number of bins decoded.
  function deliverSpectrum(spectrum) {
    var bins = b64ToNormalizedF32(spectrum.bins);
    var pre = b64ToNormalizedF32(spectrum.pre);
    var routedPre = b64ToNormalizedF32(spectrum.routedPre);
    var update = hook('updateSpectrumData');
    if (update) {
      update(bins, pre, undefined, routedPre, spectrum.routedPreRoute);
    }
    var count = bins ? bins.length : 0;
    window.__vornelEqRealtimeSpectrumBins = count;
    return count;
  }

  function deliverDynamic(dynamic, fromTick) {
    var expectedRemote = safeText(window.__vornelEqSelectedPeerSpectrumTarget);
    var expectedSource = expectedRemote || safeText(window.__vstInstanceId);
    var sourceId = safeText(dynamic.sourceId);
    var sequence = Number(dynamic.sequence) || 0;

    // Frames from an earlier selection or another instance would paint the wrong bands.
    var sourceAccepted = !sourceId || !expectedSource || sourceId === expectedSource;
    var tokenAccepted = !expectedRemote
      || (Number(dynamic.requestToken) || 0) === (Number(window.__vornelEqSelectedPeerRequestToken) || 0);
    var sequenceAccepted = sequence === 0 || sequence > (Number(window.__vornelEqLastDynamicTelemetrySequence) || 0);
    if (!sourceAccepted || !tokenAccepted || !sequenceAccepted) {
      return;
    }
    if (sequence !== 0) {
      window.__vornelEqLastDynamicTelemetrySequence = sequence;
    }

    var gains = b64ToF32(dynamic.gains);
    var detector = dynamic.detectorDb ? b64ToF32(dynamic.detectorDb) : null;
    var over = dynamic.overDb ? b64ToF32(dynamic.overDb) : null;
    var threshold = dynamic.effectiveThresholdDb ? b64ToF32(dynamic.effectiveThresholdDb) : null;
    if (!gains) {
      return;
    }

    var telemetry = hook('updateDynamicTelemetry');
    if (telemetry) {
      if (fromTick) {
        telemetry(gains, detector, over, threshold, {
          sourceId: dynamic.sourceId,
          requestToken: dynamic.requestToken,
          sequence: dynamic.sequence
        });
      } else {
        telemetry(gains, detector, over, threshold);
      }
      return;
    }
    var reductions = hook('updateDynamicGainReductions');
    if (reductions) {
      reductions(gains);
      return;
    }
    var reduction = hook('updateDynamicGainReduction');
    if (reduction) {
      for (var i = 0; i < gains.length; i++) {
        reduction(i + 1, gains[i]);
      }
    }
  }

  function deliverEngineStats(stats) {
    var update = hook('updateEngineStats');
    if (update) {
      update(stats);
    }
  }

  function handleTick(payload) {
    var tick = fields(payload);
    var seq = Number(tick.sequence) || 0;
    var prev = Number(window.__vornelEqLastRealtimeTickSequence) || 0;
    if (seq !== 0 && prev !== 0) {
      if (seq <= prev) {
        return;
      }
      if (seq > prev + 1) {
        window.__vornelEqRealtimeTickSequenceGaps = (Number(window.__vornelEqRealtimeTickSequenceGaps) || 0) + (seq - prev - 1);
      }
    }
    if (seq !== 0) {
      window.__vornelEqLastRealtimeTickSequence = seq;
    }

    window.__vornelEqLastRealtimeTickAtMs = typeof performance !== 'undefined' && performance && typeof performance.now === 'function'
      ? performance.now()
      : nowMs();

    if (window.__vornelEqVisualRenderingSuspended === true) {
      window.__vornelEqRealtimeTicksSuppressedWhileSuspended = (Number(window.__vornelEqRealtimeTicksSuppressedWhileSuspended) || 0) + 1;
      return;
    }

    var binCount = 0;
    var guard = window.__vornelEqGuardTick;
    guard('meter', function () {
      if (present(tick.meter)) {
        deliverMeter(fields(tick.meter));
      }
    });
    guard('spectrum', function () {
      if (tick.spectrum && tick.spectrum.bins) {
        binCount = deliverSpectrum(tick.spectrum);
      }
    });
    guard('selectedSpectrum', function () {
      if (present(tick.selectedPeerSpectrum)) {
        window.__vornelEqForwardSelectedPeerSpectrum(tick.selectedPeerSpectrum);
      }
    });
    guard('dynamic', function () {
      if (tick.dynamic && tick.dynamic.gains) {
        deliverDynamic(tick.dynamic, true);
      }
    });
    guard('engine', function () {
      if (present(tick.engineStats)) {
        deliverEngineStats(tick.engineStats);
      }
    });

    window.__vornelEqNativeVisualTickSequence = seq;
    document.dispatchEvent(window.__vornelEqNativeVisualTickEvent);

    if (!window.__vornelEqRealtimeBridgeAcknowledged && binCount > 0) {
      window.__vornelEqRealtimeBridgeAcknowledged = true;
      fire('acknowledgeRealtimeUiUpdate', [Number(fields(tick.meter).peakL) || 0, binCount]);
    }
  }

  function deliverFullState(state) {
    window.__vornelEqPendingFullState = state;
    var hydrate = hook('hydrateFullState');
    if (hydrate) {
      hydrate(window.__vornelEqPendingFullState);
      window.__vornelEqPendingFullState = null;
    }
  }

  var listeners = {
    '__juce__complete': function (payload) {
      var answer = fields(payload);
      var promises = window.__vornelEqNativePromises;
      var id = answer.promiseId;
      if (!promises || !present(id) || !hasOwn.call(promises, id)) {
        return;
      }
      var entry = promises[id];
      delete promises[id];
      entry.resolve(answer.result);
    },
    'parameterUpdate': function (payload) {
      var update = hook('updateUIParameter');
      var change = fields(payload);
      if (update) {
        update(change.paramId, change.value);
      }
    },
    'parameterBatchUpdate': function (payload) {
      var update = hook('updateUIParameter');
      if (!update || !payload || typeof payload !== 'object') {
        return;
      }
      Object.keys(payload).forEach(function (id) {
        update(id, payload[id]);
      });
    },
    'remoteParameterUpdate': function (payload) {
      var update = hook('updateRemoteParameter');
      var change = fields(payload);
      if (update) {
        update(change.sourceId, change.paramId, change.value);
      }
    },
    'remoteParameterBatchUpdate': function (payload) {
      var update = hook('updateRemoteParameterBatch');
      var batch = fields(payload);
      if (update) {
        update(batch.sourceId, batch.params || {});
      }
    },
    'remoteStateHydration': function (payload) {
      var hydrate = hook('hydrateRemoteState');
      var state = fields(payload);
      if (hydrate) {
        hydrate(state.sourceId, state.params);
      }
    },
    'midiLearnStateUpdate': function (payload) {
      window.dispatchEvent(new CustomEvent('vornelEqMidiLearnState', { detail: payload || {} }));
    },
    'tickUpdate': handleTick,
    'updateRemoteInstances': function (payload) {
      var instances = fields(payload).instances;
      window.__vornelEqPendingRemoteInstances = instances;
      window.__vornelEqPendingRemoteInstanceDeltas = [];
      var update = hook('updateRemoteInstances');
      if (update && present(instances)) {
        update(instances);
        window.__vornelEqPendingRemoteInstances = null;
      }
    },
    'updateRemoteInstanceDeltas': function (payload) {
      var instances = fields(payload).instances;
      if (!present(instances)) {
        return;
      }
      var update = hook('updateRemoteInstanceDeltas');
      if (update) {
        update(instances);
        return;
      }
      var pending = window.__vornelEqPendingRemoteInstanceDeltas;
      if (!Array.isArray(pending)) {
        pending = [];
      }
      pending.push(instances);
      if (pending.length > maxPendingRemoteDeltaLists) {
        pending = pending.slice(pending.length - maxPendingRemoteDeltaLists);
      }
      window.__vornelEqPendingRemoteInstanceDeltas = pending;
    },
    'updateLocalInstances': function (payload) {
      window.__vornelEqPendingLocalInstances = payload;
      var update = hook('updateLocalInstances');
      if (update && present(fields(payload).instances)) {
        update(payload);
        window.__vornelEqPendingLocalInstances = null;
      }
    },
    'trackInfoUpdate': function (payload) {
      var info = payload || {};
      window.__vornelEqPendingTrackInfo = info;
      var update = hook('updateLocalTrackInfo');
      if (update) {
        update(fields(info).name || '', fields(info).color || '');
        window.__vornelEqPendingTrackInfo = null;
      }
    },
    'interactionHydrationReady': function (payload) {
      var update = hook('updateInteractionHydrationReady');
      if (update) {
        update(Number(fields(payload).token) || 0);
      }
    },
    'visualFocusStateUpdate': function (payload) {
      window.__vornelEqPendingVisualFocusState = payload || null;
      var update = hook('updateVisualFocusState');
      if (update) {
        var state = fields(payload);
        var revision = typeof state.focusRevision === 'number' && isFinite(state.focusRevision) ? state.focusRevision : undefined;
        update(!!state.active, state.editorRuntimeId || state.vstInstanceId, revision, state.activeEditorRuntimeId);
        window.__vornelEqPendingVisualFocusState = null;
      }
    },
    'visualSleepDeadlineUpdate': function (payload) {
      window.__vornelEqPendingVisualSleepDeadline = payload || null;
      var update = hook('updateVisualSleepDeadline');
      if (update) {
        var deadline = fields(payload);
        update(deadline.editorRuntimeId || deadline.vstInstanceId);
        window.__vornelEqPendingVisualSleepDeadline = null;
      }
    },
    'editorPointerPresenceUpdate': function (payload) {
      var inside = !!fields(payload).inside;
      window.__vornelEqPendingEditorPointerPresence = inside;
      var update = hook('updateEditorPointerPresence');
      if (update) {
        update(inside);
        window.__vornelEqPendingEditorPointerPresence = null;
      }
    },
    'macWebViewSchedulingUpdate': function (payload) {
      window.__vornelEqMacInactiveSchedulingDisabled = !!fields(payload).inactiveSchedulingDisabled;
    },
    // Single-purpose forms of the tick's parts; the native side raises ticks instead.
    'fullStateUpdate': deliverFullState,
    'meterUpdate': function (payload) {
      if (present(payload)) {
        deliverMeter(fields(payload));
      }
    },
    'spectrumUpdate': function (payload) {
      if (payload && payload.bins) {
        deliverSpectrum(payload);
      }
    },
    'dynamicGainUpdate': function (payload) {
      if (payload && payload.gains) {
        deliverDynamic(payload, false);
      }
    },
    'selectedPeerSpectrumUpdate': function (payload) {
      window.__vornelEqForwardSelectedPeerSpectrum(payload);
    },
    'engineStatsUpdate': function (payload) {
      if (present(payload)) {
        deliverEngineStats(payload);
      }
    }
  };

  Object.keys(listeners).forEach(function (eventId) {
    juceBackend.addEventListener(eventId, listeners[eventId]);
  });
})();
