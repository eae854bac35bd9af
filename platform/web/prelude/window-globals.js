global.DocumentFragment = DocumentFragment;
global.MutationObserver = MutationObserver; global.WebKitMutationObserver = MutationObserver;
global.MutationRecord = MutationRecord; global.ErrorEvent = ErrorEvent;
lazyGlobals(['MediaQueryList', 'MediaQueryListEvent'], media);
lazyGlobals(['PopStateEvent', 'HashChangeEvent'], historyPart);
global.Text = Text; global.Comment = Comment;
ownConstructors([ErrorEvent, Text, Comment, Element, Document, NodeList, HTMLCollection, MutationObserver]);
