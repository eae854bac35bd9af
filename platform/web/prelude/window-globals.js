global.DocumentFragment = DocumentFragment;
global.MutationObserver = MutationObserver; global.WebKitMutationObserver = MutationObserver;
global.MutationRecord = MutationRecord; global.ErrorEvent = ErrorEvent;
lazyGlobal('MediaQueryList', media); lazyGlobal('MediaQueryListEvent', media);
lazyGlobal('PopStateEvent', historyPart); lazyGlobal('HashChangeEvent', historyPart);
global.Text = Text; global.Comment = Comment;
ownConstructors([ErrorEvent, Text, Comment, Element, Document, NodeList, HTMLCollection, MutationObserver]);
