#pragma once

namespace lexivo::shell {

// Injected at document start into the top frame, before any script of the page runs. It captures
// what it relies on first, so a page script that later replaces JSON or the handler cannot bend it.
// The host answers every call with an envelope object; the page sees the bare value or error string.
inline constexpr const char* kBridgeScript = R"JS(
(function () {
  'use strict';
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lexivoHost;
  if (!handler) return;
  var post = handler.postMessage.bind(handler);
  var channels = new Map();
  var nextChannel = 1;

  var isArray = Array.isArray;
  var keys = Object.keys;
  var isFinite = Number.isFinite;
  var maxDepth = 32;

  // The arguments as JSON would carry them (functions and undefined left out, toJSON honoured), so
  // that what the web view cannot post, or the host does not expect, never leaves the page.
  function plain(value, depth) {
    if (depth > maxDepth) throw new TypeError('command arguments nest too deeply');
    if (value !== null && typeof value === 'object' && typeof value.toJSON === 'function') value = value.toJSON();
    if (typeof value === 'string' || typeof value === 'boolean') return value;
    if (typeof value === 'number') return isFinite(value) ? value : null;
    if (typeof value !== 'object') return undefined;
    if (value === null) return null;
    if (isArray(value)) {
      var list = [];
      for (var i = 0; i < value.length; i++) {
        var item = plain(value[i], depth + 1);
        list.push(item === undefined ? null : item);
      }
      return list;
    }
    var object = {};
    var names = keys(value);
    for (var j = 0; j < names.length; j++) {
      var property = plain(value[names[j]], depth + 1);
      if (property !== undefined) object[names[j]] = property;
    }
    return object;
  }

  function invoke(command, args) {
    var pending;
    try {
      pending = post({ cmd: String(command), args: args === undefined ? {} : plain(args, 0) });
    } catch (e) {
      return Promise.reject(String(e));
    }
    return pending.then(function (envelope) {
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

// This web view's media backend has no handler for the app's own scheme, so an audio element could
// never load a recording or a sound effect from it. Before a media element loads or plays, a source
// of the app's own origin is fetched (which the scheme does serve) and handed over as a blob URL.
(function () {
  'use strict';
  var proto = HTMLMediaElement.prototype;
  var originalPlay = proto.play;
  var originalLoad = proto.load;
  var blobUrls = new Map();

  function ownSource(media) {
    var holder = media.hasAttribute('src') ? media : media.querySelector('source[src]');
    if (!holder) return null;
    var url;
    try {
      url = new URL(holder.getAttribute('src'), document.baseURI);
    } catch (e) {
      return null;
    }
    return url.origin === location.origin && url.protocol === location.protocol ? { holder: holder, url: url.href } : null;
  }

  function blobUrlFor(url) {
    if (!blobUrls.has(url)) {
      blobUrls.set(url, fetch(url)
        .then(function (response) {
          if (!response.ok) throw new Error('status ' + response.status);
          return response.blob();
        })
        .then(function (blob) { return URL.createObjectURL(blob); })
        .catch(function (error) {
          blobUrls.delete(url);
          throw error;
        }));
    }
    return blobUrls.get(url);
  }

  // Resolves once the element points at a blob (or stays as it was when the fetch failed, so the
  // element reports its own error as before).
  function adopt(media) {
    var source = ownSource(media);
    if (!source) return null;
    var original = source.holder.getAttribute('src');
    return blobUrlFor(source.url).then(function (blobUrl) {
      if (source.holder.getAttribute('src') !== original) return;  // the page changed it meanwhile
      var rate = media.playbackRate;  // a new source resets the rate; keep what the page asked for
      source.holder.setAttribute('src', blobUrl);
      if (source.holder !== media) originalLoad.call(media);
      media.playbackRate = rate;
    }, function () {});
  }

  proto.play = function () {
    var media = this;
    var pending = adopt(media);
    return pending ? pending.then(function () { return originalPlay.call(media); }) : originalPlay.call(media);
  };
  proto.load = function () {
    var media = this;
    var pending = adopt(media);
    if (!pending) return originalLoad.call(media);
    pending.then(function () { originalLoad.call(media); });
  };
})();
)JS";

}  // namespace lexivo::shell
