// The search page's ads: a title ("%q" is the query) and a line of text each.
window.SEARCH_ADS = [
    {title: '%q · 北京二手房精选', text: '真实房源 · 地铁沿线 · 首付三成起'},
    {title: '%q · 上海新楼盘开盘', text: '限时优惠 · 九五折 · 预约看房'},
    {title: '%q · 买房代金券', text: '注册即领10万元代金券'}
];
