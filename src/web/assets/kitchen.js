// tcpsrv kitchen screen: the station's oldest open cards from the server's
// socket (with how many more wait behind them), aged by the server's clock;
// touch or a bump bar (digit keys select a card, Enter bumps it, Backspace
// recalls the last card bumped) bump them.
(function () {
  'use strict';
  var station = document.body.getAttribute('data-station');
  var key = new URLSearchParams(location.search).get('key') || '';
  var main = document.getElementById('cards');
  var link = document.getElementById('link');
  var clock = document.getElementById('clock');
  var count = document.getElementById('count');
  var socket = null;
  var offset = 0;          // server clock minus this clock, ms
  var lastMessage = 0;     // when the server last spoke (this clock)
  var warnMs = 5 * 60000;
  var lateMs = 10 * 60000;
  var cards = [];
  var more = 0;            // open cards behind those shown, which the server only counts
  var selected = -1;
  var rendered = '';
  var problem = '';        // why the server cannot read the cards now; those shown may be out of date

  function setLink(ok) {
    link.textContent = !ok ? '離線 offline' : problem ? '讀不到單 ' + problem : '連線 live';
    link.className = 'link ' + (ok && !problem ? 'ok' : 'off');
    document.body.setAttribute('data-link', ok ? 'live' : 'offline');
  }

  // The server's latest word on the cards: why they cannot be read, or '' once they came.
  function setProblem(why) {
    problem = why;
    document.body.setAttribute('data-cards', problem ? 'unreadable' : 'current');
    setLink(true);
  }

  function text(tag, cls, value) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (value !== undefined) e.textContent = value;
    return e;
  }

  function qtyText(q) {
    return String(Math.abs(q));
  }

  function ageText(ms) {
    var s = Math.max(0, Math.floor(ms / 1000));
    var m = Math.floor(s / 60);
    s = s % 60;
    return m + ':' + (s < 10 ? '0' : '') + s;
  }

  function render() {
    var frag = document.createDocumentFragment();
    if (cards.length === 0)
      frag.appendChild(problem ? text('div', 'empty problem', '讀不到單 ' + problem)
        : text('div', 'empty', '沒有待出的菜 No open tickets'));
    cards.forEach(function (entry, n) {
      var c = entry.card || {};
      var el = text('article', 'card' + (c.red ? ' red' : '') + (n === selected ? ' selected' : ''));
      el.setAttribute('data-job', entry.id);
      el.setAttribute('data-order', c.order || '');
      var head = text('div', 'head');
      if (n < 9) head.appendChild(text('span', 'slot', String(n + 1)));
      head.appendChild(text('span', 'table', c.table || c.order || ''));
      if (c.seq) head.appendChild(text('span', 'seq', '#' + c.seq));
      head.appendChild(text('span', 'age', ''));
      el.appendChild(head);
      var meta = text('div', 'meta');
      meta.appendChild(text('span', 'title' + (c.title === '補印單' ? ' reprint' : ''),
        (c.kport || '') + (c.title || '') + '-' + (c.number || '')));
      meta.appendChild(text('span', 'time', c.time || ''));
      meta.appendChild(text('span', 'person', c.person || ''));
      el.appendChild(meta);
      var list = text('ul', 'items');
      var struck = entry.struck || [];
      (c.items || []).forEach(function (item, i) {
        var li = text('li', 'item' + (item.ret ? ' ret' : '') + (item.addon ? ' addon' : '') +
          (item.part ? ' part' : '') + (struck.indexOf(i) >= 0 ? ' struck' : ''));
        li.setAttribute('data-line', i);
        if (item.ret) li.appendChild(text('span', 'ret-mark', '退'));
        li.appendChild(text('span', 'qty', qtyText(item.qty)));
        li.appendChild(text('span', 'name', (item.addon ? '(' + item.name + ')' : item.name)));
        if (item.size) li.appendChild(text('span', 'size', ' -' + item.size));
        if (item.remark) li.appendChild(text('span', 'remark', '→ ' + item.remark));
        list.appendChild(li);
      });
      el.appendChild(list);
      var bump = text('button', 'bump', '✓ 出菜 Bump');
      bump.type = 'button';
      bump.setAttribute('data-job', entry.id);
      bump.addEventListener('click', function () { send({ bump: entry.id }); });
      el.appendChild(bump);
      frag.appendChild(el);
    });
    if (more > 0) frag.appendChild(text('div', 'more', '+' + more + ' 單待出 more waiting'));
    main.replaceChildren(frag);
    count.textContent = (cards.length + more) + ' 單';
    ages();
  }

  // Each card's age by the server's clock: yellow past the warning time, red past the late time.
  function ages() {
    var now = Date.now() + offset;
    clock.textContent = new Date(now).toLocaleTimeString('zh-TW', { hour12: false });
    var els = main.querySelectorAll('article.card');
    for (var i = 0; i < els.length && i < cards.length; i++) {
      var age = now - cards[i].created;
      els[i].querySelector('.age').textContent = ageText(age);
      els[i].classList.toggle('late', age >= lateMs);
      els[i].classList.toggle('warn', age >= warnMs && age < lateMs);
    }
  }

  function send(message) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
  }

  var delay = 500;
  function connect() {
    var scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    socket = new WebSocket(scheme + location.host + '/kitchen/' + encodeURIComponent(station) +
      '/live?key=' + encodeURIComponent(key));
    socket.onopen = function () { delay = 500; lastMessage = Date.now(); setLink(true); };
    socket.onmessage = function (event) {
      lastMessage = Date.now();
      var m = JSON.parse(event.data);
      if (typeof m.now === 'number') offset = m.now - Date.now();
      if (typeof m.warn === 'number') warnMs = m.warn * 60000;
      if (typeof m.late === 'number') lateMs = m.late * 60000;
      if (typeof m.error === 'string') {
        setProblem(m.error); // the cards shown stay, marked out of date
        render();
      } else if (Array.isArray(m.cards)) {
        setProblem('');
        var selectedId = selected >= 0 && cards[selected] ? cards[selected].id : null;
        cards = m.cards;
        more = typeof m.more === 'number' ? m.more : 0;
        selected = -1;
        for (var i = 0; i < cards.length; i++) if (cards[i].id === selectedId) selected = i;
        render();
      } else {
        ages();
      }
    };
    socket.onclose = function () {
      setLink(false);
      socket = null;
      setTimeout(connect, delay);
      delay = Math.min(delay * 2, 5000);
    };
  }

  // A socket the network dropped without a word: the server speaks every second.
  setInterval(function () {
    if (socket && socket.readyState === WebSocket.OPEN && Date.now() - lastMessage > 5000) socket.close();
    ages();
  }, 1000);

  document.getElementById('recall').addEventListener('click', function () { send({ recall: 1 }); });
  document.addEventListener('keydown', function (e) {
    if (e.key >= '1' && e.key <= '9') {
      var n = Number(e.key) - 1;
      if (n < cards.length) { selected = n; render(); }
      e.preventDefault();
    } else if (e.key === 'Enter') {
      if (selected >= 0 && cards[selected]) send({ bump: cards[selected].id });
      e.preventDefault();
    } else if (e.key === 'Backspace') {
      send({ recall: 1 });
      e.preventDefault();
    }
  });

  setLink(false);
  connect();
})();
