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
            ad.style.cssText = 'position:relative;width:320px;height:50px;background-color:#2e7d32;' +
                'color:#ffffff;font-family:sans-serif';
            ad.innerHTML =
                '<div style="position:absolute;left:12px;top:7px;font-size:15px;font-weight:bold;' +
                'line-height:18px">云端记账 App</div>' +
                '<div style="position:absolute;left:12px;top:26px;font-size:12px;line-height:16px;' +
                'color:#c8e6c9">免费下载，三步记好每一笔</div>' +
                '<div style="position:absolute;left:240px;top:10px;width:70px;height:26px;' +
                'border-radius:13px;background-color:#ffffff;color:#2e7d32;font-size:14px;' +
                'font-weight:bold;line-height:26px;text-align:center">下载</div>';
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
