// The delayed banner's drawing: done a moment after the page has loaded, which ends the delay.
window.addEventListener('load', function () {
    setTimeout(function () {
        document.getElementById('box').style.backgroundColor = '#1f6fbf';
        window.location.href = 'hmsg://ad/delayPageLoaded?stop=1';
    }, 500);
});
