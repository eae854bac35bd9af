// The element interfaces, for instanceof and their constructors' names: each element is made
// with the prototype of its tag's interface (HTML's element index), unknown tags as
// HTMLUnknownElement, custom element names (with a dash) as HTMLElement. An interface is made
// when a page first reads its name or makes an element of it: making all 72 at every page's
// start cost a third of the prelude.
function illegalConstructor() { throw new TypeError('Illegal constructor'); }
// The interfaces, in the order of their names on the window.
var INTERFACE_NAMES = ['HTMLElement', 'HTMLMediaElement', 'HTMLDivElement', 'HTMLSpanElement',
  'HTMLParagraphElement', 'HTMLAnchorElement', 'HTMLImageElement', 'HTMLButtonElement', 'HTMLInputElement',
  'HTMLIFrameElement', 'HTMLScriptElement', 'HTMLStyleElement', 'HTMLCanvasElement', 'HTMLBodyElement',
  'HTMLHtmlElement', 'HTMLHeadElement', 'HTMLTitleElement', 'HTMLMetaElement', 'HTMLLinkElement',
  'HTMLFormElement', 'HTMLSelectElement', 'HTMLOptionElement', 'HTMLTextAreaElement', 'HTMLLabelElement',
  'HTMLUListElement', 'HTMLOListElement', 'HTMLLIElement', 'HTMLTableElement', 'HTMLTableRowElement',
  'HTMLTableCellElement', 'HTMLTableSectionElement', 'HTMLBRElement', 'HTMLHRElement', 'HTMLHeadingElement',
  'HTMLSourceElement', 'HTMLPreElement', 'HTMLBaseElement', 'HTMLTemplateElement', 'HTMLFieldSetElement',
  'HTMLLegendElement', 'HTMLObjectElement', 'HTMLEmbedElement', 'HTMLAreaElement', 'HTMLMapElement',
  'HTMLQuoteElement', 'HTMLTrackElement', 'HTMLProgressElement', 'HTMLDListElement', 'HTMLPictureElement',
  'HTMLFontElement', 'HTMLDialogElement', 'HTMLDetailsElement', 'HTMLModElement', 'HTMLTimeElement',
  'HTMLDataElement', 'HTMLOutputElement', 'HTMLMeterElement', 'HTMLOptGroupElement', 'HTMLSlotElement',
  'HTMLTableCaptionElement', 'HTMLTableColElement', 'HTMLMenuElement', 'HTMLDirectoryElement',
  'HTMLFrameSetElement', 'HTMLFrameElement', 'HTMLMarqueeElement', 'HTMLParamElement', 'HTMLVideoElement',
  'HTMLAudioElement', 'HTMLUnknownElement'];
// Each known tag with the middle of its interface's name ("HTML" + it + "Element"); an empty
// one for HTMLElement itself.
var INTERFACE_OF_TAG = ' div:Div span:Span p:Paragraph a:Anchor img:Image button:Button input:Input ' +
  'iframe:IFrame script:Script style:Style canvas:Canvas body:Body html:Html head:Head title:Title meta:Meta ' +
  'link:Link form:Form select:Select option:Option textarea:TextArea label:Label ul:UList ol:OList li:LI ' +
  'table:Table tr:TableRow td:TableCell th:TableCell thead:TableSection tbody:TableSection ' +
  'tfoot:TableSection br:BR hr:HR h1:Heading h2:Heading h3:Heading h4:Heading h5:Heading h6:Heading ' +
  'source:Source pre:Pre listing:Pre xmp:Pre base:Base template:Template fieldset:FieldSet legend:Legend ' +
  'object:Object embed:Embed area:Area map:Map blockquote:Quote q:Quote track:Track progress:Progress ' +
  'dl:DList picture:Picture font:Font dialog:Dialog details:Details ins:Mod del:Mod time:Time data:Data ' +
  'output:Output meter:Meter optgroup:OptGroup slot:Slot caption:TableCaption col:TableCol ' +
  'colgroup:TableCol menu:Menu dir:Directory frameset:FrameSet frame:Frame marquee:Marquee param:Param ' +
  'video:Video audio:Audio abbr: address: article: aside: b: bdi: bdo: cite: code: dd: dfn: dt: em: ' +
  'figcaption: figure: footer: header: hgroup: i: kbd: main: mark: nav: noscript: rp: rt: ruby: s: samp: ' +
  'section: small: strong: sub: summary: sup: u: var: wbr: acronym: basefont: big: center: nobr: noembed: ' +
  'noframes: plaintext: rb: rtc: strike: tt: search: ';
var interfacesMade = new Map();
function elementInterface(name) {
  var ctor = interfacesMade.get(name);
  if (ctor) return ctor;
  var parent = name === 'HTMLElement' ? Element
    : elementInterface(name === 'HTMLVideoElement' || name === 'HTMLAudioElement' ? 'HTMLMediaElement' : 'HTMLElement');
  // A computed method name names the function without compiling text.
  ctor = ({ [name]: function () { illegalConstructor(); } })[name];
  ctor.prototype = Object.create(parent.prototype);
  Object.defineProperty(ctor.prototype, 'constructor', { value: ctor, writable: true, configurable: true });
  // The body's attributes for the window's events are the window's handlers.
  if (name === 'HTMLBodyElement') defineHandlers(ctor.prototype, WINDOW_PROPS);
  if (name === 'HTMLCanvasElement') defineCanvas(ctor.prototype);
  interfacesMade.set(name, ctor);
  return ctor;
}
lazyGlobals(INTERFACE_NAMES, elementInterface);
var protoOfTag = new Map();
function elementProto(tag) {
  var proto = protoOfTag.get(tag);
  if (proto) return proto;
  var at = /^[a-z][a-z0-9]*$/.test(tag) ? INTERFACE_OF_TAG.indexOf(' ' + tag + ':') : -1;
  var name = at >= 0 ? 'HTML' + INTERFACE_OF_TAG.slice(at + tag.length + 2, INTERFACE_OF_TAG.indexOf(' ', at + 1)) + 'Element'
    : tag.indexOf('-') > 0 ? 'HTMLElement' : 'HTMLUnknownElement';
  proto = elementInterface(name).prototype;
  protoOfTag.set(tag, proto);
  return proto;
}
function makeElement(tag, id) {
  var el = Object.create(elementProto(str(tag).toLowerCase()));
  Element.call(el, tag, id);
  return el;
}
function DocumentFragment() { illegalConstructor(); }
DocumentFragment.prototype = Object.create(Element.prototype);
DocumentFragment.prototype.constructor = DocumentFragment;
