// Animations made by script: element.animate(), getAnimations(), Animation, its effect and
// document.timeline. The native side keeps each animation's timing and applies its keyframes in
// the cascade (AnimationBindings.cpp); an Animation object reads its state from there and keeps
// its promises and events. The frame that changes an animation's state reports it
// (scriptAnimations), its promises settle, then its events go out with the CSS ones.
//
// While an animation may still act (pending, running, paused) it is held here, so that an
// animation nobody keeps still finishes and fires its events; after that only weakly, and the
// native side lets go of it once its object has gone and it no longer applies. An animation the
// native side let go of (past its bound on live animations) keeps its last state here and is
// made again when the page plays or seeks it.
var webAnimationsMade = null;
function webAnimations() { return webAnimationsMade || (webAnimationsMade = makeWebAnimations()); }
function makeWebAnimations() {
  var byId = new Map();   // id -> WeakRef of its Animation (or the Animation without WeakRef)
  var held = new Map();   // id -> Animation, while it may still act
  var playbackEvents = [];
  var registry = typeof FinalizationRegistry === 'function' ? new FinalizationRegistry(function (id) {
    var ref = byId.get(id);
    if (ref && (typeof ref.deref !== 'function' || ref.deref())) return;
    byId.delete(id);
    N.animationRelease(id);
  }) : null;
  function remember(anim) {
    byId.set(anim._id, typeof WeakRef === 'function' ? new WeakRef(anim) : anim);
    if (registry) registry.register(anim, anim._id);
  }
  function animationOf(id) {
    var ref = byId.get(id);
    return ref ? (typeof ref.deref === 'function' ? ref.deref() : ref) : null;
  }

  function typeError(message) { return new TypeError("Failed to execute 'animate' on 'Element': " + message); }
  function finiteTime(v, name) {
    var n = Number(v);
    if (!isFinite(n)) throw typeError("The provided double value for '" + name + "' is non-finite.");
    return n;
  }
  var DIRECTIONS = ['normal', 'reverse', 'alternate', 'alternate-reverse'];
  var FILLS = ['none', 'forwards', 'backwards', 'both', 'auto'];
  // The timing dictionary as the page gave it (getTiming answers it), checked as a browser
  // checks it.
  function timingFrom(options, base) {
    var t = base ? Object.assign({}, base) : { delay: 0, endDelay: 0, fill: 'auto', iterationStart: 0,
      iterations: 1, duration: 'auto', direction: 'normal', easing: 'linear' };
    if (typeof options === 'number' || (options !== undefined && options !== null && typeof options !== 'object')) {
      var d = Number(options);
      if (isNaN(d) || d < 0) throw typeError('duration must be non-negative or auto.');
      t.duration = d;
      return t;
    }
    if (!options) return t;
    if (options.delay !== undefined) t.delay = finiteTime(options.delay, 'delay');
    if (options.endDelay !== undefined) t.endDelay = finiteTime(options.endDelay, 'endDelay');
    if (options.duration !== undefined) {
      if (options.duration === 'auto') t.duration = 'auto';
      else if (typeof options.duration === 'string') throw typeError('duration must be non-negative or auto.');
      else {
        var duration = Number(options.duration);
        if (isNaN(duration) || duration < 0) throw typeError('duration must be non-negative or auto.');
        t.duration = duration;
      }
    }
    if (options.iterations !== undefined) {
      var n = Number(options.iterations);
      if (isNaN(n) || n < 0) throw typeError('iterationCount must be non-negative.');
      t.iterations = n;
    }
    if (options.iterationStart !== undefined) {
      var s = finiteTime(options.iterationStart, 'iterationStart');
      if (s < 0) throw typeError('iterationStart must be non-negative.');
      t.iterationStart = s;
    }
    if (options.direction !== undefined) {
      if (DIRECTIONS.indexOf(str(options.direction)) < 0)
        throw typeError("The provided value '" + str(options.direction) + "' is not a valid enum value of type PlaybackDirection.");
      t.direction = str(options.direction);
    }
    if (options.fill !== undefined) {
      if (FILLS.indexOf(str(options.fill)) < 0)
        throw typeError("The provided value '" + str(options.fill) + "' is not a valid enum value of type FillMode.");
      t.fill = str(options.fill);
    }
    if (options.easing !== undefined) t.easing = str(options.easing);
    return t;
  }
  function timingList(t) {
    return [t.delay, t.duration === 'auto' ? 0 : t.duration, t.iterations, t.direction,
            t.fill === 'auto' ? 'none' : t.fill, t.endDelay, t.iterationStart];
  }
  // 'backgroundColor' -> 'background-color'; names written with hyphens are not properties here.
  function cssName(name) {
    if (name === 'cssFloat') return 'float';
    if (name === 'cssOffset') return 'offset';
    if (name.indexOf('--') === 0) return name;
    if (name.indexOf('-') >= 0) return null;
    return name.replace(/[A-Z]/g, function (c) { return '-' + c.toLowerCase(); });
  }
  function valueText(v) { return typeof v === 'string' ? v : str(v); }
  var COMPOSITES = ['replace', 'add', 'accumulate', 'auto'];
  function checkComposite(c) {
    if (c !== undefined && c !== null && COMPOSITES.indexOf(str(c)) < 0)
      throw typeError("The provided value '" + str(c) + "' is not a valid enum value of type CompositeOperationOrAuto.");
  }
  function offsetOf(v) {
    if (v === undefined || v === null) return null;
    var o = Number(v);
    if (!isFinite(o)) throw typeError('Non numeric offset provided');
    if (o < 0 || o > 1) throw typeError('Offsets must be null or in the range [0,1].');
    return o;
  }
  // The keyframes as a list of {offset, easing, properties: [name, value, ...]}: from a list
  // of keyframe objects, or from one object of properties each with its list of values.
  var MAX_KEYFRAMES = 8192;
  function keyframesFrom(input) {
    var frames = [];
    if (input === null || input === undefined) return frames;
    if (typeof input !== 'object') throw typeError('parameter 1 is not of type \'object\'.');
    if (typeof input[Symbol.iterator] === 'function') {
      var list = Array.from(input);
      var last = 0;
      for (var i = 0; i < list.length && frames.length < MAX_KEYFRAMES; i++) {
        var k = list[i];
        if (k === null || k === undefined) k = {};
        if (typeof k !== 'object') throw typeError('Keyframes must be objects.');
        var f = { offset: offsetOf(k.offset), easing: k.easing === undefined ? 'linear' : str(k.easing), properties: [] };
        checkComposite(k.composite);
        if (f.offset !== null) {
          if (f.offset < last) throw typeError('Offsets must be monotonically non-decreasing.');
          last = f.offset;
        }
        Object.keys(k).forEach(function (name) {
          if (name === 'offset' || name === 'easing' || name === 'composite') return;
          var css = cssName(name);
          if (css) f.properties.push(css, valueText(k[name]));
        });
        frames.push(f);
      }
      return frames;
    }
    // Property-indexed: each property's values spaced out evenly, merged by offset.
    var byOffset = new Map();
    Object.keys(input).forEach(function (name) {
      if (name === 'offset' || name === 'easing' || name === 'composite') return;
      var css = cssName(name);
      if (!css) return;
      var values = Array.isArray(input[name]) ? input[name].slice(0, MAX_KEYFRAMES) : [input[name]];
      for (var i = 0; i < values.length; i++) {
        var offset = values.length === 1 ? 1 : i / (values.length - 1);
        var frame = byOffset.get(offset);
        if (!frame) byOffset.set(offset, frame = { offset: offset, easing: 'linear', properties: [] });
        frame.properties.push(css, valueText(values[i]));
      }
    });
    frames = Array.from(byOffset.values()).sort(function (a, b) { return a.offset - b.offset; });
    if (input.offset !== undefined) {
      var offsets = Array.isArray(input.offset) ? input.offset : [input.offset];
      for (var j = 0; j < offsets.length && j < frames.length; j++) {
        var given = offsetOf(offsets[j]);
        if (given !== null) frames[j].offset = given;
      }
      for (var m = 1; m < frames.length; m++)
        if (frames[m].offset < frames[m - 1].offset) throw typeError('Offsets must be monotonically non-decreasing.');
    }
    if (input.easing !== undefined) {
      var easings = Array.isArray(input.easing) ? input.easing : [input.easing];
      if (easings.length) for (var e = 0; e < frames.length; e++) frames[e].easing = str(easings[e % easings.length]);
    }
    checkComposite(Array.isArray(input.composite) ? input.composite[0] : input.composite);
    return frames;
  }
  function flatten(frames) {
    var out = [];
    frames.forEach(function (f) {
      out.push(f.offset, f.easing === 'linear' ? '' : f.easing, f.properties.length / 2);
      for (var i = 0; i < f.properties.length; i++) out.push(f.properties[i]);
    });
    return out;
  }

  function abortError() { return domException('AbortError', 'The user aborted a request.'); }
  function deferred() {
    var d = {};
    d.promise = new Promise(function (resolve, reject) { d.resolve = resolve; d.reject = reject; });
    return d;
  }
  function settled(value) {
    var d = deferred();
    d.resolve(value);
    d.done = true;
    return d;
  }

  // An event is queued only for an animation that listens for it then (a handler set later
  // does not hear it), as a browser queues it.
  function heard(anim, type) {
    var list = anim._listeners && anim._listeners[type];
    return !!(list && list.length);
  }
  function AnimationPlaybackEvent(type, init) {
    Event.call(this, type, init);
    this.currentTime = init && init.currentTime !== undefined ? init.currentTime : null;
    this.timelineTime = init && init.timelineTime !== undefined ? init.timelineTime : null;
  }
  AnimationPlaybackEvent.prototype = Object.create(Event.prototype);

  function DocumentTimeline() {}
  Object.defineProperty(DocumentTimeline.prototype, 'currentTime', { get: function () { return N.timelineTime(); } });
  var documentTimeline = new DocumentTimeline();

  function KeyframeEffect(anim, target) { this._anim = anim; this.target = target; }
  KeyframeEffect.prototype.getTiming = function () {
    var t = this._anim._timing;
    return { delay: t.delay, endDelay: t.endDelay, fill: t.fill, iterationStart: t.iterationStart,
             iterations: t.iterations, duration: t.duration, direction: t.direction, easing: t.easing };
  };
  KeyframeEffect.prototype.getComputedTiming = function () {
    var out = this.getTiming(), s = this._anim._read();
    if (out.fill === 'auto') out.fill = 'none';
    if (out.duration === 'auto') out.duration = 0;
    out.activeDuration = s[12];
    out.endTime = s[13];
    out.localTime = s[1];
    out.progress = s[10];
    out.currentIteration = s[11];
    return out;
  };
  KeyframeEffect.prototype.updateTiming = function (options) {
    var anim = this._anim;
    var t = timingFrom(options === undefined ? {} : options, anim._timing);
    if (typeof options !== 'object' && options !== undefined) throw new TypeError("Failed to execute 'updateTiming' on 'AnimationEffect': parameter 1 is not of type 'OptionalEffectTiming'.");
    anim._revive();
    if (!N.animationTiming(anim._id, timingList(t), t.easing))
      throw new TypeError("Failed to execute 'updateTiming' on 'AnimationEffect': '" + t.easing + "' is not a valid value for easing");
    anim._timing = t;
    anim._sync();
  };
  Object.defineProperty(KeyframeEffect.prototype, 'composite', { get: function () { return 'replace'; } });

  function Animation(el, frames, timing, id) {
    this._el = el; this._frames = frames; this._timing = timing;
    this._id = id;
    this._state = null;
    this._seen = [0, 0, 0];
    this._ready = settled(this);
    this._finished = deferred();
    this._wasReplaced = false;
    this.id = '';
    this.effect = new KeyframeEffect(this, el);
  }
  for (var eventKey in EventTarget) Animation.prototype[eventKey] = EventTarget[eventKey];
  defineHandlers(Animation.prototype, ['onfinish', 'oncancel', 'onremove']);
  // Its state now: [play state, current time, start time, rate, pending, replaced, finishes,
  // readies, cancels, phase, progress, iteration, active duration, end time, timeline time].
  Animation.prototype._read = function () {
    var s = this._id ? N.animationState(this._id) : undefined;
    if (s) this._state = s;
    return this._state || ['idle', null, null, 1, false, false, 0, 0, 0, 'idle', null, null, 0, 0, 0];
  };
  // Made again on the native side when it was let go of.
  Animation.prototype._revive = function () {
    if (this._id && N.animationState(this._id)) return;
    var last = this._read();
    var id = N.animate(this._el._id, flatten(this._frames), timingList(this._timing), this._timing.easing);
    if (!id) return;
    byId.delete(this._id);
    this._id = id;
    remember(this);
    N.animationOp(id, 'playbackRate', last[3]);
    N.animationOp(id, 'restore', last[1] === null ? NaN : last[1]);
    var s = N.animationState(id);
    this._seen = [s[6], s[7], s[8]];
    this._state = s;
  };
  // The page hears what changed since it last looked: promises settle, events wait for the
  // frame (the change asked for one).
  Animation.prototype._sync = function () {
    var s = this._read(), seen = this._seen;
    var finishes = s[6], readies = s[7], cancels = s[8];
    if (cancels > seen[2]) {
      if (this._ready && !this._ready.done) {
        this._ready.promise.catch(function () {});
        this._ready.reject(abortError());
        this._ready = settled(this);
      }
      if (!this._finished.done) {
        this._finished.promise.catch(function () {});
        this._finished.reject(abortError());
      }
      this._finished = deferred();
      if (heard(this, 'cancel')) playbackEvents.push([this, 'cancel', null, s[14]]);
    }
    if (s[4] && this._ready.done) this._ready = deferred();
    if (!s[4] && !this._ready.done && readies > seen[1]) { this._ready.done = true; this._ready.resolve(this); }
    if (finishes > seen[0] && s[0] === 'finished') {
      if (!this._finished.done) { this._finished.done = true; this._finished.resolve(this); }
      if (heard(this, 'finish')) playbackEvents.push([this, 'finish', s[1], s[14]]);
    } else if (s[0] !== 'finished' && this._finished.done) {
      this._finished = deferred();
    }
    if (s[5] && !this._wasReplaced) {
      if (heard(this, 'remove')) playbackEvents.push([this, 'remove', s[1], s[14]]);
    }
    this._wasReplaced = s[5];
    this._seen = [finishes, readies, cancels];
    if (s[4] || s[0] === 'running' || s[0] === 'paused') held.set(this._id, this);
    else held.delete(this._id);
  };
  Animation.prototype._op = function (op, value, name) {
    if (op !== 'cancel') this._revive();
    if (!N.animationOp(this._id, op, value === undefined ? 0 : value))
      throw domException('InvalidStateError', "Failed to execute '" + name + "' on 'Animation': Cannot " + name + ' an animation with an infinite target effect end.');
    this._sync();
  };
  Animation.prototype.play = function () { this._op('play', 0, 'play'); };
  Animation.prototype.pause = function () { this._op('pause', 0, 'pause'); };
  Animation.prototype.finish = function () { this._op('finish', 0, 'finish'); };
  Animation.prototype.cancel = function () { this._op('cancel', 0, 'cancel'); };
  Animation.prototype.reverse = function () { this._op('reverse', 0, 'reverse'); };
  function setTime(anim, op, v, name) {
    if (v === null || v === undefined) {
      if (op === 'currentTime') {
        if (anim._read()[1] !== null) throw new TypeError("Failed to set the 'currentTime' property on 'Animation': currentTime may not be changed from resolved to unresolved");
        return;
      }
      anim._op('startTime', NaN, name);
      return;
    }
    var n = Number(v);
    if (!isFinite(n)) throw new TypeError("Failed to set the '" + op + "' property on 'Animation': The provided double value is non-finite.");
    anim._op(op, n, name);
  }
  Object.defineProperties(Animation.prototype, {
    currentTime: { get: function () { return this._read()[1]; },
                   set: function (v) { setTime(this, 'currentTime', v, 'currentTime'); } },
    startTime: { get: function () { return this._read()[2]; },
                 set: function (v) { setTime(this, 'startTime', v, 'startTime'); } },
    playbackRate: { get: function () { return this._read()[3]; },
                    set: function (v) {
                      var n = Number(v);
                      if (!isFinite(n)) throw new TypeError("Failed to set the 'playbackRate' property on 'Animation': The provided double value is non-finite.");
                      this._op('playbackRate', n, 'playbackRate');
                    } },
    playState: { get: function () { return this._read()[0]; } },
    pending: { get: function () { return !!this._read()[4]; } },
    replaceState: { get: function () { return this._read()[5] ? 'removed' : 'active'; } },
    ready: { get: function () { return this._ready.promise; } },
    finished: { get: function () { return this._finished.promise; } },
    timeline: { get: function () { return documentTimeline; } }
  });

  // What CSS made (listed by getAnimations): its name or property and where it stands.
  function CSSAnimation(name, el, paused, time) {
    this.animationName = name; this.effect = { target: el }; this.id = '';
    this.playState = paused ? 'paused' : 'running'; this.currentTime = time; this.pending = false;
    this.playbackRate = 1; this.timeline = documentTimeline;
  }
  function CSSTransition(name, el, time) {
    this.transitionProperty = name; this.effect = { target: el }; this.id = '';
    this.playState = 'running'; this.currentTime = time; this.pending = false;
    this.playbackRate = 1; this.timeline = documentTimeline;
  }
  ownConstructors([AnimationPlaybackEvent, DocumentTimeline, KeyframeEffect, Animation, CSSAnimation, CSSTransition]);

  function animate(el, keyframes, options) {
    var frames = keyframesFrom(keyframes);
    var timing = timingFrom(options);
    var id = N.animate(el._id, flatten(frames), timingList(timing), timing.easing);
    if (id === null) throw typeError("'" + timing.easing + "' is not a valid value for easing");
    var anim = new Animation(el, frames, timing, id || 0);
    if (options && typeof options === 'object' && options.id !== undefined) anim.id = str(options.id);
    if (id) { remember(anim); anim._sync(); }
    else N.log('error', 'animate: too many animations on this page; this one does not run');
    return anim;
  }
  function listed(element) {
    var list = N.animationsOf(element ? element._id : 0) || [], out = [];
    for (var i = 0; i + 5 < list.length; i += 6) {
      var el = nodeById(list[i + 1]);
      if (!el || !el.isConnected) continue;
      if (list[i] === 0) { out.push(new CSSTransition(list[i + 2], el, list[i + 5])); continue; }
      if (list[i] === 1) { out.push(new CSSAnimation(list[i + 2], el, list[i + 4], list[i + 5])); continue; }
      var anim = animationOf(list[i + 3]);
      if (!anim) {
        // Its object has gone; a new one stands for it.
        anim = new Animation(el, [], timingFrom(undefined), list[i + 3]);
        remember(anim);
        var s = anim._read();
        anim._seen = [s[6], s[7], s[8]];
      }
      out.push(anim);
    }
    return out;
  }
  // A frame reports the animations whose state changed.
  function changed(ids) {
    for (var i = 0; i < ids.length; i++) {
      var anim = animationOf(ids[i]);
      if (anim) anim._sync();
    }
  }
  function dispatch() {
    var list = playbackEvents;
    playbackEvents = [];
    for (var i = 0; i < list.length; i++) {
      var e = list[i];
      fire(e[0], new AnimationPlaybackEvent(e[1], { currentTime: e[2], timelineTime: e[3] }));
    }
  }
  return { animate: animate, listed: listed, changed: changed, dispatch: dispatch, timeline: documentTimeline,
           Animation: Animation, KeyframeEffect: KeyframeEffect, AnimationPlaybackEvent: AnimationPlaybackEvent,
           DocumentTimeline: DocumentTimeline, CSSAnimation: CSSAnimation, CSSTransition: CSSTransition };
}
Element.prototype.animate = function (keyframes, options) { return webAnimations().animate(this, keyframes, options); };
Element.prototype.getAnimations = function () { return webAnimations().listed(this); };
lazyGlobals(['Animation', 'KeyframeEffect', 'AnimationPlaybackEvent', 'DocumentTimeline', 'CSSAnimation',
             'CSSTransition'], function (name) { return webAnimations()[name]; });
Document.prototype.getAnimations = function () { return webAnimations().listed(null); };
Object.defineProperty(Document.prototype, 'timeline', { get: function () { return webAnimations().timeline; }, configurable: true });
