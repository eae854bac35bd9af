// The ad server's MRAID 2.0 implementation: the `mraid` object an ad page gets by including
// "mraid.js", which the ad SDK answers with this script for the ad view that asked. The server
// serves it three times, as the banner, expanded-banner and interstitial scripts, with the
// placement type and the state the script starts from filled in.
//
// What the page calls becomes a message to the SDK (an "hmsg://" navigation); what the SDK
// reports arrives through HSDK_ReceiveMessage(name, payload) and becomes MRAID state and
// events ("ready", "error", "stateChange", "viewableChange", "sizeChange").
(function () {
    if (window.mraid && window.mraid.getVersion) return;  // included twice

    var PLACEMENT = '{placementType}';
    var STATES = ['loading', 'default', 'expanded', 'resized', 'hidden'];
    var EVENTS = ['ready', 'error', 'stateChange', 'viewableChange', 'sizeChange'];
    var FEATURES = ['sms', 'tel', 'calendar', 'storePicture', 'inlineVideo'];

    var state = 'loading';
    var viewable = false;
    var listeners = {};
    var features = {};
    var screenSize = {width: 0, height: 0};
    var maxSize = {width: 0, height: 0};
    var currentPosition = {x: 0, y: 0, width: 0, height: 0};
    // The place as the SDK reports it, in the screen's coordinates; and, while the SDK shows the
    // ad turned a quarter turn against the screen (the orientation it forced), the screen's
    // width as reported (0 otherwise).
    var reportedPosition = {x: 0, y: 0, width: 0, height: 0};
    var turnedScreenWidth = 0;
    // While the ad moves between its states at its own call ("expand" or "close" of an expanded
    // or resized ad), the SDK reports it unseen as the screens change; those reports are held,
    // and only the last counts, told just before the move ends (its new state, or its error).
    var moving = '';
    var heldViewable = null;
    var defaultPosition = {x: 0, y: 0, width: 0, height: 0};
    var defaultPositionReceived = false;
    var expandProperties = {width: -1, height: -1, useCustomClose: false, isModal: true};
    var resizeProperties = null;
    var orientationProperties = {allowOrientationChange: true, forceOrientation: 'none'};
    var customClose = false;

    function send(name, parameters) {
        var query = [];
        for (var key in parameters || {})
            if (parameters[key] !== undefined && parameters[key] !== null)
                query.push(encodeURIComponent(key) + '=' + encodeURIComponent(String(parameters[key])));
        window.location.href = 'hmsg://mraid/' + name + (query.length ? '?' + query.join('&') : '');
    }

    function fire(event) {
        var args = Array.prototype.slice.call(arguments, 1);
        var list = (listeners[event] || []).slice();
        for (var i = 0; i < list.length; i++) {
            try {
                list[i].apply(window, args);
            } catch (e) {
                if (window.console) console.log('mraid listener failed: ' + e);
            }
        }
    }

    // Errors reach the listeners after the failing call has returned, so a listener that
    // tries again does not recurse.
    function error(message, action) {
        setTimeout(function () { fire('error', message, action); }, 0);
    }

    function setViewable(now) {
        if (now === viewable) return;
        viewable = now;
        fire('viewableChange', viewable);
    }

    function beginMoving(action) {
        moving = action;
        heldViewable = null;
    }

    function endMoving() {
        if (!moving) return;
        moving = '';
        if (heldViewable !== null && state !== 'hidden') setViewable(heldViewable);
        heldViewable = null;
    }

    // The ad's place as the ad sees it: turned with the ad when the SDK turned it (a quarter
    // turn clockwise, the screen's top edge becoming the ad's right edge).
    function showPosition() {
        var p = reportedPosition;
        var next = turnedScreenWidth
            ? {x: p.y, y: turnedScreenWidth - p.x - p.width, width: p.height, height: p.width}
            : copy(p);
        var changed = next.width !== currentPosition.width || next.height !== currentPosition.height;
        currentPosition = next;
        // Without a slot frame of its own (a full-screen ad) the default position is where
        // the ad sits in its default state.
        if (!defaultPositionReceived && (state === 'loading' || state === 'default'))
            defaultPosition = copy(currentPosition);
        if (changed) fire('sizeChange', currentPosition.width, currentPosition.height);
    }

    function setState(next) {
        if (STATES.indexOf(next) < 0 || next === state) return;
        // A hidden ad cannot be seen: its listeners hear that before the state.
        if (next === 'hidden') setViewable(false);
        state = next;
        fire('stateChange', state);
    }

    var CLOSE_POSITIONS = ['top-left', 'top-right', 'center', 'bottom-left', 'bottom-right',
                           'top-center', 'bottom-center'];

    // The 50 x 50 close area of a frame at one of the seven places.
    function closeArea(frame, position) {
        var x = frame.x, y = frame.y;
        if (position.indexOf('right') >= 0) x = frame.x + frame.width - 50;
        else if (position === 'center' || position.indexOf('center') >= 0) x = frame.x + (frame.width - 50) / 2;
        if (position.indexOf('bottom') === 0) y = frame.y + frame.height - 50;
        else if (position === 'center') y = frame.y + (frame.height - 50) / 2;
        return {x: x, y: y, width: 50, height: 50};
    }

    // The orientation code of an expansion: "p", "l", or none (any).
    function orientationCode() {
        if (orientationProperties.forceOrientation === 'portrait') return 'p';
        if (orientationProperties.forceOrientation === 'landscape') return 'l';
        return orientationProperties.allowOrientationChange ? undefined : 'c';
    }

    function copy(object) {
        var result = {};
        for (var key in object) result[key] = object[key];
        return result;
    }

    function number(value) {
        var n = Number(value);
        return isFinite(n) ? n : 0;
    }

    var mraid = {
        getVersion: function () { return '2.0'; },
        addEventListener: function (event, listener) {
            if (EVENTS.indexOf(event) < 0 || typeof listener !== 'function') {
                error('Unknown event or listener: ' + event, 'addEventListener');
                return;
            }
            (listeners[event] = listeners[event] || []).push(listener);
        },
        removeEventListener: function (event, listener) {
            if (EVENTS.indexOf(event) < 0) {
                error('Unknown event: ' + event, 'removeEventListener');
                return;
            }
            if (listener === undefined) {
                delete listeners[event];
                return;
            }
            var list = listeners[event] || [];
            var at = list.indexOf(listener);
            if (at < 0) {
                error('The listener is not registered.', 'removeEventListener');
                return;
            }
            list.splice(at, 1);
        },
        getState: function () { return state; },
        getPlacementType: function () { return PLACEMENT; },
        isViewable: function () { return viewable; },
        open: function (url) {
            if (!url) { error('open needs a URL.', 'open'); return; }
            // Web pages open in the browser; tel:, sms: and other schemes in their application.
            var web = /^https?:/i.test(String(url));
            send('open', {a: web ? 'browser' : 'app', u: url});
        },
        close: function () {
            if (state === 'hidden') return;
            if (state === 'expanded' || state === 'resized') {
                beginMoving('close');
                send('close', {});
                return;
            }
            // A banner in its default state is hidden; an interstitial closes.
            if (PLACEMENT === 'inline') setState('hidden');
            send('close', {});
        },
        useCustomClose: function (use) {
            customClose = !!use;
            expandProperties.useCustomClose = customClose;
            send('customClose', {custom_close: customClose ? '1' : '0'});
        },
        expand: function (url) {
            if (PLACEMENT !== 'inline' || state !== 'default' && state !== 'resized') {
                error('expand is not possible in state ' + state + '.', 'expand');
                return;
            }
            var parameters = {custom_close: expandProperties.useCustomClose ? '1' : '0',
                              o: orientationCode()};
            if (url) {
                parameters.a = 'webapp';
                parameters.u = url;
            } else {
                parameters.a = 'expand';
            }
            beginMoving('expand');
            send('open', parameters);
        },
        getExpandProperties: function () { return copy(expandProperties); },
        setExpandProperties: function (properties) {
            if (!properties) return;
            if ('width' in properties) expandProperties.width = number(properties.width);
            if ('height' in properties) expandProperties.height = number(properties.height);
            if ('useCustomClose' in properties) expandProperties.useCustomClose = !!properties.useCustomClose;
            expandProperties.isModal = true;
        },
        resize: function () {
            if (PLACEMENT !== 'inline') {
                error('An interstitial cannot be resized.', 'resize');
                return;
            }
            if (state === 'expanded') {
                error('An expanded ad cannot be resized.', 'resize');
                return;
            }
            if (!resizeProperties) {
                error('setResizeProperties must be called before resize.', 'resize');
                return;
            }
            send('mraid', {a: 'resize', width: resizeProperties.width, height: resizeProperties.height,
                           offsetX: resizeProperties.offsetX, offsetY: resizeProperties.offsetY,
                           customClosePosition: resizeProperties.customClosePosition,
                           allowOffscreen: resizeProperties.allowOffscreen ? 'true' : 'false'});
        },
        getResizeProperties: function () { return resizeProperties ? copy(resizeProperties) : null; },
        setResizeProperties: function (properties) {
            var required = ['width', 'height', 'offsetX', 'offsetY'];
            for (var i = 0; i < required.length; i++) {
                if (!properties || properties[required[i]] === undefined ||
                    properties[required[i]] === null || !isFinite(Number(properties[required[i]]))) {
                    error('Resize properties need width, height, offsetX and offsetY.', 'setResizeProperties');
                    return;
                }
            }
            var next = {
                width: number(properties.width),
                height: number(properties.height),
                offsetX: number(properties.offsetX),
                offsetY: number(properties.offsetY),
                customClosePosition: properties.customClosePosition || 'top-right',
                allowOffscreen: properties.allowOffscreen === undefined ? true : !!properties.allowOffscreen
            };
            if (next.width < 50 || next.height < 50) {
                error('Resize properties need a width and a height of at least 50.', 'setResizeProperties');
                return;
            }
            if (CLOSE_POSITIONS.indexOf(next.customClosePosition) < 0) {
                error('customClosePosition must be one of ' + CLOSE_POSITIONS.join(', ') + '.',
                      'setResizeProperties');
                return;
            }
            if (!next.allowOffscreen && (next.width > maxSize.width || next.height > maxSize.height)) {
                error('Resize properties are larger than the maximum size (' + maxSize.width + ' x ' +
                      maxSize.height + ').', 'setResizeProperties');
                return;
            }
            if (next.allowOffscreen) {
                var frame = {x: currentPosition.x + next.offsetX, y: currentPosition.y + next.offsetY,
                             width: next.width, height: next.height};
                var close = closeArea(frame, next.customClosePosition);
                if (close.x < 0 || close.y < 0 || close.x + 50 > maxSize.width ||
                    close.y + 50 > maxSize.height) {
                    error('The close area would be off screen.', 'setResizeProperties');
                    return;
                }
            }
            resizeProperties = next;
        },
        getOrientationProperties: function () { return copy(orientationProperties); },
        setOrientationProperties: function (properties) {
            if (!properties) return;
            if ('allowOrientationChange' in properties)
                orientationProperties.allowOrientationChange = !!properties.allowOrientationChange;
            if ('forceOrientation' in properties) {
                var force = properties.forceOrientation;
                if (force !== 'portrait' && force !== 'landscape' && force !== 'none') {
                    error('forceOrientation must be portrait, landscape or none.', 'setOrientationProperties');
                    return;
                }
                orientationProperties.forceOrientation = force;
            }
            send('mraid', {a: 'setOrientationProperties',
                           allowOrientationChange: orientationProperties.allowOrientationChange ? 'true' : 'false',
                           forceOrientation: orientationProperties.forceOrientation});
        },
        getCurrentPosition: function () { return copy(currentPosition); },
        getDefaultPosition: function () { return copy(defaultPosition); },
        getMaxSize: function () { return copy(maxSize); },
        getScreenSize: function () { return copy(screenSize); },
        supports: function (feature) { return FEATURES.indexOf(feature) >= 0 && !!features[feature]; },
        storePicture: function (url) {
            if (!features.storePicture) { error('Storing pictures is not supported.', 'storePicture'); return; }
            if (!url) { error('storePicture needs a URL.', 'storePicture'); return; }
            send('mraid', {a: 'storePicture', iurl: url});
        },
        createCalendarEvent: function (parameters) {
            if (!features.calendar) { error('Calendar events are not supported.', 'createCalendarEvent'); return; }
            if (!parameters || typeof parameters !== 'object') {
                error('createCalendarEvent needs the event\'s properties.', 'createCalendarEvent');
                return;
            }
            var message = {a: 'createCalendarEvent'};
            // Nested values (a recurrence, a reminder) travel as JSON.
            for (var key in parameters) {
                var value = parameters[key];
                message[key] = value !== null && typeof value === 'object' ? JSON.stringify(value) : value;
            }
            send('mraid', message);
        },
        playVideo: function (url) {
            if (!url) { error('playVideo needs a URL.', 'playVideo'); return; }
            send('open', {a: 'video', u: url});
        }
    };
    window.mraid = mraid;

    // The SDK's reports.
    var previous = window.HSDK_ReceiveMessage;
    window.HSDK_ReceiveMessage = function (name, payload) {
        payload = payload || {};
        switch (name) {
        case 'onReadyEventReceived':
            if (state === 'loading') {
                state = '{initialState}';
                fire('stateChange', state);
                fire('ready');
            }
            break;
        case 'onScreenInfoChanged':
            screenSize = {width: number(payload.width), height: number(payload.height)};
            maxSize = {width: number(payload.maxSizeWidth), height: number(payload.maxSizeHeight)};
            // An ad the SDK shows turned to the orientation it forced sees its screen that way.
            var wide = screenSize.width > screenSize.height;
            var turned = payload.forcedOrientation === 'l' && !wide ||
                         payload.forcedOrientation === 'p' && wide;
            if (turned) {
                screenSize = {width: screenSize.height, height: screenSize.width};
                maxSize = {width: maxSize.height, height: maxSize.width};
            }
            // Its place turns with it.
            var across = turned ? number(payload.width) : 0;
            if (across !== turnedScreenWidth) {
                turnedScreenWidth = across;
                showPosition();
            }
            break;
        case 'onDeviceFeaturesReceived':
            for (var i = 0; i < FEATURES.length; i++) features[FEATURES[i]] = !!payload[FEATURES[i]];
            break;
        case 'onSizeChanged':
            // A resize report carries the size alone: the ad keeps its place.
            reportedPosition = {x: 'x' in payload ? number(payload.x) : reportedPosition.x,
                                y: 'y' in payload ? number(payload.y) : reportedPosition.y,
                                width: number(payload.width), height: number(payload.height)};
            showPosition();
            break;
        case 'onDefaultPositionReceived':
            defaultPosition = {x: number(payload.x), y: number(payload.y),
                               width: number(payload.width), height: number(payload.height)};
            defaultPositionReceived = true;
            break;
        case 'onAdVisibilityChanged':
            // A hidden ad stays unseen whatever comes late.
            if (moving)
                heldViewable = payload.visible === '1';
            else if (state !== 'hidden')
                setViewable(payload.visible === '1');
            break;
        case 'onError':
            if (payload.action === moving) endMoving();
            error(payload.message, payload.action);
            break;
        case 'onCalendarEventCanceled':
            error('The calendar event was not created.', 'createCalendarEvent');
            break;
        case 'onStateChanged':
            endMoving();
            setState(payload.state);
            break;
        case 'collapsed':
            endMoving();
            setState('default');
            break;
        case 'onhide':
            if (PLACEMENT === 'interstitial') setState('hidden');
            break;
        }
        if (previous) previous(name, payload);
    };

    send('mraidLoaded', {});
})();
