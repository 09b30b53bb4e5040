// tcpsrv web console: the page's live part follows the server over a socket.
(function () {
  'use strict';
  var page = document.body.getAttribute('data-page');
  var live = document.getElementById('live');
  var link = document.getElementById('link');
  if (!page || !live) return;

  var level = 'all';
  function applyFilter() {
    if (page !== 'log') return;
    var rows = live.querySelectorAll('tr.activity, tr.error');
    for (var i = 0; i < rows.length; i++)
      rows[i].style.display = level === 'all' || rows[i].classList.contains(level) ? '' : 'none';
  }
  if (page === 'log') {
    var bar = document.createElement('div');
    bar.className = 'filter';
    bar.innerHTML = '<label>Level <select id="level"><option value="all">all</option>' +
      '<option value="activity">activity</option><option value="error">errors</option></select></label>';
    live.parentNode.insertBefore(bar, live);
    document.getElementById('level').addEventListener('change', function (e) {
      level = e.target.value;
      applyFilter();
    });
  }

  function setLink(text, tone) {
    if (!link) return;
    link.textContent = text;
    link.className = 'badge ' + tone;
  }

  var delay = 1000;
  function connect() {
    var scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    var socket = new WebSocket(scheme + location.host + '/live?page=' + encodeURIComponent(page));
    socket.onopen = function () { delay = 1000; setLink('live', 'ok'); };
    socket.onmessage = function (event) {
      var message = JSON.parse(event.data);
      if (typeof message.live !== 'string') return;
      // A half-typed printer name is not thrown away under the operator's fingers.
      var typing = document.activeElement && live.contains(document.activeElement) &&
        document.activeElement.tagName === 'INPUT' && document.activeElement.value !== '';
      if (typing) return;
      live.innerHTML = message.live;
      applyFilter();
    };
    socket.onclose = function (event) {
      setLink('offline', 'bad');
      if (event.code === 1008) { location.href = '/login'; return; }
      setTimeout(connect, delay);
      delay = Math.min(delay * 2, 15000);
    };
  }
  connect();
})();
