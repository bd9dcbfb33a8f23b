#pragma once

namespace lexivo::shell {

// Injected at document start into the top frame, before any script of the page runs. It captures
// what it relies on first, so a page script that later replaces JSON or the handler cannot bend it.
// The host answers every call with a JSON envelope; the page sees the bare value or error string.
inline constexpr const char* kBridgeScript = R"JS(
(function () {
  'use strict';
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lexivoHost;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var channels = new Map();
  var nextChannel = 1;

  function invoke(command, args) {
    var message;
    try {
      message = stringify({ cmd: String(command), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e));
    }
    return post(message).then(function (reply) {
      var envelope = parse(reply);
      if (envelope.ok) return envelope.value;
      throw envelope.error;
    });
  }

  // Long-running commands report progress through a channel: the page registers a callback, passes
  // the channel id along, and the host calls __deliver with each event.
  function openChannel(callback) {
    var id = nextChannel++;
    channels.set(id, callback);
    return id;
  }
  function closeChannel(id) { channels.delete(id); }
  function deliver(id, event) {
    var callback = channels.get(id);
    if (callback) callback(event);
  }

  // The update object of a check: the offered release, and the handle the host keeps it under.
  function makeUpdate(result) {
    var rid = result.rid;
    return Object.freeze({
      available: true,
      rid: rid,
      currentVersion: result.currentVersion,
      version: result.version,
      date: result.date,
      body: result.body,
      rawJson: result.rawJson,
      downloadAndInstall: function (onEvent) {
        var channel = openChannel(function (event) {
          if (typeof onEvent === 'function') onEvent(event);
        });
        return invoke('plugin:updater|download_and_install', { rid: rid, onEvent: channel }).then(
          function (value) { closeChannel(channel); return value; },
          function (error) { closeChannel(channel); throw error; });
      },
    });
  }
  function check(options) {
    return invoke('plugin:updater|check', options === undefined ? {} : options).then(function (result) {
      return result ? makeUpdate(result) : null;
    });
  }

  var bridge = Object.freeze({ invoke: invoke, openChannel: openChannel, closeChannel: closeChannel, __deliver: deliver });
  var api = Object.freeze({
    core: Object.freeze({ invoke: invoke }),
    updater: Object.freeze({ check: check }),
  });
  Object.defineProperty(window, '__HOST_BRIDGE__', { value: bridge, writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, '__HOST_API__', { value: api, writable: false, configurable: false, enumerable: false });
})();
)JS";

}  // namespace lexivo::shell
