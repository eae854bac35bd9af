// An ad network's script tag as a banner answer carries it: the tag asks its network for an ad
// once the page is there, then draws the ad into the page, passes the slot back (navigates to
// the answer's passback address), or draws nothing at all. window.networkTag keeps what it did,
// for a reader.
window.heronNetworkTag = function (mode, passbackURL) {
    var tag = window.networkTag = {mode: mode, state: 'asking'};
    // The network's answer comes a moment after the page has loaded.
    setTimeout(function () {
        if (mode === 'render') {
            var ad = document.createElement('div');
            ad.id = 'network-ad';
            ad.style.cssText = 'width:320px;height:50px;background-color:#2e7d32;color:#ffffff';
            ad.textContent = 'Ad network banner';
            document.body.appendChild(ad);
            tag.state = 'drawn';
        } else if (mode === 'passback') {
            tag.state = 'passed back';
            window.location.href = passbackURL;
        } else {
            tag.state = 'nothing';
        }
    }, 400);
};
