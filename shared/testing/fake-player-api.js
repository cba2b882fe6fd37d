// A stand-in for the video platform's iframe player API, for tests on loopback.
// Same surface: the global YT.Player constructor, the ready callback, the events,
// the methods and the state codes. Video ids beginning "err" followed by a code
// fail with that code; with window.fakePlayerBlocksSound set, playing unmuted does
// not start (as the engine's autoplay rule does).
(function () {
  'use strict';
  var DURATION = 300;
  function Player(el, opts) {
    var self = this;
    this.opts = opts || {};
    this.events = this.opts.events || {};
    this.videoId = this.opts.videoId || '';
    this.state = -1;
    this.muted = false;
    this.position = 0;
    this.since = 0;
    this.calls = [];
    this.el = document.createElement('div');
    this.el.setAttribute('data-fake-player', this.videoId);
    el.appendChild(this.el);
    Player.instances.push(this);
    setTimeout(function () {
      if (self.destroyed) return;
      var m = /^err(\d+)/.exec(self.videoId);
      if (m) return self.fire('onError', Number(m[1]));
      self.fire('onReady');
    }, Player.readyDelay);
  }
  Player.instances = [];
  Player.readyDelay = 20;
  Player.prototype.fire = function (name, data) {
    var f = this.events[name];
    if (typeof f === 'function') f({ target: this, data: data });
  };
  Player.prototype.now = function () {
    return this.state === 1 ? this.position + (Date.now() - this.since) / 1000 : this.position;
  };
  Player.prototype.setState = function (s) {
    this.position = this.now();
    this.since = Date.now();
    this.state = s;
    this.fire('onStateChange', s);
  };
  Player.prototype.loadVideoById = function (id, start) {
    this.calls.push(['loadVideoById', id, start]);
    this.videoId = id;
    this.position = Number(start) || 0;
    this.setState(1);
  };
  Player.prototype.seekTo = function (t) {
    this.calls.push(['seekTo', t]);
    this.position = Math.max(0, Math.min(DURATION, Number(t) || 0));
    this.since = Date.now();
  };
  Player.prototype.playVideo = function () {
    this.calls.push(['playVideo']);
    if (window.fakePlayerBlocksSound && !this.muted) return;
    this.setState(1);
  };
  Player.prototype.pauseVideo = function () {
    this.calls.push(['pauseVideo']);
    this.setState(2);
  };
  Player.prototype.stopVideo = function () {
    this.calls.push(['stopVideo']);
    this.setState(5);
  };
  Player.prototype.mute = function () {
    this.calls.push(['mute']);
    this.muted = true;
  };
  Player.prototype.unMute = function () {
    this.muted = false;
  };
  Player.prototype.isMuted = function () {
    return this.muted;
  };
  Player.prototype.getCurrentTime = function () {
    return this.now();
  };
  Player.prototype.getDuration = function () {
    return this.state === -1 ? 0 : DURATION;
  };
  Player.prototype.getPlayerState = function () {
    return this.state;
  };
  Player.prototype.destroy = function () {
    this.destroyed = true;
    this.el.remove();
  };
  window.YT = {
    Player: Player,
    PlayerState: { UNSTARTED: -1, ENDED: 0, PLAYING: 1, PAUSED: 2, BUFFERING: 3, CUED: 5 },
  };
  if (typeof window.onYouTubeIframeAPIReady === 'function') window.onYouTubeIframeAPIReady();
})();
