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
    var type = N.cssObjectType(handle);
    if (type === undefined) return null;
    o = type === 0 ? new CSSStyleSheet(handle) : new (RULE_TYPES[type] || CSSRule)(handle);
    cssObjects.set(handle, o);
    return o;
  }
  // A rule inserted or deleted: the index, or the DOMException to throw.
  function insertRule(handle, text, index) {
    return +thrown(N.insertRule(handle, str(text), index === undefined ? 0 : +index), 'insertRule');
  }
  function deleteRule(handle, index) { thrown(N.deleteRule(handle, index === undefined ? 0 : +index), 'deleteRule'); }
  function thrown(r, op) {
    if (r[0] === '!') throw domException(r.slice(1), op + ' failed');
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
    disabled: { get: function () { return N.sheetDisabled(this._h) === true; },
                set: function (v) { N.setSheetDisabled(this._h, !!v); } },
    href: { get: function () { var h = N.sheetHref(this._h); return h === undefined ? null : h; } },
    ownerNode: { get: function () { var id = N.sheetOwner(this._h); return id ? nodeById(id) : null; } },
    media: { get: function () { return { mediaText: N.mediaText(this._h) || '' }; } },
    type: { get: function () { return 'text/css'; } },
    title: { get: function () { return null; } }
  });
  CSSStyleSheet.prototype.insertRule = function (text, index) { return insertRule(this._h, text, index); };
  CSSStyleSheet.prototype.deleteRule = function (index) { deleteRule(this._h, index); };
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
    type: { get: function () { return N.cssObjectType(this._h) || 0; } },
    cssText: { get: function () { return N.ruleText(this._h) || ''; } },
    parentStyleSheet: { get: function () { return cssObject(N.ruleSheet(this._h)); } }
  });
  function ruleKind(props) {
    function Rule(handle) { CSSRule.call(this, handle); }
    Rule.prototype = Object.create(CSSRule.prototype);
    Object.defineProperties(Rule.prototype, props);
    return Rule;
  }
  var grouping = {
    cssRules: { get: function () { return ruleList(this._h); } },
    insertRule: { value: function (text, index) { return insertRule(this._h, text, index); } },
    deleteRule: { value: function (index) { deleteRule(this._h, index); } },
    conditionText: { get: function () { return N.conditionText(this._h) || ''; } }
  };
  var CSSStyleRule = ruleKind({
    selectorText: { get: function () { return N.selectorText(this._h) || ''; },
                    set: function (v) { N.setSelectorText(this._h, str(v)); } },
    style: { get: function () { return this._style || (this._style = declaration(2, this._h)); } }
  });
  var CSSMediaRule = ruleKind(Object.assign({
    media: { get: function () { return { mediaText: N.mediaText(this._h) || '' }; } }
  }, grouping));
  var CSSSupportsRule = ruleKind(grouping);
  var CSSImportRule = ruleKind({
    href: { get: function () { return N.importHref(this._h) || ''; } },
    media: { get: function () { return { mediaText: N.mediaText(this._h) || '' }; } },
    styleSheet: { get: function () { return cssObject(N.importSheet(this._h)); } }
  });
  var CSSKeyframesRule = ruleKind({
    name: { get: function () { return N.keyframesName(this._h) || ''; } },
    cssRules: { get: function () { return ruleList(this._h); } }
  });
  var CSSKeyframeRule = ruleKind({
    keyText: { get: function () { return N.keyText(this._h) || ''; } },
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
