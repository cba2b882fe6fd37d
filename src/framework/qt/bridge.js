// Page side of the shell bridge, run at document creation in the main world.
(function () {
  'use strict';
  if (window.__QORVEL_IPC__) return;

  var bridge = null;
  var queue = [];
  var pending = new Map();
  var handlers = new Map();
  var nextId = 1;
  var broken = null;

  function send(fn) {
    if (bridge) fn(bridge);
    else queue.push(fn);
  }

  function toBase64(bytes) {
    var s = '';
    for (var i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }

  function invoke(name, args) {
    return new Promise(function (resolve, reject) {
      if (broken) {
        reject(broken);
        return;
      }
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      var raw = false;
      var body;
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        raw = true;
        var view = args instanceof ArrayBuffer ? new Uint8Array(args) : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        body = toBase64(view);
      } else {
        try {
          body = JSON.stringify(args === undefined ? {} : args);
        } catch (e) {
          pending.delete(id);
          reject(String(e));
          return;
        }
      }
      send(function (b) {
        b.invoke(id, String(name), body, raw);
      });
    });
  }

  function listen(event, handler) {
    var hid = nextId++;
    handlers.set(hid, { event: String(event), handler: handler });
    return invoke('plugin:event|listen', { event: String(event), handler: hid }).then(
      function () {
        return function unlisten() {
          if (!handlers.delete(hid)) return;
          invoke('plugin:event|unlisten', { event: String(event), eventId: hid }).catch(function () {});
        };
      },
      function (e) {
        handlers.delete(hid);
        throw e;
      },
    );
  }

  function connect(channel) {
    var b = channel.objects.qorvel;
    b.documentStarted();
    b.replied.connect(function (id, ok, json) {
      var p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      var value;
      try {
        value = JSON.parse(json);
      } catch (e) {
        p.reject('invalid reply: ' + e);
        return;
      }
      if (ok) p.resolve(value);
      else p.reject(value);
    });
    // A large reply: its JSON text is read from the shell once and parsed by
    // the engine itself.
    b.repliedBody.connect(function (id, ok, url) {
      var p = pending.get(id);
      if (!p) return;
      pending.delete(id);
      var x = new XMLHttpRequest();
      x.open('GET', url);
      x.responseType = 'json';
      x.onload = function () {
        if (x.status !== 200 || x.response === null) {
          p.reject('invalid reply: status ' + x.status);
          return;
        }
        if (ok) p.resolve(x.response);
        else p.reject(x.response);
      };
      x.onerror = function () {
        p.reject('invalid reply: the reply could not be read');
      };
      x.send();
    });
    b.delivered.connect(function (name, hid, json) {
      var h = handlers.get(hid);
      if (!h || h.event !== name) return;
      var payload = null;
      try {
        payload = JSON.parse(json);
      } catch (e) {}
      try {
        h.handler({ event: name, id: hid, payload: payload });
      } catch (e) {
        console.error(e);
      }
    });
    bridge = b;
    // The interface language, for the shell's own dialogs.
    var root = document.documentElement;
    var reportLanguage = function () {
      b.setLanguage(String(root.lang || ''));
    };
    reportLanguage();
    new MutationObserver(reportLanguage).observe(root, { attributes: true, attributeFilter: ['lang'] });
    var q = queue;
    queue = [];
    q.forEach(function (fn) {
      fn(b);
    });
  }

  // The engine installs its transport object a moment after document creation.
  (function waitForTransport(tries) {
    if (typeof qt !== 'undefined' && qt.webChannelTransport) {
      new QWebChannel(qt.webChannelTransport, connect);
    } else if (tries > 0) {
      setTimeout(function () {
        waitForTransport(tries - 1);
      }, 5);
    } else {
      broken = 'the shell bridge is not available';
      queue = [];
      pending.forEach(function (p) {
        p.reject(broken);
      });
      pending.clear();
    }
  })(2000);

  // Drag regions: a press starts a system move, a double click toggles maximise.
  function inDragRegion(target) {
    for (var el = target; el && el.nodeType === 1; el = el.parentElement) {
      if (el.hasAttribute('data-qorvel-no-drag')) return false;
      var tag = el.tagName;
      if (tag === 'BUTTON' || tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || tag === 'A') return false;
      if (el.hasAttribute('data-qorvel-drag-region')) return true;
    }
    return false;
  }
  // The system move starts once the pointer travels, so a plain click or a
  // double click never hands the pointer to the window manager.
  var press = null;
  document.addEventListener(
    'mousedown',
    function (e) {
      if (e.button !== 0 || !inDragRegion(e.target)) return;
      e.preventDefault();
      if (e.detail >= 2) {
        press = null;
        invoke('plugin:window|internal_toggle_maximize', {}).catch(function () {});
        return;
      }
      press = { x: e.screenX, y: e.screenY };
    },
    true,
  );
  document.addEventListener(
    'mousemove',
    function (e) {
      if (!press) return;
      if (!(e.buttons & 1)) {
        press = null;
        return;
      }
      if (Math.abs(e.screenX - press.x) + Math.abs(e.screenY - press.y) < 3) return;
      press = null;
      invoke('plugin:window|start_dragging', {}).catch(function () {});
    },
    true,
  );
  document.addEventListener(
    'mouseup',
    function () {
      press = null;
    },
    true,
  );

  Object.defineProperty(window, '__QORVEL_IPC__', {
    value: Object.freeze({ invoke: invoke, listen: listen }),
    writable: false,
    configurable: false,
  });
})();
