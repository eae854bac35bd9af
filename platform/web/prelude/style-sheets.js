// The style sheet object model: sheets and rules are native, known here by handle; one script
// object per handle, so that a rule read twice is the same object.
// Made when the page first asks for a sheet or names one of the interfaces.
var cssomMade = null;
function cssom(name) { return (cssomMade || (cssomMade = makeCSSOM()))[name]; }
function cssObject(handle) { return cssom('cssObject')(handle); }
function ownSheet(el) { return cssom('ownSheet')(el); }
function makeCSSOM() {
  var cssObjects = new Map();
  function cssObject(handle) {
    if (!handle) return null;
    var o = cssObjects.get(handle);
    if (o) return o;
    var kind = N.sheetQuery(handle, 'kind', '', 0);
    if (kind === undefined) return null;
    if (kind === 'sheet') o = new CSSStyleSheet(handle);
    else o = new (RULE_TYPES[+N.sheetQuery(handle, 'type', '', 0)] || CSSRule)(handle);
    cssObjects.set(handle, o);
    return o;
  }
  function sheetCall(handle, op, text, index) {
    var r = N.sheetQuery(handle, op, text === undefined ? '' : str(text), index === undefined ? 0 : +index);
    if (typeof r === 'string' && r[0] === '!') throw domException(r.slice(1), op + ' failed');
    return r;
  }
  function ruleList(handle) {
    var handles = N.childRules(handle);
    if (typeof handles === 'string')
      throw domException(handles.slice(1), 'Cannot access rules of a style sheet of another origin');
    return handles.map(cssObject);
  }
  function CSSStyleSheet(handle) { this._h = handle; }
  Object.defineProperties(CSSStyleSheet.prototype, {
    cssRules: { get: function () { return ruleList(this._h); } },
    rules: { get: function () { return ruleList(this._h); } },
    disabled: { get: function () { return sheetCall(this._h, 'disabled') === 'true'; },
                set: function (v) { sheetCall(this._h, 'disabled=', v ? 'true' : 'false'); } },
    href: { get: function () { var h = sheetCall(this._h, 'href'); return h === undefined ? null : h; } },
    ownerNode: { get: function () { var id = +sheetCall(this._h, 'owner'); return id ? nodeById(id) : null; } },
    media: { get: function () { return { mediaText: sheetCall(this._h, 'mediaText') || '' }; } },
    type: { get: function () { return 'text/css'; } },
    title: { get: function () { return null; } }
  });
  CSSStyleSheet.prototype.insertRule = function (text, index) {
    return +sheetCall(this._h, 'insertRule', text, index === undefined ? 0 : index);
  };
  CSSStyleSheet.prototype.deleteRule = function (index) { sheetCall(this._h, 'deleteRule', '', index); };
  CSSStyleSheet.prototype.addRule = function (selector, style, index) {
    var at = index === undefined ? this.cssRules.length : index;
    this.insertRule(str(selector) + ' { ' + str(style) + ' }', at);
    return -1;
  };
  CSSStyleSheet.prototype.removeRule = function (index) { this.deleteRule(index === undefined ? 0 : index); };
  function CSSRule(handle) { this._h = handle; }
  CSSRule.STYLE_RULE = 1; CSSRule.IMPORT_RULE = 3; CSSRule.MEDIA_RULE = 4; CSSRule.FONT_FACE_RULE = 5;
  CSSRule.KEYFRAMES_RULE = 7; CSSRule.KEYFRAME_RULE = 8; CSSRule.SUPPORTS_RULE = 12;
  Object.defineProperties(CSSRule.prototype, {
    type: { get: function () { return +sheetCall(this._h, 'type'); } },
    cssText: { get: function () { return sheetCall(this._h, 'cssText') || ''; } },
    parentStyleSheet: { get: function () { return cssObject(+sheetCall(this._h, 'sheet') || 0); } }
  });
  function ruleKind(props) {
    function Rule(handle) { CSSRule.call(this, handle); }
    Rule.prototype = Object.create(CSSRule.prototype);
    Object.defineProperties(Rule.prototype, props);
    return Rule;
  }
  var grouping = {
    cssRules: { get: function () { return ruleList(this._h); } },
    insertRule: { value: function (text, index) { return +sheetCall(this._h, 'insertRule', text, index === undefined ? 0 : index); } },
    deleteRule: { value: function (index) { sheetCall(this._h, 'deleteRule', '', index); } },
    conditionText: { get: function () { return sheetCall(this._h, 'conditionText') || ''; } }
  };
  var CSSStyleRule = ruleKind({
    selectorText: { get: function () { return sheetCall(this._h, 'selectorText') || ''; },
                    set: function (v) { sheetCall(this._h, 'selectorText=', v); } },
    style: { get: function () { return this._style || (this._style = declaration(2, this._h)); } }
  });
  var CSSMediaRule = ruleKind(Object.assign({
    media: { get: function () { return { mediaText: sheetCall(this._h, 'mediaText') || '' }; } }
  }, grouping));
  var CSSSupportsRule = ruleKind(grouping);
  var CSSImportRule = ruleKind({
    href: { get: function () { return sheetCall(this._h, 'href') || ''; } },
    styleSheet: { get: function () { return cssObject(+sheetCall(this._h, 'styleSheet') || 0); } }
  });
  var CSSKeyframesRule = ruleKind({
    name: { get: function () { return sheetCall(this._h, 'name') || ''; } },
    cssRules: { get: function () { return ruleList(this._h); } }
  });
  var CSSKeyframeRule = ruleKind({
    keyText: { get: function () { return sheetCall(this._h, 'keyText') || ''; } },
    style: { get: function () { return this._style || (this._style = declaration(2, this._h)); } }
  });
  var CSSFontFaceRule = ruleKind({});
  var RULE_TYPES = { 1: CSSStyleRule, 3: CSSImportRule, 4: CSSMediaRule, 5: CSSFontFaceRule,
                     7: CSSKeyframesRule, 8: CSSKeyframeRule, 12: CSSSupportsRule };
  // A <style> or <link> element's sheet.
  function ownSheet(el) {
    var handles = N.styleSheets();
    for (var i = 0; i < handles.length; i++) {
      var sheet = cssObject(handles[i]);
      if (sheet && sheet.ownerNode === el) return sheet;
    }
    return null;
  }
  return { cssObject: cssObject, ownSheet: ownSheet, CSSStyleSheet: CSSStyleSheet, CSSRule: CSSRule,
           CSSStyleRule: CSSStyleRule, CSSMediaRule: CSSMediaRule };
}
